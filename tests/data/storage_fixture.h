/*
 * Isolates tests from the real user's files and from each other, although the store, the
 * environment and the secure backend are shared by the whole process. SetUp redirects the
 * environment, installs the in-memory backend, loads the account slot and resets the store, in
 * that order. A test then calls store().init() itself, after any useSlot() or files it wants
 * init() to find. TearDown resets the store while the folders and the backend are still in place,
 * then puts the environment back.
 */
#pragma once

// A media file store test in a throw-away home: the application data and
// documents folders point into a temporary folder, the account slot is the
// test's choice, and the store starts and ends uninitialised.

#include "app/data/account_slots.h"
#include "app/data/velkani_storage.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/qt_printers.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>

namespace velkani::test {

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        m_saved[0] = qgetenv("HOME");
        m_saved[1] = qgetenv("XDG_DATA_HOME");
        m_saved[2] = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        SecureBackend::setInstance(&backend);
        useSlot(QString());
        store().reset();
        store().onReadFail = nullptr;
    }
    void TearDown() override
    {
        store().reset();
        store().onReadFail = nullptr;
        // The store outlives the test, so keys added by one test would otherwise be found by the
        // next.
        store().avatarKeys.clear();
        SecureBackend::setInstance(nullptr);
        qputenv("HOME", m_saved[0]);
        qputenv("XDG_DATA_HOME", m_saved[1]);
        qputenv("XDG_CONFIG_HOME", m_saved[2]);
    }

    static VelkaniStorage& store() { return VelkaniStorage::instance(); }

    // Changes the stored slot and reloads it. A store that is already initialised should be reset
    // first and initialised again afterwards, as its root is chosen for the slot.
    void useSlot(const QString& slot)
    {
        backend.entries()[QStringLiteral("flv:beta:g:active_slot")] = slot;
        backend.entries()[QStringLiteral("flv:beta:g:signed_in")] = QStringLiteral("1");
        await(AccountSlots::load());
        ASSERT_EQ(AccountSlots::current(), slot);
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so use an existence check where that
        // difference matters.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Dates the file's last modification `age` into the past.
    static void setAge(const QString& path, std::chrono::milliseconds age)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addMSecs(-age.count()), QFileDevice::FileModificationTime));
    }

    QTemporaryDir home;
    MemorySecureBackend backend;

private:
    QByteArray m_saved[3];
};

} // namespace velkani::test
