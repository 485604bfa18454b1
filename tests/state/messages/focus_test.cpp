// Focus collections over the real database and file store: filing into a
// Focus once, references that follow their sources, copies under keys of
// their own (opened here by OpenSSL, not the file store), the refusals,
// albums and hydrations with the store open and closed.

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/messages/messages_family.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// A v1 sealed box (nonce, ciphertext, tag) opened under its key text with
// OpenSSL's AES-256-GCM; none when the tag does not verify.
std::optional<QByteArray> openIndependently(const QByteArray& box, const QString& keyB64)
{
    const QByteArray key = QByteArray::fromBase64(keyB64.toLatin1());
    // 28 bytes is the smallest possible box: a 12-byte nonce and a 16-byte tag around no content.
    if (key.size() != 32 || box.size() < 28)
        return std::nullopt;
    // Owned by a smart pointer, so the context is freed on the failing return as well as on the
    // good one.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray tag = box.right(16);
    // For a box of 100 bytes the nonce is bytes 0 to 11, the ciphertext the 72 bytes from 12 to
    // 83, and the tag the last 16.
    const QByteArray cipher = box.mid(12, box.size() - 28);
    QByteArray plain(cipher.size(), '\0');
    int n = 0;
    int tail = 0;
    // The order matters: the tag must be set before the final step, which is where it is verified.
    // No nonce length is set because 12 bytes is the default for GCM, and the chain stops at the
    // first call that fails.
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, k, nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
               reinterpret_cast<const unsigned char*>(cipher.constData()), int(cipher.size()))
            == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &tail) == 1;
    // DecryptUpdate has already written plaintext before the tag was checked, so on failure the
    // buffer is dropped and not returned.
    if (!ok)
        return std::nullopt;
    return plain;
}

// Tests build a message with received() or sealedMedia(), put it in a chat with keep(), file it
// with file() and read the result with entries(). entries() shows the loaded Focus, storedIn() its
// rows; the two differ for references, whose text is filled in from the source.
class FocusTest : public test::SendRoadTest {
protected:
    // A message of the peer's, loaded in its chat and stored.
    Message received(const QString& wire, const QString& text, qint64 t = 1000)
    {
        // The message is only built here; keep() is what places and stores it. Its id is the wire
        // id behind "m-", so w-src1 becomes m-w-src1.
        Message m(u"m-"_s + wire, false, text, t);
        m.setWireId(wire);
        m.setSenderId(m_peer.id);
        return m;
    }

    void keep(const QString& chatId, const Message& m)
    {
        // Goes into the loaded chat and into the store, since filing and hydration may look in
        // either. A failed assertion here ends this helper, not the test that called it.
        state().placement().placeMessage(chat(chatId), m);
        ASSERT_TRUE(await(state().messageStore().insertMessage(chatId, m)));
    }

    // A photo or video of the peer's with a sealed local copy (and, for a
    // video, a sealed poster beside it under the same key).
    Message sealedMedia(const QString& wire, MediaKind kind, const QByteArray& plain)
    {
        VelkaniStorage& files = VelkaniStorage::instance();
        // The file is sealed under a key that comes back with its path. The poster is not written
        // here: the test that needs one seals it under the same key and writes it to
        // posterPathFor.
        const auto sealed = await(files.sealAndWrite(u"media"_s, wire + u".enc"_s, plain));
        Message m = received(wire, u"caption"_s);
        m.setMediaKind(kind);
        m.setMediaPath(sealed->path);
        m.setMediaKey(sealed->keyB64);
        m.setMediaName(u"clip"_s);
        m.setMediaSize(plain.size());
        m.setContentType(kind == MediaKind::video ? u"video/mp4"_s : u"image/jpeg"_s);
        return m;
    }

    // The account and the label "Pat" are the same for every call, even when the message is filed
    // from a Focus. Tests that care about the origin look at filedFromChat.
    bool file(const Message& m, const QString& focusId = kFocusChat, const QString& from = kPeerChat)
    {
        return await(state().messages().addToFocus(m, focusId, m_peer.id, from, u"Pat"_s));
    }

