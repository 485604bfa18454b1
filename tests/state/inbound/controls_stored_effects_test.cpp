// Controls on one-to-one messages that are only in the database, the
// deleted-ahead list with its expiry and cap, the unread withdrawal with
// the summary notification, keep-originals and the delivered receipt, over
// the real message database and the manual clock.

#include "app/crypto/media/media_v2_key.h"
#include "app/state/common/stored_control_texts.h"
#include "tests/state/controls_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

using test::incoming;
using test::kAna;
using test::kBo;
using test::kChat;
using test::own;

constexpr qint64 kUntil = 1792670000000;

class StoredEffectsTest : public test::ControlsTest {
protected:
    void apply(const Json& ctl, const QString& from = kAna)
    {
        await(m_effects->applyControlToDb(kChat, from, ctl, u"w1"_s));
    }
};

struct DbCase {
    const char* name;
    // The stored target: Ana's (or the user's own) message with this text.
    bool mine;
    QString text;
    Json ctl;
    // The body afterwards; none when the row is gone.
    std::optional<QString> body;
    bool edited = false;
    std::optional<QString> reaction = std::nullopt;
    bool deleted = false;
};

TEST_F(StoredEffectsTest, controls_on_a_stored_row_change_only_what_the_partner_may_change)
{
    const QString live = u"52.100000,4.300000,live,"_s + QString::number(kUntil);
    const QString page = u"see https://example.org/a"_s;
    const std::vector<DbCase> cases {
        { "partner_unsends_own_message", false, u"hi"_s, { { "op", "unsend" } }, std::nullopt },
        { "stone_unsend_keeps_a_deleted_row", false, u"hi"_s, { { "op", "unsend" }, { "mode", "stone" } }, u""_s, false,
            std::nullopt, true },
        { "unsend_of_my_message_is_refused", true, u"mine"_s, { { "op", "unsend" } }, u"mine"_s },
        { "partner_edits", false, u"hi"_s, { { "op", "edit" }, { "text", "hello" } }, u"hello"_s, true },
        { "blank_edit_changes_nothing", false, u"hi"_s, { { "op", "edit" }, { "text", "  " } }, u"hi"_s },
        { "edit_of_my_message_is_refused", true, u"mine"_s, { { "op", "edit" }, { "text", "x" } }, u"mine"_s },
        { "reaction_lands_on_my_message", true, u"mine"_s, { { "op", "react" }, { "emoji", "👍" } }, u"mine"_s, false,
            u"👍"_s },
        { "locup_moves_a_live_share", false, live, { { "op", "locup" }, { "lat", 1.5 }, { "lon", -2.25 } },
            u"1.500000,-2.250000,live,"_s + QString::number(kUntil) },
        { "locup_without_longitude_changes_nothing", false, live, { { "op", "locup" }, { "lat", 1.5 } }, live },
        { "locend_ends_a_live_share", false, live, { { "op", "locend" } }, u"52.100000,4.300000,live,1"_s },
        { "locend_on_a_plain_location_changes_nothing", false, u"52.1,4.3"_s, { { "op", "locend" } }, u"52.1,4.3"_s },
        { "locup_of_my_share_is_refused", true, live, { { "op", "locup" }, { "lat", 1.0 }, { "lon", 1.0 } }, live },
        { "unknown_op_changes_nothing", false, page, { { "op", "spin" } }, page },
    };
    for (const DbCase& c : cases) {
        SCOPED_TRACE(c.name);
        await(m_messages.clearMessages(kChat));
        put(kChat, c.mine ? own(u"m1"_s, u"w1"_s, c.text, 100) : incoming(u"m1"_s, u"w1"_s, c.text, kAna, 100));
        apply(c.ctl);
        const auto after = stored(kChat, u"w1"_s);
        ASSERT_EQ(after.has_value(), c.body.has_value());
        if (!after)
            continue;
        EXPECT_EQ(after->text(), *c.body);
        EXPECT_EQ(after->edited(), c.edited);
        EXPECT_EQ(after->reaction(), c.reaction);
        EXPECT_EQ(after->deleted(), c.deleted);
    }
    EXPECT_EQ(count(u"msg"_s, u"ctl_db_miss"), 1u);
}

