// The trusted contacts and held pieces pages over a quick-started account
// at the local relay with registered peers: the card for too few people,
// the count line and its thresholds, the sixth tick ignored, the hand-out
// with its notices and rows turning "held", the take-back after the
// question with its line in each chat; and a piece held for someone else,
// its sheet and its deletion without a question.

#include "app/crypto/identity/shamir.h"
#include "app/screens/security/trusted_contacts_screen.h"
#include "app/state/backup/backup_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The helpers reach both sides of the page: the controller is looked up inside the loaded window,
// so it can be used only after `load`, while chats and labels are read straight from the app
// state. Tests can therefore compare what the page shows with what the state holds.
class TrustedContactsScreenTest : public AccountControlTest {
protected:
    TrustedContactsController* controller() const { return m_window->findChild<TrustedContactsController*>(); }
    // `n` registered peers, each in a one-to-one chat "c-<k>" named "Peer <k>".
    QStringList peers(int n)
    {
        // The order is kept: accounts[0] belongs to chat "c-1", accounts[2] to "c-3". The tests
        // rely on this offset of one when they go from an account to its chat.
        QStringList accounts;
        for (int k = 1; k <= n; ++k) {
            const RelayPeer peer = registerPeerAt(RelayApi(relay().mainUrl()));
            state().conversations().append(
                Conversation(Contact(u"c-%1"_s.arg(k), u"Peer %1"_s.arg(k), u"peer%1"_s.arg(k), false, peer.id), {}));
            accounts.append(peer.id);
        }
        // The conversations were appended directly to the list, so an update that changes no value
        // follows, to run the state's own update step after the change.
        state().update([](AppStateValues&) {});
        return accounts;
    }
    // Gives an empty string both for a chat that is not loaded and for one without messages, so a
    // check that a line is absent also passes when the chat itself is missing.
    QString lastLine(const QString& contactId)
    {
        const Conversation* chat = state().loadedConversation(contactId);
        return chat && !chat->messages().isEmpty() ? chat->messages().last().text() : QString();
    }
    // Dereferences the conversation without a check, so chat "c-<k>" must still be in the state
    // when this is called.
    QString label(int k) { return state().contacts().contactDisplay(*state().loadedConversation(u"c-%1"_s.arg(k))); }
    // The same tap ticks and unticks a row, so a second call for an account takes it out of the
    // choice.
    void tick(const QString& account) { tap(u"trusted.candidate."_s + account); }
};

TEST_F(TrustedContactsScreenTest, fewer_than_three_people_get_the_card_and_no_picker)
{
    ready();
    peers(2);
    // A third conversation that is a group with an empty account. It brings the chat list to
    // three, yet the page must still count two people and show the card.
    state().conversations().append(Conversation(Contact(u"g:crew"_s, u"Crew"_s, QString()), {}));
    state().update([](AppStateValues&) {});
    load(u"TrustedContactsScreen {}"_s, true);
    EXPECT_TRUE(shown(u"trusted.too-few"_s));
    EXPECT_FALSE(shown(u"trusted.hand-out"_s));
    EXPECT_EQ(controller()->candidates().size(), 2) << "the group holds no piece";
}