    QList<Message> entries(const QString& focusId = kFocusChat) { return chat(focusId).messages(); }
};

TEST_F(FocusTest, filing_the_same_message_twice_keeps_one_reference_and_answers_true_both_times)
{
    const Message source = received(u"w-src1"_s, u"read later"_s);
    keep(kPeerChat, source);

    EXPECT_TRUE(file(source));
    // A repeat is a success, not an error: the reference is already there, so the answer is true
    // and nothing is added. The single focus_add line at the end confirms it.
    EXPECT_TRUE(file(source));

    ASSERT_EQ(entries().size(), 1);
    const Message ref = entries().first();
    EXPECT_TRUE(ref.mine());
    EXPECT_EQ(ref.status(), MessageStatus::read);
    EXPECT_EQ(ref.refWire(), u"w-src1"_s);
    EXPECT_EQ(ref.filedFromChat(), kPeerChat);
    EXPECT_EQ(ref.filedFromAccount(), m_peer.id);
    EXPECT_EQ(ref.filedFromLabel(), u"Pat"_s);
    // A reference keeps the time of its source, so it sorts by when the message was written. A
    // copy, tested further down, takes the time of filing instead.
    EXPECT_EQ(ref.t(), source.t());
    EXPECT_EQ(ref.text(), u"read later"_s) << "shown content is the source's";
    const QList<Message> stored = storedIn(kFocusChat);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().text(), QString()) << "a reference stores no text of its own";
    EXPECT_EQ(stored.first().refWire(), u"w-src1"_s);
    EXPECT_EQ(logged(u"msg"_s, u"focus_add"), (std::vector<std::string> { R"({"kind":"none","ref":true})" }));
}

TEST_F(FocusTest, a_reference_filed_from_one_focus_into_another_points_at_the_first_source)
{
    const Message source = received(u"w-src2"_s, u"twice filed"_s);
    keep(kPeerChat, source);
    ASSERT_TRUE(file(source));
    const auto second = await(state().messages().createFocus(u"  "_s));
    ASSERT_TRUE(second.has_value());
    const QString secondId = second->contact().id();

    // What is filed here is the reference, not the source. The new entry takes over its wire id
    // and origin, so it names the peer's chat and not the first Focus, and does not depend on that
    // Focus keeping its entry.
    EXPECT_TRUE(file(entries().first(), secondId, kFocusChat));

    ASSERT_EQ(entries(secondId).size(), 1);
    EXPECT_EQ(entries(secondId).first().refWire(), u"w-src2"_s);
    EXPECT_EQ(entries(secondId).first().filedFromChat(), kPeerChat);
    EXPECT_EQ(entries(secondId).first().text(), u"twice filed"_s);
}

TEST_F(FocusTest, a_new_focus_heads_the_list_and_its_row_is_stored_but_a_reserved_name_makes_none)
{
    // A name of spaces is trimmed to nothing and replaced by "Focus", while " Trips " below merely
    // loses its spaces.
    const auto blank = await(state().messages().createFocus(u"   "_s));
    ASSERT_TRUE(blank.has_value());
    EXPECT_TRUE(blank->contact().id().startsWith(u"f:w"_s));
    EXPECT_EQ(blank->contact().nickname(), u"Focus"_s);
    EXPECT_EQ(blank->contact().handle(), u"Focus \u00B7 only on this device"_s);
    EXPECT_FALSE(blank->contact().accountId().has_value());
    EXPECT_EQ(state().conversations().first().contact().id(), blank->contact().id());
    const auto named = await(state().messages().createFocus(u" Trips "_s));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->contact().nickname(), u"Trips"_s);
    // The two made here and the one the fixture already has.
    EXPECT_EQ(state().messages().focusConversations().size(), 3);

    const QList<Conversation> stored = await(state().messageStore().loadConversations(false));
    const auto rowOf = [&](const QString& id) {
        return std::any_of(stored.begin(), stored.end(), [&](const Conversation& c) { return c.contact().id() == id; });
    };
    EXPECT_TRUE(rowOf(blank->contact().id()));
    EXPECT_TRUE(rowOf(named->contact().id()));

    const qsizetype before = state().conversations().size();
    // The refused name leaves the conversation list as it was, and no focus_created line is logged
    // for it, so the count stays at 2.
    EXPECT_FALSE(await(state().messages().createFocus(u"My Velkani notes"_s)).has_value());
    EXPECT_EQ(state().conversations().size(), before);
    EXPECT_EQ(count(u"msg"_s, u"focus_created"), 2u);
}