TEST_F(StoredEffectsTest, a_control_from_someone_else_than_the_sender_of_the_row_is_refused)
{
    put(kChat, incoming(u"m1"_s, u"w1"_s, u"hi"_s, kAna, 100));
    apply({ { "op", "unsend" } }, kBo);
    apply({ { "op", "edit" }, { "text", "forged" } }, kBo);
    ASSERT_TRUE(stored(kChat, u"w1"_s));
    EXPECT_EQ(stored(kChat, u"w1"_s)->text(), u"hi"_s);
    EXPECT_TRUE(logged(u"msg"_s, u"ctl_db_apply").empty());
}

TEST_F(StoredEffectsTest, a_late_card_attaches_only_to_the_partners_row_whose_first_link_it_names)
{
    const Json card { { "u", "https://example.org/a" }, { "h", "example.org" }, { "t", "A page" } };
    struct Case {
        const char* name;
        bool mine;
        QString body;
        bool attached;
    };
    for (const Case& c : { Case { "matching_link", false, u"see https://example.org/a"_s, true },
             Case { "other_link", false, u"see https://example.org/b"_s, false },
             Case { "my_own_row", true, u"see https://example.org/a"_s, false } }) {
        SCOPED_TRACE(c.name);
        await(m_messages.clearMessages(kChat));
        put(kChat, c.mine ? own(u"m1"_s, u"w1"_s, c.body, 100) : incoming(u"m1"_s, u"w1"_s, c.body, kAna, 100));
        apply({ { "op", "lp" }, { "lp", card } });
        const auto after = stored(kChat, u"w1"_s);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->linkPreview().has_value(), c.attached);
        if (c.attached) {
            EXPECT_EQ(after->linkPreview()->title(), u"A page"_s);
        }
    }
}

TEST_F(StoredEffectsTest, kept_originals_refuse_changes_to_seen_messages_only)
{
    m_keepOriginals = { kAna };
    Message seen = incoming(u"m1"_s, u"w1"_s, u"seen"_s, kAna, 100);
    seen.setSeenAt(150);
    put(kChat, seen);
    put(kChat, incoming(u"m2"_s, u"w2"_s, u"unseen"_s, kAna, 200));
    apply({ { "op", "edit" }, { "text", "changed" } });
    await(m_effects->applyControlToDb(kChat, kAna, { { "op", "edit" }, { "text", "changed" } }, u"w2"_s));
    EXPECT_EQ(stored(kChat, u"w1"_s)->text(), u"seen"_s);
    EXPECT_EQ(stored(kChat, u"w2"_s)->text(), u"changed"_s);
    EXPECT_EQ(logged(u"trust"_s, u"kept_original"), (std::vector<std::string> { R"({"op":"edit"})" }));
    EXPECT_FALSE(m_effects->keepsOriginalsFrom(std::nullopt));
    EXPECT_FALSE(m_effects->keepsOriginalOf(kBo, 150));
}

TEST_F(StoredEffectsTest, an_unsend_ahead_of_its_message_drops_it_for_ten_minutes)
{
    apply({ { "op", "unsend" } });
    EXPECT_EQ(count(u"msg"_s, u"delete_ahead_noted"), 1u);
    EXPECT_FALSE(m_effects->wasDeletedAhead(kBo, u"w1"_s));
    EXPECT_FALSE(m_effects->wasDeletedAhead(kAna, std::nullopt));
    for (const auto& [after, dropped] :
        { std::pair { 0ms, true }, { 599999ms, true }, { 1ms, true }, { 1ms, false } }) {
        m_clock.advance(after);
        EXPECT_EQ(m_effects->wasDeletedAhead(kAna, u"w1"_s), dropped) << after.count();
    }
    EXPECT_EQ(m_effects->deletedAhead().size(), 0u);
}

TEST_F(StoredEffectsTest, the_257th_deleted_ahead_entry_evicts_the_oldest)
{
    for (int i = 0; i <= 256; ++i)
        m_effects->noteDeletedAhead(kAna, u"w"_s + QString::number(i));
    EXPECT_EQ(m_effects->deletedAhead().size(), 256u);
    EXPECT_FALSE(m_effects->wasDeletedAhead(kAna, u"w0"_s));
    EXPECT_TRUE(m_effects->wasDeletedAhead(kAna, u"w1"_s));
    EXPECT_TRUE(m_effects->wasDeletedAhead(kAna, u"w256"_s));
}

