// Chain members sent to a real folder place over the real encrypted database
// and file store: the first base, a delta of one new message, nothing sent
// when nothing changed, a new base when the place lost a member or the chain
// closed, and older chains pruned. The sealed state file is opened again in
// Python, which recomputes the fingerprints, the meta hash, the file keys
// and the closing verdicts from the base archive's document.

#include "app/backup/backup_chain.h"
#include "app/backup/backup_names.h"
#include "app/state/backup/backup_family.h"
#include "tests/state/backup/place_outcomes.h"
#include "tests/state/store_fixture.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Milliseconds in a day, 24 * 3600 * 1000; the closing verdicts are asked for at whole days after
// the base.
constexpr qint64 kChainDay = 86400000;
const QString kChainPeer = u"aaaaaaaa-1111-4222-8333-444444444444"_s;

Message said(const QString& id, const QString& text, qint64 at)
{
    return Message(id, false, text, at);
}

// Drives the real collecting and sending, one run at a time. booted() seeds the database through a
// first state and returns a restarted one, which loads the chat from there. send() moves the
// clock, collects, wraps the result in a run and hands it to the place. The tests then judge the
// folder, the sealed state file and the place_ok log. booted() has to come first, because it also
// sets m_key, which send() and stateNow() share.
class ChainMembersTest : public test::StoreTest {
protected:
    // What a test keeps of one run. `bytes` is the size sent, 0 when nothing went up. `run` stays
    // readable after the send, so the expected file name can be rebuilt from its startMs; for a
    // delta the chain id is taken from the base's run.
    struct Sent {
        qint64 bytes = 0;
        std::shared_ptr<ChainRun> run;
    };

    // The account with one chat; `media` bytes of a photo make the base as
    // large as needed.
    AppState& booted(qsizetype media)
    {
        putPhrase();
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        test::await(state().initStore());
        VelkaniStorage::instance().init(false);
        QList<Message> messages { said(u"m1"_s, u"hello"_s, m_clock.nowMs()) };
        if (media > 0) {
            const QString dir = *VelkaniStorage::instance().dirFor(u"media");
            QDir().mkpath(dir);
            QFile photo(dir + u"/photo.enc"_s);
            // EXPECT rather than ASSERT, since a fatal assertion needs a void function. The
            // buffered bytes are on disk once `photo` closes at the end of this block.
            EXPECT_TRUE(photo.open(QIODevice::WriteOnly) && photo.write(QByteArray(media, 'p')) == media);
            // One millisecond before m1 and prepended, so the seeded list stays in time order.
            Message picture = said(u"m0"_s, u"pic"_s, m_clock.nowMs() - 1);
            picture.setMediaKind(MediaKind::file);
            picture.setMediaPath(photo.fileName());
            messages.prepend(picture);
        }
        test::await(state().messageStore().seedAll(
            { Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kChainPeer), messages) }));
        AppState& s = restart();
        test::await(s.loadSettings());
        // Waits for the chats as well as the data, because add() dereferences the loaded chat c1.
        EXPECT_TRUE(test::waitUntil([&] { return s.values().dataReady && s.loadedConversations(); }));
        m_key = test::await(s.backup()._backupKeyFor(test::kPhrase));
        return s;
    }

    // One run's member for the folder place, a minute after the last, or
    // `after` later.
    Sent send(AppState& s, std::chrono::milliseconds after = std::chrono::minutes(1))
    {
        // Moved before collecting, so the run starts at the new time. Names count whole seconds,
        // and a minute keeps two members of one chain apart.
        m_clock.advance(after);
        CollectedBackup collected = test::await(s.backup()._collectBackup(true));
        Sent sent;
        sent.run = BackupFamily::_chainRun(std::move(collected), m_key, m_clock.nowMs());
        std::shared_ptr<BackupDestination> destination = test::await(s.backup().destinationOf(m_place));
        sent.bytes = test::await(s.backup()._sendChainMember(m_place, destination, sent.run));
        return sent;
    }

    // A message stored in the database; the chat reads its history from
    // there at the next collection.
    void add(AppState& s, const QString& id)
    {
        // A fatal failure here returns from add() but not from the test that called it.
        ASSERT_TRUE(test::await(s.messageStore().insertMessage(u"c1"_s, said(id, u"new "_s + id, m_clock.nowMs()))));
        s.loadedConversation(u"c1"_s)->setHistoryComplete(false);
    }

    // Reads the file anew on each call, under whatever m_key holds at that moment.
    std::optional<ChainState> stateNow() { return test::await(BackupFamily::_readChainState(m_place.id, m_key)); }
    QString statePath() const { return *ChainStateFiles::_pathOf(m_place.id); }
    QStringList atPlace() const { return QDir(m_folder.path()).entryList(QDir::Files, QDir::Name); }
    QString placeFile(const QString& name) const { return m_folder.path() + u'/' + name; }
    // Shortens each log entry to its mode and reason, in log order: "mode":"base" with
    // "why":"none" becomes "base none", and a delta is just "delta".
    std::vector<std::string> whys() const { return test::placeOutcomes(logged(u"backup"_s, u"place_ok")); }

    // Has to stay declared above m_place, whose initializer calls m_folder.path(); members are
    // built in order of declaration.
    QTemporaryDir m_folder;
    BackupPlace m_place { u"p1abc23"_s, u"folder"_s, true, { { u"path"_s, m_folder.path() } } };
    QString m_key;
};