TEST_F(FocusTest, what_may_not_be_filed_answers_false_and_adds_nothing)
{
    struct Row {
        const char* name;
        std::function<void(Message&)> shape;
        bool blockedLog;
    };
    // Each row spoils one property of an otherwise ordinary text message, so a refusal can be
    // traced to that property.
    const std::vector<Row> rows {
        { "poll", [](Message& m) { m.setMediaKind(MediaKind::poll); }, false },
        { "view_once", [](Message& m) { m.setViewOnce(true); }, false },
        { "deleted", [](Message& m) { m.setDeleted(true); }, false },
        { "media_gone", [](Message& m) { m.setMediaGone(true); }, false },
        { "no_forward", [](Message& m) { m.addPerms(2); }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Message m = received(u"w-"_s + QString::fromLatin1(row.name), u"text"_s);
        row.shape(m);
        // The message is loaded and stored first, so the refusal cannot come from a source that
        // was not found.
        keep(kPeerChat, m);
        EXPECT_FALSE(file(m));
        EXPECT_TRUE(entries().isEmpty());
    }
    // Of the five refusals just the no_forward one is logged as a matter of trust, with the wire
    // id cut to six characters: w-no_forward becomes w-no_f.
    EXPECT_EQ(logged(u"trust"_s, u"focus_add_blocked"), (std::vector<std::string> { R"({"wire":"w-no_f"})" }));
    EXPECT_TRUE(storedIn(kFocusChat).isEmpty());
    EXPECT_FALSE(file(received(u"w-x"_s, u"text"_s), u"f:missing"_s)) << "an unknown Focus";
}

TEST_F(FocusTest, a_copy_holds_its_own_sealed_file_and_poster_under_a_key_of_its_own)
{
    // 15 bytes repeated 300 times make 4500. It is no real video; a copy works on the bytes and
    // does not need to understand them.
    const QByteArray video = QByteArray("not really mp4 ").repeated(300);
    const QByteArray poster = test::jpeg(16, 9);
    Message note = sealedMedia(u"w-vid"_s, MediaKind::video, video);
    const QString sourcePoster = VelkaniStorage::posterPathFor(*note.mediaPath());
    ASSERT_TRUE(test::writeFile(sourcePoster, await(MediaCrypto::sealWithKey(poster, *note.mediaKey()))));
    // A note inside a Focus has no source elsewhere: filing it on makes a copy.
    keep(kFocusChat, note);
    const auto other = await(state().messages().createFocus(u"Clips"_s));
    ASSERT_TRUE(other.has_value());
    const QString otherId = other->contact().id();
    // Moves the clock on after everything is set up, so the time of the copy can only be that of
    // the filing.
    advance(std::chrono::seconds(5));

    ASSERT_TRUE(file(note, otherId, kFocusChat));

    ASSERT_EQ(entries(otherId).size(), 1);
    const Message copy = entries(otherId).first();
    EXPECT_FALSE(copy.refWire().has_value());
    EXPECT_EQ(copy.text(), u"caption"_s);
    EXPECT_EQ(copy.t(), m_clock.nowMs());
    EXPECT_EQ(copy.mediaName(), u"clip"_s);
    EXPECT_EQ(copy.contentType(), u"video/mp4"_s);
    ASSERT_TRUE(copy.mediaPath() && copy.mediaKey());
    EXPECT_TRUE(QFileInfo(*copy.mediaPath()).fileName().startsWith(u"focus_w"_s));
    EXPECT_TRUE(copy.mediaPath()->endsWith(u".enc"_s));
    EXPECT_EQ(QFileInfo(*copy.mediaPath()).dir().dirName(), u"media"_s);
    EXPECT_NE(*copy.mediaKey(), *note.mediaKey());
    // The copy opens under its own key and, in the next check, not under the source's. Duplicating
    // the sealed file would fail both, so the content must have been opened and sealed anew. The
    // poster has to follow the video to the new key, because a message holds one key for both.
    EXPECT_EQ(openIndependently(test::fileBytes(*copy.mediaPath()), *copy.mediaKey()), video);
    EXPECT_EQ(openIndependently(test::fileBytes(*copy.mediaPath()), *note.mediaKey()), std::nullopt);
    EXPECT_EQ(
        openIndependently(test::fileBytes(VelkaniStorage::posterPathFor(*copy.mediaPath())), *copy.mediaKey()), poster);
    EXPECT_EQ(storedIn(otherId).size(), 1);
    EXPECT_EQ(logged(u"msg"_s, u"focus_add"), (std::vector<std::string> { R"({"kind":"video","ref":false})" }));
}

TEST_F(FocusTest, a_note_is_copied_by_its_trimmed_text_and_a_blank_one_is_not)
{
    Message note(u"m-note"_s, true, u"  pack the charger  "_s, 1000);
    // Has a media kind but no file, so the copy must carry the kind across without looking for
    // something to seal.
    note.setMediaKind(MediaKind::location);
    Message blank(u"m-blank"_s, true, u"   "_s, 1001);
    keep(kFocusChat, note);
    keep(kFocusChat, blank);
    const auto other = await(state().messages().createFocus(u"Trips"_s));
    ASSERT_TRUE(other.has_value());
    const QString otherId = other->contact().id();

    EXPECT_TRUE(file(note, otherId, kFocusChat));
    // Once trimmed, the text is empty and there is no media either, so nothing would be left to
    // copy.
    EXPECT_FALSE(file(blank, otherId, kFocusChat));

    ASSERT_EQ(entries(otherId).size(), 1);
    const Message copy = entries(otherId).first();
    EXPECT_FALSE(copy.refWire().has_value());
    EXPECT_EQ(copy.text(), u"pack the charger"_s);
    EXPECT_EQ(copy.mediaKind(), MediaKind::location);
    EXPECT_FALSE(copy.mediaPath().has_value());
    ASSERT_EQ(storedIn(otherId).size(), 1);
    EXPECT_EQ(storedIn(otherId).first().text(), u"pack the charger"_s) << "a copy stores its own text";
}

TEST_F(FocusTest, a_copy_whose_source_cannot_be_read_answers_false)
{
    Message note = sealedMedia(u"w-lost"_s, MediaKind::image, test::jpeg(4, 4));
    // The key is swapped after sealing: the file is still there but does not open. This tests a
    // source that cannot be read, not one that is absent.
    note.setMediaKey(u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="_s);
    keep(kFocusChat, note);
    const auto other = await(state().messages().createFocus(u"Other"_s));
    ASSERT_TRUE(other.has_value());

    EXPECT_FALSE(file(note, other->contact().id(), kFocusChat));

    EXPECT_TRUE(entries(other->contact().id()).isEmpty());
    EXPECT_EQ(count(u"error"_s, u"focus_copy_fail"), 1u);
}

TEST_F(FocusTest, a_filing_the_store_did_not_take_answers_false_and_leaves_no_copy_file)
{
    Message note = sealedMedia(u"w-nodb"_s, MediaKind::image, test::jpeg(4, 4));
    keep(kFocusChat, note);
    const Message source = received(u"w-nodb2"_s, u"text"_s);
    keep(kPeerChat, source);
    const auto other = await(state().messages().createFocus(u"Other"_s));
    ASSERT_TRUE(other.has_value());
    // Closed last, after the sources and the target Focus are stored, so the one thing left to
    // fail is the write of the filing itself.
    await(state().messageStore().close());

    // This filing makes a copy, with a sealed file that has to be gone once the row is not
    // accepted. The next one makes a reference, which has no file. Both must also stay out of the
    // loaded Focus.
    EXPECT_FALSE(file(note, other->contact().id(), kFocusChat));
    EXPECT_FALSE(file(source, other->contact().id()));

    EXPECT_TRUE(entries(other->contact().id()).isEmpty());
    const QDir media(*VelkaniStorage::instance().dirFor(u"media"));
    // Copies are named focus_ followed by an id, so this pattern finds a leftover without matching
    // the source's own file in the same folder.
    EXPECT_TRUE(media.entryList({ u"focus_*"_s }, QDir::Files).isEmpty());
    EXPECT_EQ(
        logged(u"error"_s, u"focus_add_fail"), (std::vector<std::string> { R"({"ref":false})", R"({"ref":true})" }));
}

TEST_F(FocusTest, an_album_files_its_eligible_items_under_a_new_album_id)
{
    struct Row {
        const char* name;
        QList<bool> gone;
        qint64 expectedN;
    };
    // Of three items the first row loses the middle one and keeps two, an album still; the second
    // row keeps the middle one alone, which is no longer an album.
    const std::vector<Row> rows {
        { "one_gone", { false, true, false }, 2 },
        { "one_left", { true, false, true }, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto focus = await(state().messages().createFocus(QString::fromLatin1(row.name)));
        ASSERT_TRUE(focus.has_value());
        const QString albumId = u"alb-"_s + QString::fromLatin1(row.name);
        QList<Message> members;
        for (int i = 0; i < 3; ++i) {
            Message m = received(albumId + QString::number(i), QString(), 2000 + i);
            m.setMediaKind(MediaKind::image);
            // No such file exists and the key is not a real one. References do not open their
            // source's media, so filing works all the same.
            m.setMediaPath(u"media/"_s + albumId + QString::number(i) + u".enc"_s);
            m.setMediaKey(u"k"_s);
            m.setAlbumId(albumId);
            m.setAlbumIdx(i);
            m.setAlbumN(3);
            m.setMediaGone(row.gone[i]);
            keep(kPeerChat, m);
            members.append(m);
        }

        // Filing one member files the album. In the one_left row this member is itself gone, yet
        // the call answers true because another item is still eligible.
        EXPECT_TRUE(file(members[0], focus->contact().id()));

        const QList<Message> filed = entries(focus->contact().id());
        ASSERT_EQ(filed.size(), row.expectedN);
        for (qint64 j = 0; j < filed.size(); ++j) {
            const Message& entry = filed[j];
            EXPECT_TRUE(entry.refWire().has_value());
            // A single remaining item is filed as an ordinary entry, without album id or count.
            if (row.expectedN == 1) {
                EXPECT_FALSE(entry.albumId().has_value());
                EXPECT_FALSE(entry.albumN().has_value());
            } else {
                ASSERT_TRUE(entry.albumId().has_value());
                EXPECT_NE(*entry.albumId(), albumId);
                EXPECT_EQ(entry.albumId(), filed[0].albumId());
                // Positions are numbered afresh: items 0 and 2 of the old album become 0 and 1,
                // and the count drops from 3 to 2. The new id keeps the filed group apart from the
                // album in the chat.
                EXPECT_EQ(entry.albumIdx(), j);
                EXPECT_EQ(entry.albumN(), row.expectedN);
            }
        }
        // Filing the album again adds nothing.
        EXPECT_TRUE(file(members[2], focus->contact().id()));
        EXPECT_EQ(entries(focus->contact().id()).size(), row.expectedN);
    }
}

TEST_F(FocusTest, a_source_edit_shows_at_once_and_a_deleted_source_goes_at_the_next_hydration)
{
    const Message kept = received(u"w-keep"_s, u"old words"_s, 1000);
    const Message doomed = received(u"w-doom"_s, u"short lived"_s, 1001);
    keep(kPeerChat, kept);
    keep(kPeerChat, doomed);
    ASSERT_TRUE(file(kept));
    ASSERT_TRUE(file(doomed));

    Message edited = kept;
    edited.setText(u"new words"_s);
    edited.setEdited(true);
    // The edit is handed in directly, and neither the chat nor the store has been changed. The new
    // words can therefore only come from this call, not from a fresh look at the source.
    state().messages()._focusSourceChanged(kPeerChat, edited);
    EXPECT_EQ(entries().first().text(), u"new words"_s);
    EXPECT_TRUE(entries().first().edited());

    // The deleted source is neither loaded nor stored; the kept one is only
    // stored, with a later edit the hydration finds there.
    chat(kPeerChat).messages().clear();
    await(state().messageStore().deleteMessage(kPeerChat, doomed.id()));
    await(state().messageStore().updateMessageText(kPeerChat, kept.id(), u"stored words"_s));
    await(state().messages().hydrateFocus(chat(kFocusChat)));

    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().refWire(), u"w-keep"_s);
    EXPECT_EQ(entries().first().text(), u"stored words"_s);
    // The reference to the deleted source must also leave the store, or it would come back with
    // the next load.
    const QList<Message> stored = storedIn(kFocusChat);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().refWire(), u"w-keep"_s);
    EXPECT_EQ(logged(u"msg"_s, u"focus_ref_gone"), (std::vector<std::string> { R"({"n":1})" }));
}

TEST_F(FocusTest, a_hydration_with_the_store_closed_drops_nothing)
{
    const Message source = received(u"w-closed"_s, u"still here"_s);
    keep(kPeerChat, source);
    ASSERT_TRUE(file(source));
    // Now the source is in neither place the hydration can look. A closed store cannot tell
    // "deleted" from "not readable", so the reference has to be kept, and no error is logged for
    // it.
    chat(kPeerChat).messages().clear();
    await(state().messageStore().close());

    await(state().messages()._hydrateAllFocus());

    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().refWire(), u"w-closed"_s);
    EXPECT_EQ(count(u"msg"_s, u"focus_ref_gone"), 0u);
    EXPECT_EQ(count(u"error"_s, u"focus_hydrate_fail"), 0u);
}

