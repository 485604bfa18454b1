// Inbound group messages on the real message store: groups made from a
// first text, the membership and epoch checks, each kind stored once with
// its receipt and notification, and controls handed to their dispatcher.

#include "app/state/wire/message_payload.h"
#include "tests/state/groups/group_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Feeds group payloads through receive() and compares what comes out: messages in the disk store,
// loaded conversations, queued receipts, offered notifications and fan-out sends. A test usually
// puts a group in place with team() or knownGroup() first, because a payload for an unknown group
// follows its own rules. The small helpers build the carried group id and epoch, and read the
// messages back through m_store, so an expectation on texts covers what was written and not only
// what is in memory. The fixture's records grow for as long as a test runs, so the table tests
// clear them before each case.
class GroupInboundTest : public test::GroupTest {
protected:
    QString id(const QString& name) { return name == u"me" ? m_me.id : member(name).id; }
    // A group of a, b and the user at `epoch`, a its admin.
    Conversation& team(const QString& gid, qint64 epoch = 1)
    {
        // Only a is an admin. The refused rename further down depends on b being an ordinary
        // member, whose texts are accepted but whose changes to the group are not.
        return knownGroup(
            Group(gid, u"Team"_s, { id(u"a"_s), id(u"b"_s), m_me.id }, { id(u"a"_s) }, epoch, id(u"a"_s)));
    }
    // The default epoch equals the one team() gives, so a payload built without an epoch is
    // neither behind nor ahead and starts no epoch exchange.
    static Json grp(const QString& gid, qint64 epoch = 1) { return Json { { "id", gid }, { "e", epoch } }; }
    // Messages are filed under the conversation id and not under the bare group id: group gk is
    // stored as g:gk.
    QList<Message> stored(const QString& gid) { return test::await(m_store.loadAllMessages(Group::convIdFor(gid))); }
    QStringList storedTexts(const QString& gid)
    {
        QStringList texts;
        for (const Message& m : stored(gid)) {
            // System notices share the message list with what members wrote, so they are left out
            // to let a test name just the texts it sent.
            if (!m.system())
                texts.append(m.text());
        }
        return texts;
    }
};

TEST_F(GroupInboundTest, first_text_of_an_unknown_group_makes_it_and_other_kinds_are_dropped)
{
    // Media and a control are sent at epoch 0, the same epoch at which the text further down makes
    // its group, so the kind of payload alone decides that nothing is made.
    receive(id(u"b"_s),
        Json { { "grp", grp(u"g_media"_s, 0) }, { "mid", "w0" },
            { "media", { { "kind", "image" }, { "blobId", "b1" }, { "key", "k" } } } });
    receive(id(u"b"_s), Json { { "grp", grp(u"g_ctl"_s, 0) }, { "ctl", { { "op", "typing" }, { "on", true } } } });
    EXPECT_EQ(conversationOf(u"g_media"_s), nullptr);
    EXPECT_EQ(conversationOf(u"g_ctl"_s), nullptr);

    // An id in the faded set stays closed even to a text, although the same payload under another
    // id makes a group.
    m_echo.faded.insert(u"g_faded"_s);
    receive(id(u"b"_s), Json { { "grp", grp(u"g_faded"_s, 0) }, { "mid", "w1" }, { "text", "hi" } });
    EXPECT_EQ(conversationOf(u"g_faded"_s), nullptr);

    receive(id(u"b"_s), Json { { "grp", grp(u"g_new"_s, 0) }, { "mid", "w2" }, { "text", "hello" } });
    const std::optional<Group> made = storedGroup(u"g_new"_s);
    ASSERT_TRUE(made.has_value());
    // A bare text carries no metadata, so the group is built from what is known: a placeholder
    // name, the user and the sender as members, the sender as admin, and epoch 0.
    EXPECT_EQ(*made, Group(u"g_new"_s, u"Group"_s, { m_me.id, id(u"b"_s) }, { id(u"b"_s) }, 0, id(u"b"_s)));
    EXPECT_EQ(storedTexts(u"g_new"_s), QStringList { u"hello"_s });
    EXPECT_EQ(conversationOf(u"g_new"_s)->unread(), 1);
    // Only w2 is here, so neither the dropped media w0 nor the text w1 to the faded group was
    // receipted.
    EXPECT_EQ(m_receipts, (std::vector<std::pair<QString, QString>> { { id(u"b"_s), u"w2"_s } }));
    EXPECT_EQ(
        m_notifications, (std::vector<std::pair<QString, std::optional<QString>>> { { u"g:g_new"_s, u"hello"_s } }));
}

