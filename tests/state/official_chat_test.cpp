// The official chat over a real database: seeding with the welcome text,
// the pinned key, handle, verified mark and sealed picture; a second run;
// names restored or kept; a closed database; and the picture stamp against
// an independent FNV-1a.

#include "app/data/official_account.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/official_chat.h"
#include "tests/state/repairs_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Written out separately from the app's copy, in UTF-8.
const char kWelcome[]
    = "Welcome to Velkani — the messenger that never asks who you are.\n\n"
      "This is the official Velkani channel. It is key-verified: your app ships with our public key built in, "
      "so nobody can impersonate this chat — not even someone who controls the network.\n\n"
      "A few things worth knowing:\n"
      "• Every chat is end-to-end encrypted. We run the relay and still cannot read your messages — that is the "
      "point.\n"
      "• We hold no phone number, email, or name for you. Your recovery phrase IS your account: written on paper "
      "it is safe, lost it is gone, and nobody — including us — can reset it.\n"
      "• Links you receive are never fetched in the background, so nobody learns when or where you read.\n\n"
      "Ask me anything about Velkani, right here — how a feature works, what we can and cannot see, how to stay "
      "safe. Answers come from a guide built into the app, computed on YOUR device: your questions are not sent "
      "anywhere to be read. And anything claiming to be Velkani anywhere else is not us.";

const QString& official()
{
    return OfficialAccount::accountId();
}

// An unreadable file gives an empty array, so a test that uses the icon has to check for that
// first.
QByteArray assetBytes()
{
    QFile file(test::sourceDir() + u"/app/state/assets/launcher/ic_launcher_round_beta.png"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hashes each item with a separate Python script, in order. An item names either a file for the
// script to read or bytes in base64. A failed run is only reported here, without stopping the
// test, so callers check the number of hashes before they index the list.
QStringList fnvOracle(const Json& items)
{
    const test::OracleRun run = test::runPythonOracle(u"tests/state/oracle/fnv1a32_oracle.py"_s, items);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QStringList hashes;
    for (const auto& h : run.output)
        hashes.append(QString::fromStdString(h.get<std::string>()));
    return hashes;
}

class OfficialChatTest : public test::RepairsTest {
protected:
    int notifications() const { return m_notified; }
    AppState& loadWatched()
    {
        AppState& s = load();
        // Connected after load(), so changes announced while the settings load are not counted.
        // Those made later by the test's own preparation still are.
        QObject::connect(&s, &ChangeNotifier::changed, [this] { ++m_notified; });
        return s;
    }
    int m_notified = 0;
};

TEST_F(OfficialChatTest, an_inbox_without_it_gets_the_verified_chat_with_the_welcome_text)
{
    AppState& s = loadWatched();
    MessageStore& store = openStore();
    seedAndLoad({});

    await(s.contacts()._seedOfficialChat());

    ASSERT_EQ(s.conversations().size(), 1);
    const Conversation& c = s.conversations()[0];
    EXPECT_EQ(c.contact(), Contact(u"official-velkani"_s, u"Velkani_Beta"_s, u"Velkani_Beta"_s, false, official()));
    EXPECT_EQ(c.unread(), 1);
    // The test clock does not run by itself, so the times can be compared exactly.
    EXPECT_EQ(c.listedAt(), m_clock.nowMs());
    ASSERT_EQ(c.messages().size(), 1);
    const Message& welcome = c.messages()[0];
    EXPECT_EQ(welcome.id(), u"official-w1"_s);
    EXPECT_FALSE(welcome.mine());
    EXPECT_EQ(welcome.status(), MessageStatus::read);
    EXPECT_EQ(welcome.t(), m_clock.nowMs());
    EXPECT_EQ(welcome.text().toUtf8(), QByteArray(kWelcome));
    // The comparison above would still pass if both copies of the text had been garbled in the
    // same way. Counting dashes and bullets as single characters in the decoded text would show
    // that.
    EXPECT_EQ(welcome.text().count(QChar(0x2014)), 6);
    EXPECT_EQ(welcome.text().count(QChar(0x2022)), 3);

    // Read back from the database, since a chat that exists only in memory would pass all the
    // checks so far.
    const QList<Conversation> rows = await(store.loadConversations(false));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].contact().id(), u"official-velkani"_s);
    EXPECT_EQ(rows[0].unread(), 1);
    ASSERT_EQ(rows[0].messages().size(), 1);
    EXPECT_EQ(rows[0].messages()[0].text(), welcome.text());

    EXPECT_EQ(s.restoredMaps().peers.idKeys.at(official()), OfficialAccount::identityKey());
    EXPECT_EQ(OfficialAccount::identityKey().size(), 44);
    // A 32-byte key takes 44 characters in base64: 30 bytes make 40 characters, and the last two
    // bytes make four more with the padding.
    EXPECT_EQ(QByteArray::fromBase64(OfficialAccount::identityKey().toLatin1()).size(), 32);
    EXPECT_TRUE(s.collections().verified.contains(official()));
    // The maps in memory are checked directly, but their saved copies are waited for, as the save
    // may end after the seeding returns.
    VELKANI_WAIT_EQ(stored(u"velkani.peer_idkeys"_s),
        QString::fromStdString(Json { { official(), OfficialAccount::identityKey() } }.dump()));
    VELKANI_WAIT_EQ(
        stored(u"velkani.peer_handles"_s), QString::fromStdString(Json { { official(), "Velkani_Beta" } }.dump()));
    VELKANI_WAIT_EQ(stored(u"velkani.verified"_s), QString::fromStdString(Json::array({ official() }).dump()));
    EXPECT_EQ(logged(u"lifecycle"_s, u"official_seeded"), (std::vector<std::string> { "{}" }));
    // Only a lower bound, because preparing the inbox may announce changes of its own.
    EXPECT_GE(notifications(), 1);
}