TEST_F(FocusTest, a_gone_source_takes_its_references_away_at_once_and_a_gone_chat_takes_all)
{
    const Message first = received(u"w-g1"_s, u"one"_s, 1000);
    const Message second = received(u"w-g2"_s, u"two"_s, 1001);
    keep(kPeerChat, first);
    keep(kPeerChat, second);
    ASSERT_TRUE(file(first));
    ASSERT_TRUE(file(second));
    // Filed as coming from another chat, where it was never placed or stored. It is there to show
    // that the removals below are limited to the peer's chat.
    ASSERT_TRUE(file(received(u"w-t1"_s, u"other chat"_s), kFocusChat, kTimedChat));

    state().messages()._focusSourceGone(kPeerChat, first);
    // The loaded Focus is checked without a wait, because the reference leaves it during the call.
    // The stored row follows later and is waited for.
    ASSERT_EQ(entries().size(), 2);
    VELKANI_WAIT_EQ(storedIn(kFocusChat).size(), 2);

    // Without a message the whole chat counts as gone, so the remaining reference from it goes,
    // and the one filed from the timed chat stays.
    state().messages()._focusSourceGone(kPeerChat);
    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().filedFromChat(), kTimedChat);
    VELKANI_WAIT_EQ(storedIn(kFocusChat).size(), 1);
}

} // namespace
} // namespace velkani