// Each text carries its group's own epoch, which leaves membership as the only question. At epoch
// 0 the stranger's text is stored; at epoch 1 it is dropped and counted once.
TEST_F(GroupInboundTest, non_member_is_heard_only_at_epoch_zero)
{
    team(u"g0"_s, 0);
    team(u"g1"_s, 1);
    receive(u"stranger"_s, Json { { "grp", grp(u"g0"_s, 0) }, { "mid", "s1" }, { "text", "at zero" } });
    receive(u"stranger"_s, Json { { "grp", grp(u"g1"_s, 1) }, { "mid", "s2" }, { "text", "at one" } });
    EXPECT_EQ(storedTexts(u"g0"_s), QStringList { u"at zero"_s });
    EXPECT_TRUE(storedTexts(u"g1"_s).isEmpty());
    EXPECT_EQ(count(u"group"_s, u"drop_nonmember"), 1u);
}

TEST_F(GroupInboundTest, group_id_that_could_leave_its_file_name_is_ignored)
{
    // Apart from the id these are the epoch 0 texts that would make a group, so the id alone stops
    // them. Memory and disk are both looked at, since a group may not appear in either.
    for (const char* gid : { "../etc", "a/b", "", "x y" })
        receive(id(u"b"_s), Json { { "grp", grp(QString::fromLatin1(gid), 0) }, { "mid", "w" }, { "text", "hi" } });
    EXPECT_TRUE(m_conversations.isEmpty());
    EXPECT_TRUE(test::await(m_store.loadGroups()).isEmpty());
}

// One payload and its outcome; the loop adds the group and the wire id to the members. An empty
// preview has two meanings: with a stored message the notification is offered without a preview,
// and without one there is no notification.
struct KindCase {
    const char* name;
    Json members;
    // Stored texts and kinds of the message; empty when nothing is stored.
    std::optional<std::pair<QString, MediaKind>> stored;
    bool receipted;
    std::optional<QString> preview;
};