// The photo makes the base 524288 bytes. One delta of 131072, doubled, is 262144 and still below
// that, so the chain stays open through the later steps and the last base can be blamed on the
// missing file.
TEST_F(ChainMembersTest, a_base_then_a_delta_of_one_message_then_nothing_then_a_lost_member)
{
    AppState& s = booted(300000);
    const Sent base = send(s);
    const QString baseName
        = BackupNames::make(QDateTime::fromMSecsSinceEpoch(base.run->startMs, QTimeZone::utc()), base.run->chainId);
    ASSERT_EQ(atPlace(), QStringList { baseName });
    EXPECT_EQ(base.bytes, QFileInfo(placeFile(baseName)).size());
    // 512 KiB, which the log below gives as 0.5 MB.
    EXPECT_EQ(base.bytes, 524288);
    std::optional<ChainState> state = stateNow();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->chain, base.run->chainId);
    EXPECT_EQ(state->seq, 0);
    EXPECT_EQ(state->baseBytes, base.bytes);
    EXPECT_EQ(logged(u"backup"_s, u"place_ok"),
        std::vector<std::string> { R"({"kind":"folder","mode":"base","why":"none","mb":0.5})" });

    // One moment on each side of the age limit: a chain is still open 29 days after its base and
    // closed at exactly 30.
    const std::vector<qint64> nows { state->baseAt + 29 * kChainDay, state->baseAt + 30 * kChainDay };
    // Has to run before the next send, which rewrites the state file. The script gets the phrase
    // and the paths, not the key or the decoded state.
    const test::OracleRun oracle = test::runPythonOracle(u"tests/backup/oracle/chain_state_oracle.py"_s,
        Json { { "phrase", test::kPhrase }, { "share", nullptr }, { "state", statePath() },
            { "archive", placeFile(baseName) }, { "now", nows } });
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(oracle.output["state"], state->toJson());
    EXPECT_EQ(oracle.output["msgs"], state->msgs);
    EXPECT_EQ(qstr(oracle.output["meta"].get<std::string>()), state->meta);
    EXPECT_EQ(oracle.output["files"], state->toJson()["files"]);
    EXPECT_EQ(oracle.output["closes"],
        Json::array({ BackupChain::closeChain(*state, nows[0]), BackupChain::closeChain(*state, nows[1]) }));
    // The line above shows that both implementations agree; this one pins the verdicts, so a
    // mistake shared by both would still fail.
    EXPECT_EQ(oracle.output["closes"], Json::array({ false, true }));

    add(s, u"m2"_s);
    const Sent delta = send(s);
    ASSERT_EQ(atPlace().size(), 2);
    const QString deltaName
        = BackupNames::make(QDateTime::fromMSecsSinceEpoch(delta.run->startMs, QTimeZone::utc()), base.run->chainId);
    ASSERT_TRUE(atPlace().contains(deltaName)) << "the delta joins the base's chain";
    const test::OracleRun opened = test::runPythonOracle(u"tests/backup/oracle/backup_archive_oracle.py"_s,
        Json { { "phrase", test::kPhrase }, { "share", nullptr }, { "file", placeFile(deltaName) } });
    ASSERT_EQ(opened.exitCode, 0) << opened.errors.toStdString();
    const Json& document = opened.output["document"];
    ASSERT_EQ(document["messages"].size(), 1u);
    ASSERT_EQ(document["messages"]["c1"].size(), 1u);
    EXPECT_EQ(document["messages"]["c1"][0]["id"], "m2");
    // m0 and m1 are missing from the delta, yet that does not list them as gone.
    EXPECT_EQ(document["gone"], Json::object());
    EXPECT_EQ(document["chain"], (Json { { "id", base.run->chainId }, { "seq", 1 } }));
    state = stateNow();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->seq, 1);
    EXPECT_EQ(state->deltaBytes, delta.bytes);
    // 131072 bytes are the 128 KB here, and "files":0 shows that the photo was not sent again.
    EXPECT_EQ(logged(u"backup"_s, u"place_ok").back(),
        R"({"kind":"folder","mode":"delta","seq":1,"msgs":1,"files":0,"kb":128})");

    QFile before(statePath());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray sealed = before.readAll();
    // No message was added, only a minute passed, so time alone must not produce a member.
    const Sent nothing = send(s);
    EXPECT_EQ(nothing.bytes, 0);
    EXPECT_EQ(atPlace().size(), 2) << "nothing was uploaded";
    // Opened again by its path: had the file been replaced, the handle in `before` could still
    // read the old one.
    QFile after(statePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), sealed) << "the state file was left as it was";
    EXPECT_EQ(logged(u"backup"_s, u"place_ok").back(), R"({"kind":"folder","mode":"unchanged","seq":1})");
    // Hidden is asked for because a leftover whose name starts with a dot would otherwise not be
    // listed.
    EXPECT_TRUE(QDir(QFileInfo(statePath()).path()).entryList({ u"*.new"_s }, QDir::Files | QDir::Hidden).isEmpty());

    // The user deleted the delta by hand: the chain at the place is one
    // member short, so a new base goes up.
    ASSERT_TRUE(QFile::remove(placeFile(deltaName)));
    add(s, u"m3"_s);
    // m3 alone would have gone up as a delta with seq 2; the missing file turns the run into a
    // base with seq 0.
    const Sent rebuilt = send(s);
    EXPECT_EQ(stateNow()->chain, rebuilt.run->chainId);
    EXPECT_EQ(stateNow()->seq, 0);
    EXPECT_EQ(whys().back(), "base broken");
}

