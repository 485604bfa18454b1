/*
 * Runs an AppState over the stored data of one test, through as many starts as the test needs.
 * Each start builds a new state and waits for its settings load; stopping shuts it down first and
 * leaves files and stored keys for the next start. Marks into the relay logs keep earlier entries
 * out of the counts.
 */
#include "tests/state/account/lifecycle_fixture.h"

#include "app/data/db/cipher_library.h"
#include "app/data/db/db_thread.h"
#include "app/data/velkani_storage.h"
#include "app/state/account/account_family.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

#include <QDirIterator>

using namespace Qt::StringLiterals;

namespace velkani::test {

LifecycleTest::LifecycleTest() : m_directoryMark(relay().directory->log().size())
{
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
}

LifecycleTest::~LifecycleTest()
{
    // The state goes before the drain, so work it queued on the database thread ends while the
    // base fixture's folder still exists.
    stop();
    databaseThread().drain();
}

void LifecycleTest::SetUp()
{
    RelayStateTest::SetUp();
    ASSERT_TRUE(ensureCipherLibrary());
}

AppState& LifecycleTest::boot()
{
    m_state = std::make_unique<AppState>(StateRole::headless);
    auto loading = m_state->loadSettings();
    Q_UNUSED(loading);
    EXPECT_TRUE(waitUntil([this] { return m_state->values().dataReady; })) << "the settings load did not finish";
    settle();
    return *m_state;
}

AppState& LifecycleTest::quickStarted()
{
    AppState& s = boot();
    EXPECT_EQ(await(s.account().quickStart()), std::nullopt);
    EXPECT_TRUE(waitUntil([&s] { return s.channelLive(); })) << "quick start did not connect";
    return s;
}

void LifecycleTest::stop()
{
    if (!m_state)
        return;
    await(m_state->shutdown());
    m_state.reset();
    settle();
    // Moves the mark past this run's requests, so the next run is judged on its own.
    m_relayMark = relay().server->log().size();
}

QStringList LifecycleTest::files() const
{
    QStringList out;
    QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Cuts off the folder but keeps the slash, giving paths like "/files/note.txt".
        out << it.filePath().mid(m_home.path().size());
    }
    out.sort();
    return out;
}

size_t LifecycleTest::directoryRequests() const
{
    size_t n = 0;
    const auto& log = LocalRelay::get().directory->log();
    // With a mark of 4 and 7 entries, entries 4 to 6 are looked at.
    for (size_t i = m_directoryMark; i < log.size(); ++i)
        n += log[i]["kind"] == "http" ? 1 : 0;
    return n;
}

void LifecycleTest::deleteAccountAtRelay(const QString& accountId)
{
    Json doc = relay().db->account(accountId).value();
    doc["deleted"] = true;
    relay().db->saveAccount(accountId, QString::fromStdString(doc.value("identity_key", "")), doc);
}

} // namespace velkani::test