TEST_F(GroupInboundTest, each_kind_is_stored_once_and_malformed_kinds_only_receipted)
{
    // Options o1 to o12 are two more than a poll keeps, so the stored text ends at o10.
    Json twelve = Json::array();
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("o" + std::to_string(i));
    // Poll texts are compared as exact strings, so the order of the members counts: q, o, then v.
    // The anonymous poll is stored with a and t in place of v.
    const QString poll10 = uR"({"q":"Lunch?","o":["o1","o2","o3","o4","o5","o6","o7","o8","o9","o10"],"v":{}})"_s;
    // The plain text has to stay first, because the frank check at the end expects its wire id,
    // wk1. Coordinates are stored with six decimals, so 52.5 becomes 52.500000, and a live
    // location appends its time after the word live.
    const std::vector<KindCase> cases {
        { "text", { { "text", "plain words" } }, std::pair { u"plain words"_s, MediaKind::none }, true,
            u"plain words"_s },
        { "poll of twelve keeps ten", { { "poll", { { "q", "Lunch?" }, { "o", twelve } } } },
            std::pair { poll10, MediaKind::poll }, true, u"\U0001F4CA Poll"_s },
        { "anonymous poll", { { "poll", { { "q", "Q" }, { "o", { "x", "y" } }, { "a", true } } } },
            std::pair { uR"({"q":"Q","o":["x","y"],"a":true,"t":{}})"_s, MediaKind::poll }, true,
            u"\U0001F4CA Poll"_s },
        { "poll of one option", { { "poll", { { "q", "Q" }, { "o", { "only" } } } } }, std::nullopt, true,
            std::nullopt },
        { "location", { { "loc", { { "lat", 52.5 }, { "lon", -0.125 } } } },
            std::pair { u"52.500000,-0.125000"_s, MediaKind::location }, true, u"Location"_s },
        { "live location", { { "loc", { { "lat", 1.5 }, { "lon", 2.25 }, { "live", 1900000000000LL } } } },
            std::pair { u"1.500000,2.250000,live,1900000000000"_s, MediaKind::location }, true, u"Location"_s },
        { "contact card", { { "cshare", { { "acc", "0f8fad5b-d9cb-469f-a165-70867728950e" }, { "label", "Ann" } } } },
            std::pair { uR"({"acc":"0f8fad5b-d9cb-469f-a165-70867728950e","label":"Ann"})"_s, MediaKind::contact },
            true, u"\U0001F464 Contact"_s },
        { "contact card with an invalid account", { { "cshare", { { "acc", "not-an-id" } } } }, std::nullopt, true,
            std::nullopt },
        { "unreadable animated reaction", { { "mm", { { "x", 1 } } } }, std::nullopt, true, std::nullopt },
        { "media with a poll is media",
            { { "media", { { "kind", "video" }, { "blobId", "blob_7" }, { "key", "k7" } } },
                { "poll", { { "q", "Q" }, { "o", { "x", "y" } } } } },
            std::pair { QString(), MediaKind::video }, true, u"Video"_s },
        { "media with a blob id that leaves its path",
            { { "media", { { "kind", "image" }, { "blobId", "../x" }, { "key", "k" } } } }, std::nullopt, true,
            std::nullopt },
        { "view-once text has no preview", { { "text", "secret" }, { "vo", true } },
            std::pair { u"secret"_s, MediaKind::none }, true, std::nullopt },
    };
    team(u"gk"_s);
    int n = 0;
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wire = u"wk"_s + QString::number(++n);
        Json payload = c.members;
        payload["grp"] = grp(u"gk"_s);
        payload["mid"] = wire;
        // Receipts and notifications are emptied for each case, while the stored messages pile up
        // in one group. That is why the size before delivery is taken below.
        m_receipts.clear();
        m_notifications.clear();
        const qsizetype before = stored(u"gk"_s).size();
        // Both copies have the same wire id, so the second must be recognised as a duplicate. The
        // frank goes along with every kind, which lets the last check show which kinds keep it.
        for (int copy = 0; copy < 2; ++copy)
            receive(id(u"b"_s), payload, Json { { "p", "material" } });
        const QList<Message> after = stored(u"gk"_s);
        // This has to stop the test on failure: with nothing new stored, last() would give the
        // message of an earlier case.
        ASSERT_EQ(after.size(), before + (c.stored ? 1 : 0)) << "a second copy is not stored again";
        if (c.stored) {
            EXPECT_EQ(after.last().text(), c.stored->first);
            EXPECT_EQ(after.last().mediaKind(), c.stored->second);
            EXPECT_EQ(after.last().senderId(), id(u"b"_s));
        }
        EXPECT_EQ(m_receipts.size(), c.receipted ? 2u : 0u) << "every copy is receipted";
        if (c.stored) {
            // One entry after two deliveries: a duplicate is receipted again but does not notify
            // again.
            EXPECT_EQ(m_notifications,
                (std::vector<std::pair<QString, std::optional<QString>>> { { u"g:gk"_s, c.preview } }));
        } else {
            EXPECT_TRUE(m_notifications.empty());
        }
    }
    // The view-once text is the twelfth case, so wk12 would show up here if its frank were kept.
    const QMap<QString, Json> franks = test::await(m_store.franksByWire(u"g:gk"_s, id(u"b"_s)));
    EXPECT_EQ(franks.keys(), QStringList { u"wk1"_s }) << "franks of plain texts only, not of view-once ones";
}

