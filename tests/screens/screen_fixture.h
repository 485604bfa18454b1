#pragma once

// Screen tests: a headless application state in scope (the secure store in
// memory, a private folder, conversations made in memory) under an offscreen
// window of inline QML with the app's modules, the screens' included.

#include "app/data/secure_backend.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/memory_secure_backend.h"

#include <QTemporaryDir>

#include <memory>

namespace velkani::test {

class ScreenTest : public QmlWindowTest {
protected:
    static void SetUpTestSuite()
    {
        QmlWindowTest::SetUpTestSuite();
        registerScreensQmlTypes();
        // As the app registers it, for every engine: the kit's app bar reads
        // the state through AppScope.
        static const int registered = qmlRegisterSingletonType<AppScope>(
            "Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
                QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
                return &AppScope::instance();
            });
        Q_UNUSED(registered);
    }

    ScreenTest()
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        SecureBackend::setInstance(&m_backend);
        m_state = std::make_unique<AppState>(StateRole::headless);
        m_state->setConversations({});
        AppScope::instance().setState(m_state.get());
    }
    ~ScreenTest() override
    {
        m_window.reset();
        AppScope::instance().release(m_state.get());
        m_state.reset();
        SecureBackend::setInstance(nullptr);
    }

    AppState& state() { return *m_state; }
    // Appends the chat to the state's list and notifies.
    Conversation& addChat(Conversation conversation)
    {
        QList<Conversation>& list = m_state->conversations();
        list.append(std::move(conversation));
        m_state->update([](AppStateValues&) {});
        return list.last();
    }

    QTemporaryDir m_home;
    MemorySecureBackend m_backend;
    std::unique_ptr<AppState> m_state;
};

} // namespace velkani::test