TEST_F(TrustedContactsScreenTest, thresholds_follow_the_count_and_a_hand_out_then_a_take_back_reach_each_chat)
{
    AppState& s = ready();
    // Six peers are one more than a choice can hold, which leaves accounts[5] as the row whose
    // tick must be refused.
    const QStringList accounts = peers(6);
    load(u"TrustedContactsScreen {}"_s, true);
    EXPECT_EQ(controller()->countLine(), u"0 chosen \u2014 pick 3 more"_s);
    for (int k = 0; k < 6; ++k)
        tick(accounts[k]);
    EXPECT_EQ(controller()->countLine(), u"Any 3 of these 5 can bring you back"_s) << "the sixth tick counts";
    EXPECT_FALSE(shown(u"trusted.candidate."_s + accounts[5])
                     ->findChild<QQuickItem*>(u"trusted.tick"_s)
                     ->property("checked")
                     .toBool());
    // Unticks the fourth peer. The choice goes from five to four and still needs 3 pieces;
    // unticking the fifth leaves three people and lowers the need to 2. Peers 1 to 3 remain, in
    // chats "c-1" to "c-3".
    tick(accounts[3]);
    EXPECT_EQ(controller()->countLine(), u"Any 3 of these 4 can bring you back"_s);
    tick(accounts[4]);
    EXPECT_EQ(controller()->countLine(), u"Any 2 of these 3 can bring you back"_s);
    saveScreenShots(m_window.get(), u"trusted-contacts-chosen"_s);

    tap(u"trusted.hand-out"_s);
    VELKANI_WAIT_EQ(s.backup().shares().holders().size(), 3u);
    EXPECT_EQ(s.backup().shares().threshold(), 2);
    // The holders can be in the state while the action is still running, so the notice and the
    // emptied choice are read only once the controller is no longer busy.
    VELKANI_WAIT_TRUE(!controller()->busy());
    EXPECT_EQ(noticeText(),
        u"Pieces sent. Each person is told in your chat with them; a tick shows when their phone has it."_s);
    EXPECT_EQ(controller()->holdersLabel(), u"Holding a piece \u00b7 any 2 of 3 bring you back"_s);
    EXPECT_EQ(controller()->countLine(), u"0 chosen \u2014 pick 3 more"_s) << "the choice is emptied";
    // Pieces are numbered from 1 in the order of the peers, so chat "c-2" must read "piece 2 of
    // 3".
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(lastLine(u"c-%1"_s.arg(k)).startsWith(u"You asked %1 to hold piece %2 of 3"_s.arg(label(k)).arg(k)))
            << lastLine(u"c-%1"_s.arg(k)).toStdString();
    EXPECT_EQ(
        controller()->holders().at(0).toMap().value(u"label"_s), u"Piece 1 \u00b7 sent, waiting for their phone"_s);

    // The first holder's phone acknowledges its piece: its row turns held.
    await(s.backup().shares().apply(accounts[0], u"c-1"_s, Json { { "op", "rshare_ack" }, { "i", 1 } }));
    // Piece index 1 in the acknowledgement matches row 0 of the holders, since pieces count from 1
    // and rows from 0.
    EXPECT_EQ(controller()->holders().at(0).toMap().value(u"label"_s), u"Piece 1 \u00b7 held"_s);
    saveScreenShots(m_window.get(), u"trusted-contacts-holders"_s);

    tap(u"trusted.take-back"_s);
    VELKANI_WAIT_TRUE(shown(u"dialog-confirm"_s));
    EXPECT_TRUE(textShown(u"Take all pieces back?"_s));
    tap(u"dialog-confirm"_s);
    // Waits for the stored list rather than the one in memory, so the take-back has also been
    // saved. An emptied list is stored as "[]", not removed.
    VELKANI_WAIT_EQ(stored(u"velkani.share_holders"_s), u"[]"_s);
    EXPECT_TRUE(s.backup().shares().holders().empty());
    EXPECT_TRUE(s.backup().shares().untold().empty());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(lastLine(u"c-%1"_s.arg(k)), u"You took back your recovery key piece from %1."_s.arg(label(k)));
}

TEST_F(TrustedContactsScreenTest, take_backs_without_a_connection_keep_their_holders_until_it_returns)
{
    AppState& s = ready();
    const QStringList accounts = peers(3);
    // No value back means the hand-out succeeded. The pieces are set up through the state, without
    // the picker, because only the take-back is under test here.
    ASSERT_EQ(await(s.backup().shares().setupTrustedContacts({ u"c-1"_s, u"c-2"_s, u"c-3"_s }, 2)), std::nullopt);
    load(u"TrustedContactsScreen {}"_s, true);

    LocalRelay::get().live->closeSockets();
    // The take-back must start after the state has noticed the lost connection; otherwise it could
    // still try to tell the holders over the old channel.
    VELKANI_WAIT_TRUE(!s.channelLive());
    tap(u"trusted.take-back"_s);
    VELKANI_WAIT_TRUE(shown(u"dialog-confirm"_s));
    tap(u"dialog-confirm"_s);
    // Taking back empties the holders even offline. The three records move to the untold list,
    // which keeps who still has to hear of it.
    VELKANI_WAIT_TRUE(s.backup().shares().holders().empty());
    EXPECT_EQ(s.backup().shares().untold().size(), 3u) << "nobody could be told";
    // Rows count from 0, so "trusted.untold.2" is the third and last one, and row 0 shows piece 1.
    VELKANI_WAIT_TRUE(shown(u"trusted.untold.2"_s));
    EXPECT_EQ(
        shown(u"trusted.untold.0"_s)->property("subtitle").toString(), u"Piece 1 \u00b7 taken back, not yet told"_s);
    // The line appears in a chat only once that holder is told, so it must not be there yet.
    EXPECT_FALSE(lastLine(u"c-1"_s).startsWith(u"You took back"_s));
    saveScreenShots(m_window.get(), u"trusted-contacts-untold"_s);

    // The next join tells them, with the line in each chat.
    advance(std::chrono::seconds(2));
    VELKANI_WAIT_TRUE(s.channelLive());
    VELKANI_WAIT_TRUE(s.backup().shares().untold().empty());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(lastLine(u"c-%1"_s.arg(k)), u"You took back your recovery key piece from %1."_s.arg(label(k)));
    EXPECT_EQ(stored(u"velkani.share_holders"_s), u"[]"_s);
    Q_UNUSED(accounts);
}