TEST_F(GroupInboundTest, media_is_stored_with_its_descriptor_and_previewed_by_kind)
{
    // The media members hold just what decides the preview; the loop adds the descriptor that
    // every case needs.
    struct MediaCase {
        const char* name;
        Json media;
        std::optional<QString> preview;
    };
    // A GIF is told from a photo by its content type, as both have the kind image. A file shows
    // its name if it has one, and an album photo shows the album's count, 3 here. View-once
    // overrides this: no preview, and no album.
    const std::vector<MediaCase> cases {
        { "sticker", { { "kind", "sticker" } }, u"Sticker"_s },
        { "gif", { { "kind", "image" }, { "contentType", "image/gif" } }, u"GIF"_s },
        { "photo", { { "kind", "image" }, { "contentType", "image/jpeg" } }, u"Photo"_s },
        { "voice", { { "kind", "voice" } }, u"Voice message"_s },
        { "video", { { "kind", "video" } }, u"Video"_s },
        { "named file", { { "kind", "file" }, { "name", "report.pdf" } }, u"report.pdf"_s },
        { "unnamed file", { { "kind", "file" } }, u"File"_s },
        { "album photo", { { "kind", "image" }, { "ab", "alb1" }, { "ai", 0 }, { "an", 3 } },
            u"\U0001F4F7 3 photos"_s },
        { "view-once photo keeps no album",
            { { "kind", "image" }, { "vo", true }, { "ab", "alb2" }, { "ai", 0 }, { "an", 3 } }, std::nullopt },
    };
    team(u"gm"_s);
    int n = 0;
    for (const MediaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString wire = u"wm"_s + QString::number(++n);
        Json media = c.media;
        // Blob id, key and size differ from case to case (the first is blob_1, key_1 and 1001), so
        // a descriptor taken from another message would not match.
        media["blobId"] = "blob_" + std::to_string(n);
        media["key"] = "key_" + std::to_string(n);
        media["size"] = 1000 + n;
        media["ttl"] = 60;
        m_notifications.clear();
        receive(id(u"b"_s), Json { { "grp", grp(u"gm"_s) }, { "mid", wire }, { "media", media } });
        EXPECT_EQ(
            m_notifications, (std::vector<std::pair<QString, std::optional<QString>>> { { u"g:gm"_s, c.preview } }));
        const Message m = stored(u"gm"_s).last();
        EXPECT_EQ(m.wireId(), wire);
        EXPECT_EQ(m.blobId(), qstr(media["blobId"].get<std::string>()));
        EXPECT_EQ(m.mediaKey(), qstr(media["key"].get<std::string>()));
        EXPECT_EQ(m.mediaSize(), 1000 + n);
        // The ttl is in seconds and message times are in milliseconds, so 60 puts the expiry
        // 60'000 after the message's time.
        EXPECT_EQ(m.expiresAt(), m.t() + 60'000);
        EXPECT_EQ(m.viewOnce(), c.media.contains("vo"));
        // The last case sends album members together with vo, and the album count must then be
        // absent from the stored message.
        EXPECT_EQ(m.albumN().has_value(), c.media.contains("ab") && !c.media.contains("vo"));
    }
    EXPECT_EQ(count(u"group"_s, u"media_recv"), cases.size());
}

// A copy that arrives later can still restrict a message: its denied permissions are merged into
// the one already stored, which otherwise stays as it was.
TEST_F(GroupInboundTest, denied_permissions_reach_stored_copies_and_duplicates_merge_them)
{
    team(u"gp"_s);
    const QString b = id(u"b"_s);
    receive(b, Json { { "grp", grp(u"gp"_s) }, { "mid", "t1" }, { "text", "keep me" } });
    // For a text the permission sits at the top level of the payload; for media, as below, it sits
    // inside the media object.
    receive(b, Json { { "grp", grp(u"gp"_s) }, { "mid", "t1" }, { "text", "keep me" }, { "sv", false } });
    receive(b,
        Json { { "grp", grp(u"gp"_s) }, { "mid", "m1" },
            { "media", { { "kind", "image" }, { "blobId", "blob_p" }, { "key", "k" } } } });
    receive(b,
        Json { { "grp", grp(u"gp"_s) }, { "mid", "m1" },
            { "media", { { "kind", "image" }, { "blobId", "blob_p" }, { "key", "k" }, { "fw", false } } } });
    const QList<Message> messages = stored(u"gp"_s);
    ASSERT_EQ(messages.size(), 2) << "the copies are not stored again";
    EXPECT_EQ(messages[0].perms(), kDenySave);
    EXPECT_EQ(messages[1].perms(), kDenyForward);
    // The merge has to reach the loaded conversation as well as the disk, or the restriction would
    // only show after a reload.
    const QList<Message>& loaded = conversationOf(u"gp"_s)->messages();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].perms(), kDenySave);
    EXPECT_EQ(loaded[1].perms(), kDenyForward);
    EXPECT_EQ(m_receipts.size(), 4u) << "every copy is receipted";
    // Both restrictions are logged under the same event and told apart by p: 1 for denied saving,
    // 2 for denied forwarding. The first copies denied nothing and leave no entry.
    EXPECT_EQ(logged(u"trust"_s, u"nosave_recv"),
        (std::vector<std::string> { R"({"wire":"t1","p":1})", R"({"wire":"m1","p":2})" }));
}

