// The boot repairs over a real database: the duplicate merge (survivor
// choice, the renamed set, a failed fold), the old media folder (messages
// beyond the loaded window, each sealed copy checked by an independent
// AES-GCM open, what keeps the folder), the legacy no-save list across
// statement batches, and plain profile pictures sealed during the load.

#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/official_chat.h"
#include "tests/state/repairs_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Each test prepares settings and old data, runs one repair and compares the database rows, the
// loaded conversations, the files and the log. Most call the repair directly after load(),
// openStore() and seedAndLoad(), in that order; the profile pictures are handled inside load()
// itself, so everything they need is written before it. Settings also go in ahead of load(), which
// reads them. A repair has to keep the loaded state and the stored state in step, so the tests
// tend to check both.
Message textAt(const QString& id, qint64 t)
{
    return Message(id, false, u"hello"_s, t);
}

// Ids count from 1 while the list counts from 0, so messages[84] is "m85". Times rise with the
// number, from 1001 on, which makes the first message the oldest.
QList<Message> texts(const QString& prefix, int count)
{
    QList<Message> messages;
    for (int i = 1; i <= count; ++i)
        messages.append(textAt(prefix + QString::number(i), 1000 + i));
    return messages;
}

// One id fills the contact's first three text fields, since the tests tell chats apart by id
// alone. Without an account the chat cannot be matched as a duplicate.
Conversation chat(const QString& id, std::optional<QString> account, QList<Message> messages)
{
    return Conversation(Contact(id, id, id, false, std::move(account)), std::move(messages));
}

// Returns a pointer into the given list, or null when the id is not there; it is good only until
// the list changes, so look it up again after a merge.
const Conversation* find(const QList<Conversation>& list, const QString& id)
{
    for (const Conversation& c : list) {
        if (c.contact().id() == id)
            return &c;
    }
    return nullptr;
}

using BootMigrationsTest = test::RepairsTest;

TEST_F(BootMigrationsTest, the_renamed_duplicate_survives_even_with_fewer_messages)
{
    // c1 is the only renamed chat of its pair, while c3 and c4 both are, so the two pairs reach
    // different rules for choosing the survivor.
    put(u"velkani.renamed_contacts"_s, uR"(["c1","c3","c4"])"_s);
    AppState& s = load();
    openStore();
    // The database keeps one row per account: the duplicates' rows carry no
    // account id there, only the loaded conversations do.
    seedAndLoad({ chat(u"c1"_s, u"acct-xxxxxx"_s, texts(u"a"_s, 1)), chat(u"c2"_s, std::nullopt, texts(u"b"_s, 3)),
        chat(u"c3"_s, u"acct-yyyyyy"_s, texts(u"c"_s, 1)), chat(u"c4"_s, std::nullopt, texts(u"d"_s, 2)) });
    for (Conversation& c : s.conversations()) {
        // withAccountId gives back a changed contact, which must be set on the conversation to
        // take effect. From here c1 and c2 share one account, and c3 and c4 another.
        if (c.contact().id() == u"c2")
            c.setContact(c.contact().withAccountId(u"acct-xxxxxx"_s));
        if (c.contact().id() == u"c4")
            c.setContact(c.contact().withAccountId(u"acct-yyyyyy"_s));
    }

    await(s.contacts()._mergeDuplicateAccounts());

    ASSERT_EQ(s.conversations().size(), 2);
    // c1 wins as the renamed one; c4 and c3 are both renamed, so the longer wins.
    ASSERT_TRUE(find(s.conversations(), u"c1"_s));
    ASSERT_TRUE(find(s.conversations(), u"c4"_s));
    // c1 had one message and takes three from c2, making 4; c4 had two and takes one from c3,
    // making 3. The prefixes a to d keep the ids apart, so no message replaces another.
    EXPECT_EQ(find(s.conversations(), u"c1"_s)->messages().size(), 4);
    EXPECT_EQ(find(s.conversations(), u"c4"_s)->messages().size(), 3);
    // c3 was renamed too but no longer exists, so its id has to leave the set, in memory and in
    // the stored setting alike.
    EXPECT_EQ(s.collections().renamedContacts, (QSet<QString> { u"c1"_s, u"c4"_s }));
    EXPECT_EQ(stored(u"velkani.renamed_contacts"_s), uR"(["c1","c4"])"_s);
    // The account is cut to its first six characters in the log, and "moved" counts the messages
    // that changed chats, not the survivor's total.
    EXPECT_EQ(logged(u"contact"_s, u"dup_merged"),
        (std::vector<std::string> { R"({"acct":"acct-x","moved":3})", R"({"acct":"acct-y","moved":1})" }));
    EXPECT_EQ(logged(u"contact"_s, u"dup_merge_done"), (std::vector<std::string> { R"({"rows":2,"convos":2})" }));
}