TEST_F(ChainMembersTest, a_chain_of_the_smallest_base_closes_after_one_delta)
{
    // Without a photo the base is as small as an archive gets, so a single delta is enough to
    // close the chain.
    AppState& s = booted(0);
    const Sent first = send(s);
    ASSERT_EQ(first.bytes, 131072) << "the smallest archive";
    add(s, u"m2"_s);
    send(s);
    // Twice the delta reaches the base: the chain closes.
    add(s, u"m3"_s);
    // The base has 131072 bytes and the delta at least as many; doubled that is 262144 or more,
    // past the base.
    const Sent third = send(s);
    EXPECT_NE(third.run->chainId, first.run->chainId);
    EXPECT_EQ(stateNow()->chain, third.run->chainId);
    EXPECT_EQ(whys(), (std::vector<std::string> { "base none", "delta", "base closed" }));

    // A state sealed under another key is no state.
    m_key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    // Nothing was added, so with the old key this run would have found nothing to send. The reason
    // is "none", not "broken", because the state could not be opened at all.
    send(s);
    EXPECT_EQ(whys().back(), "base none");
}

TEST_F(ChainMembersTest, a_delta_sent_in_the_second_of_its_base_is_named_a_second_later_beside_it)
{
    AppState& s = booted(0);
    const Sent base = send(s);
    add(s, u"m2"_s);
    send(s, std::chrono::milliseconds(0));
    // Integer division drops the milliseconds: 5999 / 1000 * 1000 gives 5000.
    const qint64 baseSecond = base.run->startMs / 1000 * 1000;
    const auto nameAt = [&](qint64 ms) {
        return BackupNames::make(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()), base.run->chainId);
    };
    // Both members share the chain id and the second, so without the shift they would share one
    // name and the delta would land on its base.
    EXPECT_EQ(atPlace(), (QStringList { nameAt(baseSecond), nameAt(baseSecond + 1000) }));
    EXPECT_EQ(whys(), (std::vector<std::string> { "base none", "delta" }));
}