TEST_F(StoredEffectsTest, expired_entries_go_when_a_new_one_is_noted)
{
    m_effects->noteDeletedAhead(kAna, u"old"_s);
    m_clock.advance(600001ms);
    m_effects->noteDeletedAhead(kAna, u"new"_s);
    EXPECT_EQ(m_effects->deletedAhead().size(), 1u);
}

class UnreadTest : public StoredEffectsTest {
protected:
    // Four incoming messages, the newest three unread, and one of my own.
    void SetUp() override
    {
        StoredEffectsTest::SetUp();
        Conversation& c = chat(kChat);
        for (int i = 0; i < 4; ++i)
            put(kChat, incoming(u"m"_s + QString::number(i), u"w"_s + QString::number(i), u"x"_s, kAna, 100 + i), true);
        put(kChat, own(u"m9"_s, u"w9"_s, u"mine"_s, 200), true);
        c.setUnread(3);
    }
    std::optional<Message> loaded(const QString& id)
    {
        for (const Message& m : chat(kChat).messages())
            if (m.id() == id)
                return m;
        return std::nullopt;
    }
    int storedUnread()
    {
        for (const Conversation& c : await(m_messages.loadConversations(false)))
            if (c.contact().id() == kChat)
                return c.unread();
        return -1;
    }
};