TEST_F(BootMigrationsTest, a_failing_merge_keeps_both_conversations)
{
    // c2 would win as the renamed one, so a merge that went ahead in spite of the error would show
    // up as c1 missing.
    put(u"velkani.renamed_contacts"_s, uR"(["c2"])"_s);
    AppState& s = load();
    // No database is open: every fold fails.
    s.setConversations(
        { chat(u"c1"_s, u"acct-xxxxxx"_s, texts(u"a"_s, 1)), chat(u"c2"_s, u"acct-xxxxxx"_s, texts(u"b"_s, 1)) });

    await(s.contacts()._mergeDuplicateAccounts());

    // The loaded list must not run ahead of the database: dropping c1 after a failed fold would
    // hide a chat whose messages were never moved.
    EXPECT_EQ(s.conversations().size(), 2);
    EXPECT_EQ(s.collections().renamedContacts, QSet<QString> { u"c2"_s });
    EXPECT_EQ(logged(u"error"_s, u"dup_merge_failed"), (std::vector<std::string> { R"({"acct":"acct-x"})" }));
    // With no pair merged there is no summary line, only the error for the account.
    EXPECT_TRUE(logged(u"contact"_s, u"dup_merge_done").empty());
}

TEST_F(BootMigrationsTest, old_media_beyond_the_loaded_window_are_sealed_under_their_messages_keys)
{
    AppState& s = load();
    MessageStore& store = openStore();
    const QByteArray photo = "old plain photo bytes";
    const QByteArray document = "old plain document";
    writeFile(legacyDir() + u"/a photo.jpg"_s, photo);
    writeFile(legacyDir() + u"/doc.pdf"_s, document);
    // Sealing a throwaway byte is just a way to get a well-formed key for the document's message.
    const QString documentKey = await(MediaCrypto::seal("x")).keyB64;

    // The oldest of 85 messages is not among the 80 loaded.
    QList<Message> messages = texts(u"m"_s, 85);
    // m1 has no key, so one must be made for it; m85 below already has one. The pair covers both
    // ways to a key, and both an unloaded and a loaded message.
    messages[0].setMediaKind(MediaKind::image);
    messages[0].setMediaPath(legacyDir() + u"/a photo.jpg"_s);
    messages[84].setMediaKind(MediaKind::file);
    messages[84].setMediaPath(legacyDir() + u"/doc.pdf"_s);
    messages[84].setMediaKey(documentKey);
    seedAndLoad({ chat(u"c1"_s, u"acct-1"_s, messages) });
    // Guards the setup: if the window grew to 85 or more, m1 would be loaded and the test would no
    // longer cover messages known only to the database.
    ASSERT_EQ(s.conversations()[0].messages().size(), MessageStore::kInboxWindow);

    await(s._migrateLegacyMedia());

    const QList<Message> rows = await(store.loadAllMessages(u"c1"_s));
    const auto row = [&rows](const QString& id) {
        return *std::find_if(rows.begin(), rows.end(), [&id](const Message& m) { return m.id() == id; });
    };
    const Message sealedPhoto = row(u"m1"_s);
    const Message sealedDocument = row(u"m85"_s);
    // The space in "a photo.jpg" becomes an underscore and ".enc" is added. The kind of the
    // message picks the folder: images go to "media", files to "files".
    EXPECT_EQ(sealedPhoto.mediaPath(), root() + u"/media/a_photo.jpg.enc"_s);
    EXPECT_EQ(sealedDocument.mediaPath(), root() + u"/files/doc.pdf.enc"_s);
    // A key the message already has is kept, and the copy is sealed under it; a new key would part
    // the message from the one it was given.
    EXPECT_EQ(sealedDocument.mediaKey(), documentKey);
    // Checked before use, because the key is dereferenced in the next step and an empty one could
    // not open anything.
    ASSERT_TRUE(sealedPhoto.mediaKey() && !sealedPhoto.mediaKey()->isEmpty());
    EXPECT_EQ(oracleOpen(*sealedPhoto.mediaPath(), *sealedPhoto.mediaKey()), photo);
    EXPECT_EQ(oracleOpen(*sealedDocument.mediaPath(), documentKey), document);

    // The last loaded message is m85. Its path must change in memory too, or the open chat would
    // go on pointing at a file that has been removed.
    EXPECT_EQ(s.conversations()[0].messages().last().mediaPath(), sealedDocument.mediaPath());
    // Both files were sealed and nothing else was inside, so the folder itself goes.
    EXPECT_FALSE(QFileInfo::exists(legacyDir()));
    EXPECT_EQ(logged(u"storage"_s, u"migrate_v7"), (std::vector<std::string> { R"({"moved":2})" }));
}

