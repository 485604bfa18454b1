/*
 * Prepares the surroundings that media view tests run in, and puts the old ones back afterwards.
 * SetUp points the home variables at a temporary directory before it loads the account slots and
 * initialises the storage, so that neither works on the user's real files. TearDown releases
 * things in the opposite direction, with the environment restored last.
 */
#pragma once

// Media view tests: an offscreen window of inline QML with the app's modules
// and Velkani.Media, over a media file store in a throw-away home.

#include "app/data/account_slots.h"
#include "app/data/secure_backend.h"
#include "app/data/velkani_storage.h"
#include "app/media/view/media_view_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"

#include <QTemporaryDir>

#include <iterator>

namespace velkani::test {

class MediaViewTest : public QmlWindowTest {
protected:
    static void SetUpTestSuite()
    {
        QmlWindowTest::SetUpTestSuite();
        registerMediaViewQmlTypes();
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (size_t i = 0; i < std::size(kHomeVariables); ++i) {
            m_saved[i] = qgetenv(kHomeVariables[i]);
            qputenv(kHomeVariables[i], m_home.filePath(QString::fromLatin1(kHomeVariables[i])).toLocal8Bit());
        }
        // The backend is a member handed over by pointer, so TearDown has to clear the instance
        // before the fixture is destroyed.
        SecureBackend::setInstance(&m_backend);
        m_backend.entries()[QStringLiteral("flv:beta:g:signed_in")] = QStringLiteral("1");
        await(AccountSlots::load());
        VelkaniStorage::instance().init();
    }
    void TearDown() override
    {
        // The window goes first, so its items are gone before the storage is reset.
        m_window.reset();
        VelkaniStorage::instance().reset();
        SecureBackend::setInstance(nullptr);
        for (size_t i = 0; i < std::size(kHomeVariables); ++i)
            qputenv(kHomeVariables[i], m_saved[i]);
    }

    QTemporaryDir m_home;
    MemorySecureBackend m_backend;

private:
    static constexpr const char* kHomeVariables[] = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME" };
    QByteArray m_saved[std::size(kHomeVariables)];
};

} // namespace velkani::test
