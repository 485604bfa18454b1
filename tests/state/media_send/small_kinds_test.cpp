// Voice notes, stickers, expressions and contact cards on the send road
// against the local relay: what is stored, what the session layer is given
// to seal for the peer, the group and the own devices, what reaches each
// device of a peer with two, the recording's fate, and the card labels and
// face cards restored at start.
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media_send/media_limits.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The same reference in both its forms: kWave is what the tests hand to the sender, kWaveWire is
// what they expect under "mm" in a payload. The two have to be changed together.
const MmRef kWave { u"party"_s, u"wave_2"_s, u"ada"_s };
const Json kWaveWire { { "p", "party" }, { "t", "wave_2" }, { "i", "ada" } };

// The fixture supplies the state, the chats, the local relay and the record of what was sealed;
// this class adds recordings on disk and readers for stored statuses and logged kinds. A send is
// followed through three places: the loaded chat, the store, and the payloads sealed under the
// message's wire id.
class SmallKindsTest : public SendRoadTest {
protected:
    // A recording of `size` bytes in the test's folder.
    QString recording(const QString& name, qsizetype size)
    {
        const QString path = m_recordings.filePath(name);
        QByteArray bytes(size, '\0');
        // 31 and 251 share no factor, so the bytes run through 251 different values before they
        // repeat (0, 31, 62 ... 248, then 28). A shifted or shortened copy therefore shows up in a
        // comparison, which it would not with a constant fill.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(i * 31 % 251);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    MessageStatus storedStatus(const QString& chatId, const QString& messageId)
    {
        // Reads the store, not the loaded chat. A message that is missing throws, so that it
        // cannot pass for one with some default status.
        for (const Message& message : storedIn(chatId)) {
            if (message.id() == messageId)
                return message.status();
        }
        throw std::logic_error("no such stored message");
    }
    // The "kind" of each "send" line of the category.
    std::vector<std::string> sentKinds(const QString& cat)
    {
        // A line without a "kind" still adds an empty string, so an unexpected send lengthens the
        // list and fails the comparison instead of being passed over.
        std::vector<std::string> out;
        for (const std::string& line : logged(cat, u"send"))
            out.push_back(Json::parse(line).value("kind", std::string()));
        return out;
    }
    // A group of the other two in which the user is no longer a member.
    Conversation& leftGroup()
    {
        const Group group(u"g2"_s, u"Old"_s, { m_peer.id, m_other.id }, { m_peer.id }, 1, m_peer.id);
        // The chat is looked up again after the append, so the caller gets the conversation held
        // by the state and not the temporary built here.
        state().conversations().append(Conversation(Contact(u"g:g2"_s, u"Old"_s, QString()), {}, 0, true, group));
        return chat(u"g:g2"_s);
    }

    // A folder apart from the file store, deleted with the fixture. Whether a recording still
    // exists is thus not confused with its sealed copy in the store.
    QTemporaryDir m_recordings;
};

// The chat has a timer and no-save is armed beforehand, so the zero lifetime and zero permissions
// are real exceptions and not just the defaults of a plain chat.
TEST_F(SmallKindsTest, an_expression_goes_as_its_reference_without_permissions_or_lifetime_and_turns_sent)
{
    state().send().armNoSave();
    const ReplyRef reply { u"lunch?"_s, u"w7-peer"_s };
    EXPECT_TRUE(await(state().mediaSend().sendExpression(chat(kTimedChat), kWave, reply)));
    const Message sent = last(kTimedChat);
    EXPECT_EQ(sent.mediaKind(), MediaKind::expression);
    EXPECT_EQ(sent.text(), kWave.encode());
    EXPECT_EQ(sent.perms(), 0);
    EXPECT_EQ(sent.expiresAt(), 0) << "the chat's timer does not apply";
    EXPECT_TRUE(state().noSaveArmed()) << "the armed no-save waits for the next text or photo";

    const std::vector<Json> sealed = sealedWith(*sent.wireId());
    ASSERT_EQ(sealed.size(), 1u);
    // The whole payload is compared as text, so an added field such as a lifetime or permissions
    // would fail here too. The reply travels as its text in "reply" and its wire id in "rw".
    const Json expected { { "mid", *sent.wireId() }, { "h", kHandle }, { "sts", sent.t() }, { "reply", "lunch?" },
        { "rw", "w7-peer" }, { "mm", kWaveWire } };
    EXPECT_EQ(sealed[0].dump(), expected.dump());
    // The loaded message and its stored row are updated separately, and possibly after the send
    // has returned, so each is waited for on its own.
    VELKANI_WAIT_EQ(last(kTimedChat).status(), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedStatus(kTimedChat, sent.id()), MessageStatus::sent);
    EXPECT_EQ(sentKinds(u"msg"_s), std::vector<std::string> { "mm" });
}

TEST_F(SmallKindsTest, my_own_face_goes_only_once_i_have_a_face_card_and_the_peer_then_gets_the_card)
{
    // An item of "self" refers to the user's own face. Without a face card the send answers false
    // before anything is placed, stored or sealed, which the next three checks confirm one by one.
    const MmRef self { u"party"_s, u"wave_2"_s, u"self"_s };
    EXPECT_FALSE(await(state().mediaSend().sendExpression(chat(kPeerChat), self)));
    EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    EXPECT_TRUE(m_sealed.empty());

    // Nothing but the card changes between the two attempts, so it alone turns the refusal into a
    // send. The payload still says "self"; the face itself travels separately.
    await(state().ownAccount().setMyFaceCard(QByteArray("my face")));
    EXPECT_TRUE(await(state().mediaSend().sendExpression(chat(kPeerChat), self)));
    const Message sent = last(kPeerChat);
    EXPECT_EQ(sent.mediaKind(), MediaKind::expression);
    const std::vector<Json> sealed = sealedWith(*sent.wireId());
    ASSERT_EQ(sealed.size(), 1u);
    EXPECT_EQ(sealed[0]["mm"], (Json { { "p", "party" }, { "t", "wave_2" }, { "i", "self" } }));
    // The peer joins the face card's audience and is sent the card once.
    VELKANI_WAIT_EQ(logged(u"mm"_s, u"face_sent").size(), 1u);
    EXPECT_EQ(Json::parse(logged(u"mm"_s, u"face_sent").front())["to"], m_peer.id.left(6).toStdString())
        << "logged with the id shortened";
}

// The message text holds the encoded card, while the payload carries account and label as separate
// fields under "cshare". The second half sends the same card to the user's own notes, where there
// is no peer to seal for.
TEST_F(SmallKindsTest, a_contact_card_carries_cshare_and_in_my_notes_is_sent_at_once_without_a_payload)
{
    await(state().mediaSend().sendContactShare(chat(kPeerChat), u"acc-robin-1"_s, u"Robin"_s));
    const Message card = last(kPeerChat);
    EXPECT_EQ(card.mediaKind(), MediaKind::contact);
    EXPECT_EQ(card.text(), AppState::encodeContactCard(u"acc-robin-1"_s, u"Robin"_s));
    const std::vector<Json> sealed = sealedWith(*card.wireId());
    ASSERT_EQ(sealed.size(), 1u);
    const Json expected { { "mid", *card.wireId() }, { "h", kHandle }, { "sts", card.t() },
        { "cshare", { { "acc", "acc-robin-1" }, { "label", "Robin" } } } };
    EXPECT_EQ(sealed[0].dump(), expected.dump());
    VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    EXPECT_EQ(sentKinds(u"msg"_s), std::vector<std::string> { "cshare" });

    // Taken after the peer's card has been sealed, so the comparison at the end counts just what
    // the note would add.
    const size_t sealedBefore = m_sealed.size();
    await(state().mediaSend().sendContactShare(chat(Contact::kSavedSelfId), u"acc-robin-1"_s, u"Robin"_s));
    const Message note = last(Contact::kSavedSelfId);
    EXPECT_EQ(note.mediaKind(), MediaKind::contact);
    // Checked without a wait: no relay answer is needed, so the loaded note is already sent when
    // the call returns. Its stored row is still waited for.
    EXPECT_EQ(note.status(), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedStatus(Contact::kSavedSelfId, note.id()), MessageStatus::sent);
    EXPECT_EQ(m_sealed.size(), sealedBefore);
}

TEST_F(SmallKindsTest, group_kinds_reach_every_other_member_and_my_devices_without_my_handle)
{
    // The copies checked below go to another device of the user's, so one must exist before the
    // first send.
    addOwnDevice();
    const Json grp { { "id", "g1" }, { "e", 3 } };
    EXPECT_TRUE(await(state().mediaSend().sendExpression(chat(kGroupChat), kWave)));
    const Message expression = last(kGroupChat);
    await(state().mediaSend().sendContactShare(chat(kGroupChat), u"acc-robin-1"_s, u"Robin"_s));
    const Message card = last(kGroupChat);

    // Holds a reference, not a copy. The expression and card it points to are locals of this test
    // and outlive the array.
    struct Sent {
        const Message& message;
        const char* key;
        Json value;
    };
    const Sent sent[] = { { expression, "mm", kWaveWire },
        { card, "cshare", Json { { "acc", "acc-robin-1" }, { "label", "Robin" } } } };
    // An assertion that stops the test, because the loop indexes the copies by position. It also
    // fixes their order: the expression's copy first, then the card's.
    ASSERT_EQ(ownCopies().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Message& message = sent[i].message;
        SCOPED_TRACE(sent[i].key);
        // Members get the sender's handle in "h". The copy for the user's own devices below has
        // none; it is wrapped in "ss" and has an empty "to", since "grp" already names the chat.
        const Json toMembers { { "grp", grp }, { "mid", *message.wireId() }, { "h", kHandle }, { "sts", message.t() },
            { sent[i].key, sent[i].value } };
        const std::vector<Json> sealed = sealedWith(*message.wireId());
        ASSERT_EQ(sealed.size(), 2u) << "one per other member";
        for (const Json& payload : sealed)
            EXPECT_EQ(payload.dump(), toMembers.dump());
        const Json copy { { "ss",
            { { "to", "" }, { "grp", grp }, { "mid", *message.wireId() }, { "sts", message.t() },
                { sent[i].key, sent[i].value } } } };
        EXPECT_EQ(ownCopies()[i].dump(), copy.dump());
        VELKANI_WAIT_EQ(storedStatus(kGroupChat, message.id()), MessageStatus::sent);
    }
    EXPECT_EQ(sentKinds(u"group"_s), (std::vector<std::string> { "mm", "cshare" }));
}

// Being out of the group stops the sending, not the storing. The expression reports this by
// answering false; the contact card has no result to check, so its stored status is the evidence.
TEST_F(SmallKindsTest, a_group_i_left_keeps_the_expression_stored_as_sending_and_sends_nothing)
{
    Conversation& left = leftGroup();
    EXPECT_FALSE(await(state().mediaSend().sendExpression(left, kWave)));
    await(state().mediaSend().sendContactShare(chat(u"g:g2"_s), u"acc-robin-1"_s, u"Robin"_s));
    const QList<Message> stored = storedIn(u"g:g2"_s);
    // Without the exact count the loop over the statuses would also pass on an empty list.
    ASSERT_EQ(stored.size(), 2);
    for (const Message& message : stored)
        EXPECT_EQ(message.status(), MessageStatus::sending);
    EXPECT_TRUE(m_sealed.empty());
}

TEST_F(SmallKindsTest, an_expression_and_a_contact_card_reach_both_devices_of_a_two_device_peer)
{
    const QString devices[] = { u"dev-kim-a"_s, u"dev-kim-b"_s };
    for (const QString& device : devices)
        addPeerDevice(m_other, device);
    // The peer's bundles are fetched before the first send, so both devices are known by the time
    // the expression is sealed.
    ASSERT_TRUE(await(state().sessionLayer().devices.ensureBundles(m_other.id)));

    EXPECT_TRUE(await(state().mediaSend().sendExpression(chat(kTimedChat), kWave)));
    const Message expression = last(kTimedChat);
    await(state().mediaSend().sendContactShare(chat(kTimedChat), u"acc-robin-1"_s, u"Robin"_s));
    const Message card = last(kTimedChat);
    VELKANI_WAIT_EQ(storedStatus(kTimedChat, expression.id()), MessageStatus::sent);
    VELKANI_WAIT_EQ(storedStatus(kTimedChat, card.id()), MessageStatus::sent);
    // Each payload is sealed once per device (the preview key the peer
    // gets beside them goes the same way).
    EXPECT_EQ(sealedWith(*expression.wireId()).size(), 2u);
    EXPECT_EQ(sealedWith(*card.wireId()).size(), 2u);
    // Everything sealed for this account is counted and halved, since each payload is sealed for
    // two devices. Expression and card alone make 4 seals, or 2 per device; one further payload
    // for both makes 6, or 3 per device. The relay queue of each device must then hold exactly
    // that many.
    const size_t perDevice = std::count_if(m_sealed.begin(), m_sealed.end(), [this](const Sealed& sealed) {
        return sealed.to == m_other.id;
    }) / 2;
    for (const QString& device : devices) {
        SCOPED_TRACE(device.toStdString());
        VELKANI_WAIT_EQ(LocalRelay::get().queue->pending(m_other.id, device).size(), perDevice);
    }
    for (const Json& item : relayItems(m_other.id))
        EXPECT_TRUE(item.contains("dev")) << "no copy for the account alone";
}

TEST_F(SmallKindsTest, a_voice_note_lives_by_the_chat_timer_and_its_recording_is_gone_once_sealed)
{
    const QString path = recording(u"note.m4a"_s, 4000);
    // Read before the send, because the recording is deleted by it and could not be compared
    // afterwards.
    const QByteArray plain = fileBytes(path);
    // The expiry is compared exactly, which works because the test clock does not move between
    // this reading and the send.
    const qint64 sentAt = m_clock.nowMs();
    await(state().mediaSend().sendVoice(chat(kTimedChat), path));
    EXPECT_FALSE(QFile::exists(path));

    const Message note = last(kTimedChat);
    EXPECT_EQ(note.mediaKind(), MediaKind::voice);
    EXPECT_EQ(note.text(), QString());
    EXPECT_EQ(note.contentType(), u"audio/mp4"_s);
    EXPECT_EQ(note.mediaName(), u"voice.m4a"_s);
    EXPECT_EQ(note.mediaSize(), 4000);
    // The timer is in seconds and message times are in milliseconds: a timer of 60 would add
    // 60000. The payload's "ttl" further down stays in seconds.
    EXPECT_EQ(note.expiresAt(), sentAt + kTimerSec * 1000);
    ASSERT_TRUE(note.mediaPath() && note.mediaKey());
    EXPECT_TRUE(note.mediaPath()->endsWith(u"/local_"_s + *note.wireId() + u".m4a.enc"_s))
        << note.mediaPath()->toStdString();
    // Opening the sealed copy and finding the recording's bytes shows that deleting the plain file
    // lost nothing.
    EXPECT_EQ(await(VelkaniStorage::instance().readSealed(*note.mediaPath(), note.mediaKey())), plain);
    ASSERT_TRUE(note.blobId());
    ASSERT_EQ(storedIn(kTimedChat).size(), 1);
    // The blob id has to reach the stored row as well as the loaded message, or it would be lost
    // at the next start.
    EXPECT_EQ(storedIn(kTimedChat)[0].blobId(), note.blobId());

    const std::vector<Json> sealed = sealedWith(*note.wireId());
    ASSERT_EQ(sealed.size(), 1u);
    // The peer gets the same key that opens the local copy, together with the blob id. The size is
    // that of the plain recording, 4000 bytes, without what sealing adds.
    const Json media { { "kind", "voice" }, { "ttl", kTimerSec }, { "blobId", *note.blobId() },
        { "key", *note.mediaKey() }, { "contentType", "audio/mp4" }, { "name", "voice.m4a" }, { "size", 4000 } };
    EXPECT_EQ(sealed[0]["media"].dump(), media.dump());
    VELKANI_WAIT_EQ(storedStatus(kTimedChat, note.id()), MessageStatus::sent);
    const std::vector<std::string> uploads = logged(u"media"_s, u"upload_ok");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(Json::parse(uploads[0])["bytes"], 4000);
}

TEST_F(SmallKindsTest, a_voice_note_over_the_limit_is_refused_and_its_recording_kept)
{
    constexpr qint64 kLimit = 5 * 1024 * 1024;
    // The state keeps 65536 bytes of the relay's limit back: 5308416 announced leaves 5242880 for
    // media, exactly 5 MiB. The assertion after it makes sure the rest of the test runs against
    // that figure.
    state().relay()._adoptMediaLimit(kLimit + 65536);
    ASSERT_EQ(state().relayMediaLimit(), kLimit);
    // One byte over is the smallest size that must be refused, so a comparison that is off by one
    // would be noticed.
    const QString path = recording(u"long.m4a"_s, kLimit + 1);
    await(state().mediaSend().sendVoice(chat(kPeerChat), path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(chat(kPeerChat).messages().isEmpty());
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    // 5242881 bytes divided by 1048576 round to 5.0, so at this edge the notice names the same
    // figure for the note and for the limit.
    const QString size = QString::number(double(kLimit + 1) / 1048576.0, 'f', 1);
    EXPECT_EQ(state().takeSendNotice(), u"This voice note is "_s + size + u"MB — the limit is 5.0MB."_s);
}

TEST_F(SmallKindsTest, without_a_relay_channel_the_kinds_stay_sending_and_a_recording_without_a_file_store_stays)
{
    await(state().shutdown());
    ASSERT_EQ(state().relay().channel(), nullptr);
    // Having no channel is not a refusal: the expression is placed and answers true, unlike in a
    // group the user has left, where the answer is false.
    EXPECT_TRUE(await(state().mediaSend().sendExpression(chat(kPeerChat), kWave)));
    await(state().mediaSend().sendContactShare(chat(kPeerChat), u"acc-robin-1"_s, u"Robin"_s));
    const QList<Message> shown = chat(kPeerChat).messages();
    ASSERT_EQ(shown.size(), 2);
    for (const Message& message : shown)
        EXPECT_EQ(message.status(), MessageStatus::sending);
    EXPECT_TRUE(m_sealed.empty());

    // The shut-down state has no file store to seal into.
    ASSERT_FALSE(VelkaniStorage::instance().root());
    // A voice note must be sealed into the file store before it can become a message. With no
    // store the recording is the sole copy, so it stays on disk, no third message appears, and the
    // failure is logged.
    const QString path = recording(u"offline.m4a"_s, 100);
    await(state().mediaSend().sendVoice(chat(kPeerChat), path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(chat(kPeerChat).messages().size(), 2);
    EXPECT_EQ(count(u"error"_s, u"voice_not_kept"), 1u);
}

TEST_F(SmallKindsTest, a_sticker_is_webp_of_its_own_kind_and_leaves_the_armed_no_save_for_the_next_photo)
{
    state().send().armNoSave();
    // The length is given because the header contains zero bytes: 4 for RIFF, 4 zeros, 4 for WEBP
    // and 4 for the chunk name make 16. Without it the array would end after RIFF.
    await(state().mediaSend().sendSticker(chat(kPeerChat), QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), u"wave.webp"_s));
    const Message sticker = last(kPeerChat);
    EXPECT_EQ(sticker.mediaKind(), MediaKind::sticker);
    EXPECT_EQ(sticker.contentType(), u"image/webp"_s);
    EXPECT_EQ(sticker.perms(), 0);
    EXPECT_TRUE(state().noSaveArmed());

    // The photo takes up what the sticker left: it gets all three denials, and the arming is used
    // up by it.
    await(state().mediaSend().sendImage(chat(kPeerChat), QByteArray(64, 'j'), u"image/jpeg"_s, u"photo.jpg"_s));
    EXPECT_EQ(last(kPeerChat).perms(), kDenySave | kDenyForward | kDenyCopy);
    EXPECT_FALSE(state().noSaveArmed());
}

TEST_F(SmallKindsTest, card_labels_and_peer_face_cards_come_back_from_what_was_stored)
{
    const QString facePath = m_recordings.filePath(u"face_kim.enc"_s);
    // The stored values are put in place after the restart and before loadSettings, so what is
    // checked below can only have come from loading them.
    restart();
    put(u"velkani.peer_handles"_s,
        qstr(Json {
            { "acc-pat-0001", "pat" }, { "acc-fan-0001", "velkani_fan" }, { "acc-quiet-01", "" }, { "acc12", "short" } }
                 .dump()));
    // No file is written at this path. The face card counts as present from the stored map of
    // account to path alone.
    put(u"velkani.peer_face_cards"_s, qstr(Json { { m_other.id.toStdString(), facePath.toStdString() } }.dump()));
    // Only dataReady is waited for, not the end of the load. The returned object is kept in a
    // local so that it outlives the checks.
    auto loading = state().loadSettings();
    VELKANI_WAIT_TRUE(state().values().dataReady);

    EXPECT_TRUE(state().inbound().peerPictures().hasFaceCard(m_other.id));
    struct Row {
        const char* name;
        std::optional<QString> account;
        QString label;
    };
    // A usable handle wins, even for a short account id. A reserved or empty one falls back to the
    // first six characters of the id, as acc-fan-0001 gives acc-fa. A 5-character id is too short
    // for that and gives "Contact", as does no id. The contact's own nickname and handle never
    // appear.
    const Row rows[] = {
        { "an announced handle", u"acc-pat-0001"_s, u"pat"_s },
        { "a reserved handle", u"acc-fan-0001"_s, u"acc-fa"_s },
        { "an empty handle", u"acc-quiet-01"_s, u"acc-qu"_s },
        { "no handle at all", u"acc-none-001"_s, u"acc-no"_s },
        { "a 5-character id", u"acc12"_s, u"short"_s },
        { "a 5-character id without handle", u"acc34"_s, u"Contact"_s },
        { "no account id", std::nullopt, u"Contact"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(state().mediaSend().contactCardLabel(Contact(u"c9"_s, u"Nick"_s, u"nick"_s, false, row.account)),
            row.label);
    }
}

} // namespace
} // namespace velkani::test