TEST_F(BootMigrationsTest, an_unsealable_or_unreferenced_old_file_keeps_the_folder)
{
    AppState& s = load();
    MessageStore& store = openStore();
    writeFile(legacyDir() + u"/voice.ogg"_s, "voice");
    writeFile(legacyDir() + u"/stray.bin"_s, "nobody's");
    QList<Message> messages = texts(u"m"_s, 1);
    messages[0].setMediaKind(MediaKind::voice);
    messages[0].setMediaPath(legacyDir() + u"/voice.ogg"_s);
    // This text cannot serve as a key, so sealing fails for voice.ogg, while no message refers to
    // stray.bin at all. Either one is reason enough to keep the folder.
    messages[0].setMediaKey(u"not a key"_s);
    seedAndLoad({ chat(u"c1"_s, u"acct-1"_s, messages) });

    await(s._migrateLegacyMedia());

    const QList<Message> rows = await(store.loadAllMessages(u"c1"_s));
    ASSERT_EQ(rows.size(), 1);
    // Rows outside the data root read back without a path; the stored one stays.
    const auto refs = await(store.mediaFilesIn(legacyDir()));
    // The store's own list of media paths is asked instead of the loaded row, to show that the
    // reference to the old file was not lost.
    ASSERT_EQ(refs.size(), 1);
    EXPECT_EQ(refs[0].path, legacyDir() + u"/voice.ogg"_s);
    // The old plain file is the only copy when sealing fails, so it must still be there with its
    // content unchanged.
    EXPECT_EQ(readFile(legacyDir() + u"/voice.ogg"_s), "voice");
    EXPECT_EQ(readFile(legacyDir() + u"/stray.bin"_s), "nobody's");
    EXPECT_TRUE(logged(u"storage"_s, u"migrate_v7").empty());
}