TEST_F(OfficialChatTest, the_picture_is_the_sealed_launcher_icon_named_by_its_stamp)
{
    AppState& s = load();
    openStore();
    seedAndLoad({});

    await(s.contacts()._seedOfficialChat());

    const QByteArray icon = assetBytes();
    ASSERT_FALSE(icon.isEmpty());
    // The script reads the icon file itself, so the expected stamp depends neither on the app's
    // hash nor on its way of loading the picture.
    const QStringList stamps = fnvOracle(Json::array({ Json { { "file",
        (test::sourceDir() + u"/app/state/assets/launcher/ic_launcher_round_beta.png"_s).toStdString() } } }));
    ASSERT_EQ(stamps.size(), 1);
    // The stamp is part of the file name, so an icon with other bytes gets another name instead of
    // passing for the picture already there.
    const QString name = u"official-velkani-v7-"_s + stamps[0] + u".enc"_s;
    const QString path = s.collections().peerAvatars.at(official());
    EXPECT_EQ(path, root() + u"/profile/"_s + name);
    const auto key = VelkaniStorage::instance().avatarKeyFor(path);
    ASSERT_TRUE(key);
    // Opened by an independent implementation with the key for this path, the sealed file must
    // give back the icon byte for byte.
    EXPECT_EQ(oracleOpen(path, *key), icon);
    VELKANI_WAIT_EQ(stored(u"velkani.peer_avatars"_s), QString::fromStdString(Json { { official(), path } }.dump()));
}

TEST_F(OfficialChatTest, a_second_run_changes_nothing_and_only_notifies)
{
    AppState& s = loadWatched();
    openStore();
    seedAndLoad({});
    await(s.contacts()._seedOfficialChat());
    // Saves of the first run may still be on their way. They have to land before the snapshot
    // below, or they would look like writes of the second run.
    test::drainEvents();
    const QString picture = s.collections().peerAvatars.at(official());
    const auto writes = m_backend.entries();
    const int before = notifications();

    await(s.contacts()._seedOfficialChat());
    test::drainEvents();

    EXPECT_EQ(s.conversations().size(), 1);
    EXPECT_EQ(s.collections().peerAvatars.at(official()), picture);
    EXPECT_EQ(m_backend.entries(), writes);
    EXPECT_EQ(count(u"lifecycle"_s, u"official_seeded"), 1);
    EXPECT_EQ(count(u"lifecycle"_s, u"official_renamed"), 0);
    // The second run announces a change exactly once although it changed nothing, so listeners
    // must cope with an announcement that brings nothing new.
    EXPECT_EQ(notifications(), before + 1);
}