TEST_F(UnreadTest, withdrawing_a_message_lowers_the_count_only_when_it_was_counted_unread)
{
    struct Case {
        const char* name;
        QString id;
        bool loadedMessage;
        bool rowMine;
        int unread;
        int after;
    };
    const std::vector<Case> cases {
        { "oldest_of_three_unread", u"m1"_s, true, false, 3, 2 },
        { "older_read_message", u"m0"_s, true, false, 3, 3 },
        { "my_own_message", u"m9"_s, true, false, 3, 3 },
        { "unread_range_reaches_past_the_loaded", u""_s, false, false, 5, 4 },
        { "unloaded_row_inside_the_loaded_range", u""_s, false, false, 4, 4 },
        { "unloaded_row_of_my_own", u""_s, false, true, 5, 5 },
        { "nothing_unread", u"m3"_s, true, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat(kChat).setUnread(c.unread);
        await(m_effects->retractUnread(kChat, u"wx"_s, c.loadedMessage ? loaded(c.id) : std::nullopt, c.rowMine));
        EXPECT_EQ(chat(kChat).unread(), c.after);
        if (c.after != c.unread) {
            EXPECT_EQ(storedUnread(), c.after);
        }
    }
    EXPECT_EQ(logged(u"msg"_s, u"unread_retracted"), (std::vector<std::string> { R"({"left":2})", R"({"left":4})" }));
    EXPECT_EQ(m_retracted.size(), 7);
}

TEST_F(UnreadTest, withdrawing_the_last_unread_message_cancels_the_summary_notification)
{
    chat(kChat).setUnread(2);
    await(m_effects->retractUnread(kChat, u"w3"_s, loaded(u"m3"_s)));
    EXPECT_TRUE(m_notifications->cancelled.empty());
    chat(kChat).messages().removeIf([](const Message& m) { return m.id() == u"m3"; });
    await(m_effects->retractUnread(kChat, u"w2"_s, loaded(u"m2"_s)));
    EXPECT_EQ(m_notifications->cancelled, std::vector<int> { PushService::kWakeId });
    EXPECT_EQ(m_retracted, (QStringList { u"c-ana/w3"_s, u"c-ana/w2"_s }));
    EXPECT_EQ(m_notified, 2);
}

TEST_F(UnreadTest, unsending_a_stored_unread_row_withdraws_it_and_deletes_its_sealed_file)
{
    const auto media = VelkaniStorage::instance().writeSealedBlob(u"media", u"clip.enc"_s, "sealed");
    ASSERT_TRUE(media);
    Message photo = incoming(u"m5"_s, u"w5"_s, QString(), kAna, 300);
    photo.setMediaKind(MediaKind::image);
    photo.setMediaPath(*media);
    put(kChat, photo);
    chat(kChat).setUnread(5);
    await(m_effects->applyControlToDb(kChat, kAna, { { "op", "unsend" } }, u"w5"_s));
    EXPECT_FALSE(stored(kChat, u"w5"_s));
    EXPECT_FALSE(QFile::exists(*media));
    EXPECT_EQ(chat(kChat).unread(), 4);
    EXPECT_EQ(logged(u"msg"_s, u"ctl_db_apply"), (std::vector<std::string> { R"({"op":"unsend"})" }));
}

TEST_F(StoredEffectsTest, a_delivered_receipt_is_queued_only_for_a_wire_id)
{
    m_effects->receiptOut(kAna, u"w1"_s);
    m_effects->receiptOut(kAna, u""_s);
    m_effects->receiptOut(kAna, std::nullopt);
    EXPECT_EQ(m_receipts, QStringList { u"ana-000001:delivered:w1"_s });
}

TEST_F(StoredEffectsTest, the_file_deleted_with_a_message_is_an_own_videos_sealed_copy_else_its_media_path)
{
    Message ownVideo = own(u"m1"_s, u"w1"_s, QString(), 100);
    ownVideo.setMediaKind(MediaKind::video);
    ownVideo.setBlobId(u"blob1"_s);
    ownVideo.setMediaPath(u"/picked/clip.mp4"_s);
    EXPECT_EQ(StoredControlEffects::mediaFileOf(ownVideo),
        VelkaniStorage::instance().sealedBlobPath(u"media", u"blob1.enc"_s));
    Message theirs = incoming(u"m2"_s, u"w2"_s, QString(), kAna, 100);
    theirs.setMediaKind(MediaKind::video);
    theirs.setBlobId(u"blob2"_s);
    theirs.setMediaPath(u"/sealed/blob2.enc"_s);
    EXPECT_EQ(StoredControlEffects::mediaFileOf(theirs), u"/sealed/blob2.enc"_s);
    EXPECT_EQ(StoredControlEffects::mediaFileOf(incoming(u"m3"_s, u"w3"_s, u"hi"_s, kAna, 100)), std::nullopt);
}

TEST(StoredControlTexts, live_location_until_times)
{
    const std::vector<std::pair<QString, qint64>> cases {
        { u"52.100000,4.300000,live,1792670000000"_s, 1792670000000 },
        { u"52.100000,4.300000,live,1"_s, 1 },
        { u"52.100000,4.300000"_s, 0 },
        { u"1,2,still,5"_s, 0 },
        { u"1,2,live,soon"_s, 0 },
        { u"1,2,live"_s, 0 },
        { QString(), 0 },
    };
    for (const auto& [text, until] : cases)
        EXPECT_EQ(liveUntilOf(text), until) << text.toStdString();
    EXPECT_EQ(liveLocationText(-1.5, 2.25, 7), u"-1.500000,2.250000,live,7"_s);
}

TEST(StoredControlTexts, contact_cards_decode_only_with_an_account)
{
    const std::vector<std::pair<QString, std::optional<ContactCard>>> cases {
        { uR"({"acc":"ana-000001","label":"Ana"})"_s, ContactCard { kAna, u"Ana"_s } },
        { uR"({"acc":"ana-000001"})"_s, ContactCard { kAna, QString() } },
        { uR"({"acc":""})"_s, std::nullopt },
        { uR"({"acc":5,"label":"Ana"})"_s, std::nullopt },
        { uR"(["ana-000001"])"_s, std::nullopt },
        { u"{\"acc\":"_s, std::nullopt },
    };
    for (const auto& [text, card] : cases)
        EXPECT_EQ(decodeContactCard(text), card) << text.toStdString();
}

TEST(StoredControlTexts, a_chunked_media_key_travels_as_its_map_any_other_as_text)
{
    const MediaV2Key key(
        QByteArray(32, '\x01'), QByteArray(8, '\x02'), 2, MediaV2Key::kChunkSize + 1, QByteArray(32, '\x03'));
    const Json wire = keyWire(key.encode());
    EXPECT_EQ(wire, key.wire());
    ASSERT_TRUE(MediaV2Key::fromWire(wire));
    EXPECT_EQ(MediaV2Key::fromWire(wire)->encode(), key.encode());
    EXPECT_EQ(keyWire(u"plain-key"_s), Json({ { "key", "plain-key" } }));
    EXPECT_EQ(keyWire(u"v2:broken"_s), Json({ { "key", "v2:broken" } }));
}

} // namespace
} // namespace velkani