TEST_F(GroupInboundTest, echo_group_text_is_not_receipted_and_previews_its_kind)
{
    Group echo(u"g_echo"_s, u"Waves"_s, { id(u"a"_s), id(u"b"_s), m_me.id }, { id(u"a"_s) }, 1, id(u"a"_s));
    // The echo metadata is what sets this group apart; sender, membership and epoch are those of
    // an ordinary team.
    echo.setEcho(EchoMeta(u"waves"_s, u"key"_s));
    knownGroup(echo);
    receive(id(u"b"_s),
        Json { { "grp", grp(u"g_echo"_s) }, { "mid", "e1" }, { "text", "reply" }, { "ep", "p1" }, { "en", "tag" } });
    EXPECT_TRUE(m_receipts.empty());
    // The preview is built from the echo's name and never shows the text, reply.
    EXPECT_EQ(m_notifications,
        (std::vector<std::pair<QString, std::optional<QString>>> {
            { u"g:g_echo"_s, u":::waves \u00B7 new Reverb"_s } }));
    const QList<Message> messages = stored(u"g_echo"_s);
    ASSERT_EQ(messages.size(), 1);
    // The payload's ep and en survive as the parent's wire id and the echo tag, so the reply can
    // be tied to its parent after a reload.
    EXPECT_EQ(messages[0].parentWire(), u"p1"_s);
    EXPECT_EQ(messages[0].echoTag(), u"tag"_s);
}

TEST_F(GroupInboundTest, metadata_is_adopted_before_the_content_and_controls_reach_their_dispatcher)
{
    const Group g(u"g_meta"_s, u"Club"_s, { id(u"a"_s), id(u"b"_s), m_me.id }, { id(u"a"_s) }, 1, id(u"a"_s));
    // One payload carries both the signed metadata and a text for a group not known yet. If the
    // text were handled first there would be no group called Club at epoch 1 to put it in.
    Json payload = metaMessage(g, u"create"_s, member(u"a"_s));
    payload["mid"] = "m1";
    payload["text"] = "welcome";
    receive(id(u"a"_s), payload);
    EXPECT_EQ(storedGroup(u"g_meta"_s)->name(), u"Club"_s);
    EXPECT_EQ(storedTexts(u"g_meta"_s), QStringList { u"welcome"_s });

    // Typing only changes the loaded conversation, so it is looked for there and not in the store.
    receive(id(u"b"_s), Json { { "grp", grp(u"g_meta"_s) }, { "ctl", { { "op", "typing" }, { "on", true } } } });
    EXPECT_TRUE(conversationOf(u"g_meta"_s)->typingMembers().contains(id(u"b"_s)));
    receive(id(u"b"_s), Json { { "grp", grp(u"g_meta"_s) }, { "mid", "m2" }, { "text", "done typing" } });
    EXPECT_FALSE(conversationOf(u"g_meta"_s)->typing()) << "a message ends its sender's typing";
}