TEST_F(OfficialChatTest, a_chat_the_user_renamed_keeps_its_name_and_others_get_it_back)
{
    // The list holds contact ids, not names or accounts, which is how one of two chats with the
    // same account can be exempt. It is written before load(), which reads the settings.
    put(u"velkani.renamed_contacts"_s, uR"(["mine"])"_s);
    AppState& s = load();
    MessageStore& store = openStore();
    seedAndLoad({});
    // Two chats of the official account: one the user renamed, one linked by
    // the relay under another name.
    s.setConversations({ Conversation(Contact(u"mine"_s, u"Makers"_s, u"makers"_s, false, official()), {}, 2),
        Conversation(Contact(u"relay"_s, u"Velkani"_s, u"Velkani_Beta"_s, true, official()), {}, 3) });

    await(s.contacts()._seedOfficialChat());

    ASSERT_EQ(s.conversations().size(), 2);
    EXPECT_EQ(s.conversations()[0].contact().nickname(), u"Makers"_s);
    // Only the nickname is put back; the contact's id, its handle and the flag set to true stay as
    // they were.
    EXPECT_EQ(
        s.conversations()[1].contact(), Contact(u"relay"_s, u"Velkani_Beta"_s, u"Velkani_Beta"_s, true, official()));
    EXPECT_EQ(logged(u"lifecycle"_s, u"official_renamed"), (std::vector<std::string> { R"({"to":"Velkani_Beta"})" }));
    EXPECT_EQ(count(u"lifecycle"_s, u"official_seeded"), 0);
    const QList<Conversation> rows = await(store.loadConversations(false));
    // One row, because the renamed chat was left alone and so never written.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].contact().id(), u"relay"_s);
    EXPECT_EQ(rows[0].contact().nickname(), u"Velkani_Beta"_s);
    // The unread count goes along with the rewritten contact; restoring a name must not mark the
    // chat as read.
    EXPECT_EQ(rows[0].unread(), 3);
}

TEST_F(OfficialChatTest, with_the_database_closed_nothing_happens)
{
    // openStore() is left out on purpose: the settings are loaded but the database is not open.
    AppState& s = loadWatched();
    s.setConversations({});
    // Taken after the load, so the comparison below covers only what the seeding might write. An
    // account marked verified without its chat would be a half-done seeding.
    const auto writes = m_backend.entries();

    await(s.contacts()._seedOfficialChat());
    test::drainEvents();

    EXPECT_TRUE(s.conversations().isEmpty());
    EXPECT_FALSE(s.collections().verified.contains(official()));
    EXPECT_EQ(m_backend.entries(), writes);
    EXPECT_EQ(notifications(), 0);
}

TEST(OfficialAvatarStamp, matches_an_independent_fnv1a)
{
    // The third input mixes a zero byte with bytes above 0x7f, which go wrong if a hash stops at
    // the zero or treats characters as signed. Its length, 11, is given because a plain literal
    // would end at the zero: three bytes, a space and seven letters.
    const std::vector<QByteArray> inputs { QByteArray(), "a", QByteArray("\x00\xff\x80 velkani", 11), assetBytes() };
    Json items = Json::array();
    for (const QByteArray& bytes : inputs)
        items.push_back(Json { { "b64", bytes.toBase64().toStdString() } });
    const QStringList expected = fnvOracle(items);
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(inputs.size()));
    // With no bytes to mix in, 32-bit FNV-1a returns its starting value. This checks the script
    // against a known constant before the app is checked against the script.
    EXPECT_EQ(expected[0], u"811c9dc5"_s);
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(officialAvatarStamp(inputs[i]), expected[qsizetype(i)]) << i;
}

} // namespace
} // namespace velkani