TEST_F(BootMigrationsTest, messages_sharing_an_old_file_share_its_sealed_copy)
{
    AppState& s = load();
    MessageStore& store = openStore();
    writeFile(legacyDir() + u"/shared.jpg"_s, "shared");
    writeFile(legacyDir() + u"/other.jpg"_s, "other");
    const QString foreignKey = await(MediaCrypto::seal("x")).keyB64;
    QList<Message> messages = texts(u"m"_s, 4);
    // All four start on shared.jpg; m3 and m4 are then moved to other.jpg, which leaves two pairs,
    // one without keys and one where m4 brings its own.
    for (Message& m : messages) {
        m.setMediaKind(MediaKind::image);
        m.setMediaPath(legacyDir() + u"/shared.jpg"_s);
    }
    // m4 was sealed under a key of its own elsewhere: it cannot use m1's copy.
    messages[2].setMediaPath(legacyDir() + u"/other.jpg"_s);
    messages[3].setMediaPath(legacyDir() + u"/other.jpg"_s);
    messages[3].setMediaKey(foreignKey);
    seedAndLoad({ chat(u"c1"_s, u"acct-1"_s, messages) });

    await(s._migrateLegacyMedia());

    const QList<Message> rows = await(store.loadAllMessages(u"c1"_s));
    ASSERT_EQ(rows.size(), 4);
    std::map<QString, Message> byId;
    for (const Message& m : rows)
        byId.emplace(m.id(), m);
    const QString sealed = root() + u"/media/shared.jpg.enc"_s;
    EXPECT_EQ(byId.at(u"m1"_s).mediaPath(), sealed);
    EXPECT_EQ(byId.at(u"m2"_s).mediaPath(), sealed);
    ASSERT_TRUE(byId.at(u"m1"_s).mediaKey());
    // One sealed file opens with one key, so m2 must take over the key made for m1 along with the
    // path.
    EXPECT_EQ(byId.at(u"m2"_s).mediaKey(), byId.at(u"m1"_s).mediaKey());
    EXPECT_EQ(oracleOpen(sealed, *byId.at(u"m1"_s).mediaKey()), "shared");
    // The plain file may go only when every message that used it has been moved, which is the case
    // for m1 and m2.
    EXPECT_FALSE(QFileInfo::exists(legacyDir() + u"/shared.jpg"_s));
    // m3 moved; m4 keeps the old file, and with it the folder.
    EXPECT_EQ(byId.at(u"m3"_s).mediaPath(), root() + u"/media/other.jpg.enc"_s);
    const auto left = await(store.mediaFilesIn(legacyDir()));
    // Only m4 still refers to the old folder. The plain other.jpg stays for it, although m3
    // already has a sealed copy.
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].messageId, u"m4"_s);
    EXPECT_EQ(readFile(legacyDir() + u"/other.jpg"_s), "other");
    // "moved" counts messages, not files: m1, m2 and m3 make three, with only two sealed files
    // written.
    EXPECT_EQ(logged(u"storage"_s, u"migrate_v7"), (std::vector<std::string> { R"({"moved":3})" }));
}