// The request comes from a member at epoch 2 while the group is at 4. Being behind would also earn
// b the remembered version, yet a single message goes out.
TEST_F(GroupInboundTest, sync_request_is_answered_with_the_remembered_version_and_dropped)
{
    const Group g(u"g_sync"_s, u"Club"_s, { id(u"a"_s), id(u"b"_s), m_me.id }, { id(u"a"_s) }, 4, id(u"a"_s));
    const Json v4 = metaMessage(g, u"rename"_s, member(u"a"_s));
    knownGroup(g);
    // Storing the group does not keep its signed metadata; the answer needs the version handed to
    // remember(), with its signature.
    test::await(m_metadata->remember(u"g_sync"_s, 4, v4["grp_meta"], qstr(v4["sig"].get<std::string>())));
    receive(id(u"b"_s), Json { { "grp", grp(u"g_sync"_s, 2) }, { "ctl", { { "op", "grp_sync" } } } });
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].payload["grp_meta"], v4["grp_meta"]);
    EXPECT_TRUE(stored(u"g_sync"_s).isEmpty());
}

TEST_F(GroupInboundTest, member_behind_is_sent_the_remembered_version_once_and_its_texts_are_kept)
{
    const Group g(u"g_behind"_s, u"Club"_s, { id(u"a"_s), id(u"b"_s), m_me.id }, { id(u"a"_s) }, 5, id(u"a"_s));
    const Json v5 = metaMessage(g, u"rename"_s, member(u"a"_s));
    knownGroup(g);
    test::await(m_metadata->remember(u"g_behind"_s, 5, v5["grp_meta"], qstr(v5["sig"].get<std::string>())));
    // Both texts are two epochs behind, 3 against 5. The first triggers the send, the second finds
    // it already done, and neither is held back.
    for (const char* wire : { "b1", "b2" })
        receive(id(u"b"_s), Json { { "grp", grp(u"g_behind"_s, 3) }, { "mid", wire }, { "text", wire } });
    ASSERT_EQ(m_sent.size(), 1u) << "once per run, not once per message";
    EXPECT_EQ(m_sent[0].to, QStringList { id(u"b"_s) });
    EXPECT_EQ(m_sent[0].payload["grp_meta"], v5["grp_meta"]);
    EXPECT_EQ(storedTexts(u"g_behind"_s), (QStringList { u"b1"_s, u"b2"_s }));
}

TEST_F(GroupInboundTest, refused_metadata_still_lets_the_content_through)
{
    // The group is copied by value here, so g keeps the state from before the message and can be
    // compared with what is stored afterwards.
    const Group g = team(u"g_refused"_s, 2).group().value();
    Group renamed = g;
    renamed.setEpoch(3);
    renamed.setName(u"Taken over"_s);
    // b signs with its own key, so the signature is good and the refusal comes from b not being an
    // admin.
    Json payload = metaMessage(renamed, u"rename"_s, member(u"b"_s));
    payload["mid"] = "r1";
    payload["text"] = "still here";
    receive(id(u"b"_s), payload);
    EXPECT_EQ(*storedGroup(u"g_refused"_s), g);
    EXPECT_EQ(storedTexts(u"g_refused"_s), QStringList { u"still here"_s });
    EXPECT_EQ(
        logged(u"group"_s, u"adopt_reject"), std::vector<std::string> { R"({"why":"unauthorized","op":"rename"})" });
    // The payload is at epoch 3 and the group stays at 2, so without this rule b would look ahead
    // and be asked for its version.
    EXPECT_TRUE(m_sent.empty()) << "a message with metadata runs no epoch exchange";
}

} // namespace
} // namespace velkani