TEST_F(TrustedContactsScreenTest, a_holder_whose_chat_is_gone_is_sent_nothing_and_stays_untold)
{
    AppState& s = ready();
    const QStringList accounts = peers(3);
    ASSERT_EQ(await(s.backup().shares().setupTrustedContacts({ u"c-1"_s, u"c-2"_s, u"c-3"_s }, 2)), std::nullopt);
    settle();
    // Counted after the hand-out has settled, so the piece already sent to the third peer is part
    // of the baseline and only a new message would change the number.
    const size_t queued = undelivered(accounts[2]);
    // Only the local chat goes; the third peer is still registered and still recorded as a holder.
    s.conversations().removeIf([](const Conversation& chat) { return chat.contact().id() == u"c-3"_s; });
    s.update([](AppStateValues&) {});

    await(s.backup().shares().removeTrustedContacts());
    settle();
    EXPECT_EQ(undelivered(accounts[2]), queued);
    EXPECT_TRUE(s.backup().shares().holders().empty());
    // The two holders with a chat were told and left the list. The third stays under its account,
    // since there is no chat to send through.
    ASSERT_EQ(s.backup().shares().untold().size(), 1u);
    EXPECT_EQ(s.backup().shares().untold().front().acc, accounts[2]);
    EXPECT_EQ(lastLine(u"c-2"_s), u"You took back your recovery key piece from %1."_s.arg(label(2)));
}

TEST_F(TrustedContactsScreenTest, a_held_piece_shows_as_someones_and_its_delete_asks_nothing)
{
    AppState& s = ready();
    const QStringList accounts = peers(1);
    load(u"HeldSharesScreen {}"_s, true);
    EXPECT_TRUE(shown(u"held.empty"_s));

    // Piece 2's bytes start with its index.
    const RecoveryShare piece { u"AbCdEfGhIj"_s, 2, 3, 2, QByteArray(1, '\x02') + QByteArray(16, '\x5a') };
    // The piece's own fields plus an "op" make the message a holder receives. It is handed to
    // `apply` as if it came from the first peer in "c-1", so no second device is needed.
    Json ctl = piece.toJson();
    ctl["op"] = "rshare";
    await(s.backup().shares().apply(accounts[0], u"c-1"_s, ctl));
    ASSERT_EQ(s.backup().shares().heldShares().size(), 1u);
    VELKANI_WAIT_TRUE(shown(u"held.piece.0"_s));
    EXPECT_EQ(
        shown(u"held.piece.0"_s)->property("subtitle").toString(), u"Piece 2 of 3 \u00b7 any 2 bring them back"_s);

    // A record not in the list deletes nothing and stores the list as it was.
    const std::optional<QString> before = stored(u"velkani.held_shares"_s);
    // A copy that differs only in its sender. Its piece is otherwise the same, so the deletion has
    // to take the sender into account to leave the real record alone.
    HeldShare stranger = s.backup().shares().heldShares().front();
    stranger.from = u"someone-else"_s;
    await(s.backup().shares().deleteHeldShare(stranger));
    EXPECT_EQ(s.backup().shares().heldShares().size(), 1u);
    EXPECT_EQ(stored(u"velkani.held_shares"_s), before);

    tap(u"held.piece.0"_s);
    VELKANI_WAIT_TRUE(shown(u"held.sheet"_s));
    // The QR code and the copied text carry the same encoding of the piece, so either one can be
    // handed back.
    EXPECT_EQ(shown(u"held.qr"_s)->property("data").toString(), piece.encode());
    EXPECT_TRUE(textShown(u"Piece 2 for "_s + label(1)));
    saveScreenShots(m_window.get(), u"held-piece"_s);
    tap(u"held.copy"_s);
    VELKANI_WAIT_EQ(QGuiApplication::clipboard()->text(), piece.encode());
    EXPECT_EQ(noticeText(), u"Piece copied"_s);

    tap(u"held.piece.0"_s);
    VELKANI_WAIT_TRUE(shown(u"held.delete"_s));
    tap(u"held.delete"_s);
    VELKANI_WAIT_TRUE(s.backup().shares().heldShares().empty());
    // Checked once the list is already empty: the deletion went through with no confirmation
    // tapped.
    EXPECT_FALSE(shown(u"dialog-confirm"_s));
    VELKANI_WAIT_TRUE(shown(u"held.empty"_s));
    EXPECT_EQ(stored(u"velkani.held_shares"_s), u"[]"_s);
}

} // namespace
} // namespace velkani::test
