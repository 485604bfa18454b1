#pragma once

// Boot-repair tests: a whole settings load into a private home (documents
// folder and application-support folder), then the account's real
// database opened with a raw key, the manual clock and the media oracle.

#include "app/crypto/media/media_seal.h"
#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "tests/state/load_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velkani::test {

class RepairsTest : public LoadTest {
protected:
    RepairsTest() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        // The documents folder, and so the old media folder, under the test's home.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    }
    ~RepairsTest() override
    {
        qputenv("HOME", m_oldHome);
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    void TearDown() override
    {
        if (m_state)
            await(m_state->messageStore().close());
        databaseThread().drain();
    }

    MessageStore& openStore()
    {
        EXPECT_TRUE(ensureCipherLibrary());
        MessageStore& store = m_state->messageStore();
        await(store.open(QStringLiteral("x'00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978'")));
        EXPECT_TRUE(store.isOpen());
        return store;
    }
    // Writes the conversations into the open database and loads the inbox as
    // the store opening does.
    void seedAndLoad(QList<Conversation> conversations)
    {
        MessageStore& store = m_state->messageStore();
        await(store.seedAll(std::move(conversations)));
        m_state->setConversations(await(store.loadConversations(false)));
    }

    QString legacyDir() const { return m_home.path() + QStringLiteral("/Documents/velkani_media"); }
    static QString root() { return VelkaniStorage::instance().root().value_or(QString()); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The plaintext of a sealed v1 file under `key`, opened by python3-cryptography.
    static QByteArray oracleOpen(const QString& sealedPath, const QString& key)
    {
        const Json jobs = Json::array(
            { Json { { "op", "v1_open" }, { "box", readFile(sealedPath).toBase64().toStdString() }, { "key", key } } });
        const OracleRun run = runPythonOracle(QStringLiteral("tests/media/oracle/media_oracle.py"), jobs);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        if (!run.output.is_array() || !run.output[0].contains("plain"))
            return {};
        return QByteArray::fromBase64(QByteArray::fromStdString(run.output[0]["plain"].get<std::string>()));
    }

    ManualClock m_clock;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

} // namespace velkani::test