TEST_F(BootMigrationsTest, only_files_directly_inside_the_old_folder_are_handed_out)
{
    load();
    MessageStore& store = openStore();
    const QString dir = legacyDir();
    const std::vector<std::pair<QString, bool>> paths {
        { dir + u"/plain.jpg"_s, true },
        { dir + u"/../outside.jpg"_s, false },
        { dir + u"/sub/inner.jpg"_s, false },
        { dir + u"2/neighbour.jpg"_s, false },
        // "_" and "%" are no wildcards of the folder test.
        { dir.chopped(6) + u"%media/x.jpg"_s, false },
    };
    // One message per path, in the same order, so m1 holds the only path that should be found.
    QList<Message> messages = texts(u"m"_s, static_cast<int>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
        messages[qsizetype(i)].setMediaPath(paths[i].first);
    seedAndLoad({ chat(u"c1"_s, u"acct-1"_s, messages) });

    const auto refs = await(store.mediaFilesIn(dir));
    // Comparing the start of the text is not enough: "/../outside.jpg" and "/sub/inner.jpg" both
    // begin with the folder's path and still have to be left out, as does the neighbour folder
    // whose name only adds a "2".
    ASSERT_EQ(refs.size(), 1);
    EXPECT_EQ(refs[0].path, paths[0].first);
    EXPECT_EQ(refs[0].messageId, u"m1"_s);
}

TEST_F(BootMigrationsTest, the_no_save_list_sets_the_bit_on_every_listed_message_across_batches)
{
    Json list = Json::array();
    // 850 ids are listed, w1-dev to w850-dev, but only the first 450 will have a message in the
    // store.
    for (int i = 1; i <= 850; ++i)
        list.push_back("w" + std::to_string(i) + "-dev");
    put(u"velkani.nosave"_s, QString::fromStdString(list.dump()));
    AppState& s = load();
    // The load ran the pass while the database was closed: nothing changed.
    test::drainEvents();
    // The events are drained first so that a pass still queued by the load has run before the log
    // is read; an empty log would otherwise prove nothing.
    EXPECT_TRUE(logged(u"trust"_s, u"nosave_migrated").empty());

    MessageStore& store = openStore();
    QList<Message> messages = texts(u"m"_s, 451);
    // Message m1 gets w1-dev, and so on to w450-dev. The 451st gets w999-dev, which is not on the
    // list and must stay untouched.
    for (int i = 0; i < 450; ++i)
        messages[i].setWireId(u"w%1-dev"_s.arg(i + 1));
    messages[450].setWireId(u"w999-dev"_s);
    seedAndLoad({ chat(u"c1"_s, u"acct-1"_s, messages) });

    await(s._migrateLegacyNoSave());

    // The count is of rows changed, not of ids listed: 450 of the 850 matched, so no batch was
    // skipped and w999-dev was not taken along.
    EXPECT_EQ(logged(u"trust"_s, u"nosave_migrated"), (std::vector<std::string> { R"({"rows":450})" }));
    for (const char* wire : { "w1-dev", "w400-dev", "w401-dev", "w450-dev" }) {
        SCOPED_TRACE(wire);
        const auto raw = await(store.messageByWire(u"c1"_s, QString::fromLatin1(wire)));
        ASSERT_TRUE(raw);
        // The no-save mark is the lowest bit of "perms", so it is masked out and the other bits do
        // not affect the check.
        EXPECT_EQ((*raw)["perms"].get<qint64>() & 1, 1);
    }
    EXPECT_EQ((*await(store.messageByWire(u"c1"_s, u"w999-dev"_s)))["perms"].get<qint64>() & 1, 0);
    // The list keeps all 850 ids after the pass, including the 400 that matched no message.
    EXPECT_EQ(s.collections().legacyNoSave.size(), 850);
}

TEST_F(BootMigrationsTest, plain_profile_pictures_are_sealed_at_load_and_sealed_ones_left_alone)
{
    // The storage is set up before the load because the pictures have to be in place when the load
    // looks for them.
    VelkaniStorage::instance().init();
    const QString profile = root() + u"/profile/"_s;
    writeFile(profile + u"me.png"_s, "my face");
    writeFile(profile + u"p1.png"_s, "peer face");
    // The content is plain text, so the ".enc" name is all that marks this picture as sealed;
    // sealing it again would change both its name and its bytes.
    writeFile(profile + u"p2.png.enc"_s, "already sealed");
    put(u"velkani.self_avatar"_s, profile + u"me.png"_s);
    put(u"velkani.peer_avatars"_s,
        QString::fromStdString(Json {
            { "p1", profile + u"p1.png"_s }, { "p2", profile + u"p2.png.enc"_s }, { "p3", profile + u"gone.png"_s } }
                                   .dump()));

    AppState& s = load();

    const QString mine = profile + u"me.png.enc"_s;
    const QString peer = profile + u"p1.png.enc"_s;
    EXPECT_EQ(s.settings().profile.selfAvatar, mine);
    EXPECT_EQ(stored(u"velkani.self_avatar"_s), mine);
    // p3 pointed to a file that does not exist, so its entry is dropped; p1 moves to the sealed
    // copy and p2 keeps its path.
    EXPECT_EQ(s.collections().peerAvatars,
        (std::map<QString, QString> { { u"p1"_s, peer }, { u"p2"_s, profile + u"p2.png.enc"_s } }));
    EXPECT_EQ(stored(u"velkani.peer_avatars"_s),
        QString::fromStdString(Json { { "p1", peer }, { "p2", profile + u"p2.png.enc"_s } }.dump()));
    // The plain pictures must not stay beside their sealed copies, or sealing them would protect
    // nothing.
    EXPECT_FALSE(QFileInfo::exists(profile + u"me.png"_s));
    EXPECT_FALSE(QFileInfo::exists(profile + u"p1.png"_s));
    EXPECT_EQ(readFile(profile + u"p2.png.enc"_s), "already sealed");

    const auto& keys = VelkaniStorage::instance().avatarKeys;
    // Keys are filed under the bare file name, not the full path.
    ASSERT_TRUE(keys.contains(u"me.png.enc"_s));
    EXPECT_EQ(oracleOpen(mine, keys.value(u"me.png.enc"_s)), "my face");
    EXPECT_EQ(oracleOpen(peer, keys.value(u"p1.png.enc"_s)), "peer face");
    // The keys must be stored as well as held in memory: with the plain files gone, a key lost at
    // the next start would make the pictures unreadable. A missing entry reads as empty text and
    // fails the comparison.
    const Json storedKeys = Json::parse(stored(u"velkani.avatar_keys"_s).value_or(u"{}"_s).toStdString());
    EXPECT_EQ(storedKeys.value("me.png.enc", ""), keys.value(u"me.png.enc"_s).toStdString());
    EXPECT_EQ(storedKeys.value("p1.png.enc", ""), keys.value(u"p1.png.enc"_s).toStdString());
}

} // namespace
} // namespace velkani