// Here the count closes the chain, not the size or the age. Thirty deltas of 131072 bytes make
// 3932160, doubled 7864320, well below the base's 16777216, and the runs span about half an hour.
TEST_F(ChainMembersTest, a_large_base_takes_thirty_deltas_before_it_closes)
{
    AppState& s = booted(9000000);
    const Sent base = send(s);
    ASSERT_EQ(base.bytes, 16777216);
    for (int i = 1; i <= 30; ++i) {
        add(s, u"n"_s + QString::number(i));
        // The base was run 1, so delta i is run i + 1.
        ASSERT_EQ(send(s).bytes, 131072) << "run " << i + 1;
    }
    EXPECT_EQ(stateNow()->seq, 30);
    EXPECT_EQ(stateNow()->chain, base.run->chainId);
    add(s, u"last"_s);
    send(s);
    EXPECT_EQ(whys().back(), "base closed");
    // One base, thirty deltas and the new base.
    EXPECT_EQ(atPlace().size(), 32) << "both chains are within the plan's three";
}

TEST_F(ChainMembersTest, older_chains_beyond_the_plan_are_pruned_after_a_base)
{
    AppState& s = booted(0);
    // Five older chains and a lone archive, oldest first, with their files'
    // times an hour apart.
    const QDateTime hourAgo = QDateTime::currentDateTimeUtc().addSecs(-20 * 3600);
    QStringList older;
    for (int i = 0; i < 6; ++i) {
        // The first is 20 hours before the real clock and the last 15, so i = 5 is the newest.
        const QDateTime at = hourAgo.addSecs(i * 3600);
        // The fourth has no chain id and stands for the lone archive; the others get ids from
        // 10000000 to 10000005 in hex.
        const std::optional<QString> chain = i == 3 ? std::nullopt : std::optional(QString::number(0x10000000 + i, 16));
        for (int member = 0; member < (chain ? 2 : 1); ++member) {
            const QString name = BackupNames::make(at.addSecs(member * 60), chain);
            QFile file(placeFile(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("old") == 3);
            // Closed first so that the write is flushed; a later flush would move the modification
            // time again. Reopening with ReadWrite gives setFileTime the open file it needs and,
            // unlike WriteOnly, does not empty it.
            file.close();
            ASSERT_TRUE(file.open(QIODevice::ReadWrite)
                && file.setFileTime(at.addSecs(member * 60), QFileDevice::FileModificationTime));
            older.append(name);
        }
    }
    const Sent base = send(s);
    QStringList kept { BackupNames::make(
        QDateTime::fromMSecsSinceEpoch(base.run->startMs, QTimeZone::utc()), base.run->chainId) };
    // Five chains of two files and one lone archive make 11 names; the last 4 are both members of
    // the chains i = 4 and i = 5.
    kept += older.mid(older.size() - 4);
    kept.sort();
    EXPECT_EQ(atPlace(), kept) << "the new chain and the two newest older ones";
    EXPECT_TRUE(logged(u"backup"_s, u"prune_fail").empty());
}

} // namespace
} // namespace velkani
