// The archive transfer's signals between this account's devices over the
// local relay: what goes to the other device and under which session, which
// received session ids are taken, and which received signals reach the
// transfer engine; and the history transfer's pull, invites and answers.
#include "app/state/calls/calls_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include "app/data/velkani_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Runs one side of a device transfer in a real state and plays the other device by hand. Signals
// of this side are read back from the sealed payloads and from the relay's queue, while those of
// the other device are passed straight to _handleTransfer. A sender prepares a session and then
// offers. A receiver sends a pull, waits for an invite and accepts it under the invite's session.
// Tests that expect a signal to leave must first add the other device to the account. Sending runs
// in the background, so expected signals are waited for, and their absence is checked after
// settle().
const QString kOtherDevice = u"dev-second"_s;

class DeviceTransferTest : public SendRoadTest {
protected:
    DeviceTransfer& transfer() { return state().calls().transfer(); }
    // The "xf" maps sealed for this account, in order.
    std::vector<Json> signalsSent() const
    {
        // Payloads for peers and payloads without "xf" are skipped, so other traffic of the
        // account cannot disturb the counts. The list only grows during a test, which is why later
        // checks count 2 pulls and not 1.
        std::vector<Json> out;
        for (const Sealed& sealed : m_sealed) {
            if (sealed.to == *m_state->values().accountId && sealed.payload.contains("xf"))
                out.push_back(sealed.payload["xf"]);
        }
        return out;
    }
    size_t sentWith(const char* op) const
    {
        const std::vector<Json> sent = signalsSent();
        return size_t(std::count_if(sent.begin(), sent.end(), [op](const Json& s) { return s["op"] == op; }));
    }
    // The last "xf" map sealed with `op`.
    Json lastWith(const char* op) const
    {
        // Searches from the back, so a repeated op gives its newest signal. When there is none the
        // result is a null Json, which equals no expected signal and so fails the comparison.
        const std::vector<Json> sent = signalsSent();
        const auto found = std::find_if(sent.rbegin(), sent.rend(), [op](const Json& s) { return s["op"] == op; });
        return found == sent.rend() ? Json() : *found;
    }
    // The wake classes of the items the relay keeps for the other device.
    std::vector<std::string> wakesQueued() const
    {
        std::vector<std::string> wakes;
        // Reads what the relay still holds for the device, not what was sealed. A signal without a
        // wake class shows up as an empty string.
        for (const relay::QueuedItem& item :
            LocalRelay::get().queue->pending(*m_state->values().accountId, kOtherDevice))
            wakes.push_back(item.payload.value("wake", std::string()));
        return wakes;
    }
    const std::optional<Json>& pendingInvite() { return state().values().pendingTransferInvite; }
    static Json signal(const char* op, const QString& sid, Json more = Json::object())
    {
        Json map { { "op", op } };
        map.update(more);
        // The session id is set after the merge, so a "sid" among the extra members cannot replace
        // the argument.
        map["sid"] = sid.toStdString();
        return map;
    }
    QString archive(qsizetype bytes)
    {
        // Each call uses the same path and opening for writing truncates, so a later call replaces
        // the earlier archive. The file is closed, and so fully written, by the time its path
        // reaches the caller.
        const QString path = m_files.filePath(u"archive.velkani"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
        return path;
    }

    // Removed with its content when the fixture goes, so archives made by archive() need no
    // cleanup.
    QTemporaryDir m_files;
};

TEST_F(DeviceTransferTest, the_senders_offer_goes_to_the_chosen_device_under_the_new_session)
{
    addOwnDevice();
    // Preparing creates the session and an engine that waits. The offer leaves only once
    // _xfBeginSend runs.
    const std::optional<QString> sid = transfer().prepareSend(kOtherDevice, archive(70'000));
    ASSERT_TRUE(sid.has_value());
    EXPECT_TRUE(DeviceTransfer::saneSid(*sid)) << sid->toStdString();
    ASSERT_NE(transfer().engine(), nullptr);
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
    EXPECT_EQ(transfer().engine()->totalBytes(), 70'000);
    EXPECT_FALSE(transfer().prepareSend(kOtherDevice, archive(10)).has_value()) << "one transfer at a time";

    // Held and not awaited: no device answers the offer here, and the cancel below is what lets
    // the send finish. Awaiting it at this point would block the test.
    auto sending = transfer()._xfBeginSend();
    // Candidates may be sealed before the offer; every signal carries the session.
    VELKANI_WAIT_TRUE(sentWith("offer") == 1);
    for (const Json& signal : signalsSent())
        EXPECT_EQ(signal["sid"], sid->toStdString());
    const auto queued = [this] { return relay().queue->pending(me(), kOtherDevice); };
    VELKANI_WAIT_TRUE(!queued().empty());
    // Each item must name the chosen device itself, as the archive is meant for that one and not
    // for all devices of the account.
    for (const relay::QueuedItem& item : queued())
        EXPECT_EQ(item.device, kOtherDevice);

    await(transfer().engine()->cancel());
    VELKANI_WAIT_TRUE(sending.isReady());
    VELKANI_WAIT_TRUE(sentWith("cancel") == 1);
    // The cancel is the last signal and still carries the session, so the other device can tell
    // which transfer ended.
    EXPECT_EQ(signalsSent().back()["sid"], sid->toStdString());
}

// The form is exactly twelve characters from letters, digits, underscore and hyphen. The path, the
// space and the non-ASCII rows are all twelve long, so they fail on a character and not on their
// length.
TEST_F(DeviceTransferTest, a_received_session_id_is_taken_only_in_the_senders_form)
{
    const struct {
        const char* name;
        QString sid;
        bool taken;
    } rows[] = {
        { "twelve of the alphabet", u"aZ09_-aZ09_-"_s, true },
        { "a path", u"../../etc/pw"_s, false },
        { "eleven", u"abcdefghijk"_s, false },
        { "thirteen", u"abcdefghijklm"_s, false },
        { "a space", u"abcdef ghijk"_s, false },
        { "a letter outside ASCII", u"abcdefghijk\u00e9"_s, false },
        { "empty", QString(), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(transfer().prepareReceive(kOtherDevice, row.sid, 5), row.taken);
        if (row.taken) {
            EXPECT_EQ(transfer().sid(), row.sid);
            EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
            // Frees the engine. Otherwise a later row could be refused because a transfer is
            // already prepared, and its form would not be tested.
            transfer().engine()->reset();
        }
    }
    // Ids this device makes must pass the check the receiving device applies to them.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(DeviceTransfer::saneSid(DeviceTransfer::_newSid()));
}

// Three signals are each wrong in one way: another session, another device, or an op that is not
// for the engine. The fourth is right in all three and ends the transfer.
TEST_F(DeviceTransferTest, only_engine_signals_of_the_current_session_from_its_device_reach_the_engine)
{
    const QString sid = u"Session-0001"_s;
    ASSERT_TRUE(transfer().prepareReceive(kOtherDevice, sid, 0));
    // Held while the signals are delivered, since the receive finishes only when the matching
    // cancel arrives.
    auto receiving = transfer()._xfReceive();
    const Json cancel { { "op", "cancel" }, { "sid", sid.toStdString() } };
    Json otherSession = cancel;
    otherSession["sid"] = "Session-0002";
    settle();
    // Taken as a baseline after things have settled. Comparing with it later shows that the wrong
    // signals had no effect, without fixing which phase a listening engine is in.
    const TransferPhase listening = transfer().engine()->phase();
    EXPECT_NE(listening, TransferPhase::failed);
    transfer()._handleTransfer(otherSession, kOtherDevice);
    transfer()._handleTransfer(cancel, u"dev-third"_s);
    transfer()._handleTransfer(Json { { "op", "invite" }, { "sid", sid.toStdString() } }, kOtherDevice);
    settle();
    EXPECT_EQ(transfer().engine()->phase(), listening);
    transfer()._handleTransfer(cancel, kOtherDevice);
    VELKANI_WAIT_TRUE(receiving.isReady());
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::failed);
    EXPECT_EQ(transfer().engine()->error(), u"the other phone cancelled"_s);
    const auto in = logged(u"backup"_s, u"xf_in");
    // Ignored signals are logged too, so there are four lines. The "mine" member tells them apart:
    // false for the other session, true for the cancel that matched.
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(Json::parse(in[0])["mine"], false);
    EXPECT_EQ(Json::parse(in[3])["mine"], true);
}

// Because this device asked first, the answering invite is accepted at once and no sheet is shown.
// The transfer then moves from the pull's session to the one the invite names.
TEST_F(DeviceTransferTest, get_my_chats_pulls_with_wake_msg_and_takes_the_invite_that_answers_it_under_its_session)
{
    addOwnDevice();
    transfer().startHistoryReceive(kOtherDevice);
    const QString pullSid = transfer().sid();
    EXPECT_TRUE(transfer().awaitingInvite());
    ASSERT_NE(transfer().engine(), nullptr);
    EXPECT_FALSE(transfer().engine()->sending());
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
    VELKANI_WAIT_TRUE(sentWith("pull") == 1);
    EXPECT_EQ(lastWith("pull"), signal("pull", pullSid, Json { { "label", "Linux PC" } }));
    // The pull wakes the other device like a message, since a person there has to act on it. The
    // accept further down goes out with "none".
    VELKANI_WAIT_TRUE(wakesQueued() == std::vector<std::string> { "msg" });
    EXPECT_EQ(count(u"backup"_s, u"xf_pull"), 1u);

    // The invite that answers the pull, under the sender's own session.
    const QString inviteSid = u"Invite-00001"_s;
    // The size is a fraction on purpose: a number that is not whole must not stop the invite from
    // being taken.
    transfer()._handleTransfer(
        signal("invite", inviteSid, Json { { "bytes", 4096.7 }, { "label", "Phone" } }), kOtherDevice);
    EXPECT_EQ(pendingInvite(), std::nullopt) << "taken without a sheet";
    EXPECT_EQ(transfer().sid(), inviteSid);
    EXPECT_FALSE(transfer().awaitingInvite());
    VELKANI_WAIT_TRUE(sentWith("accept") == 1);
    EXPECT_EQ(lastWith("accept"), signal("accept", inviteSid));
    // The two items are the pull and the accept, so the last one is the accept.
    VELKANI_WAIT_TRUE(wakesQueued().size() == 2);
    EXPECT_EQ(wakesQueued().back(), "none");

    // "Send my chats" while this transfer connects does nothing.
    VELKANI_WAIT_TRUE(transfer().engine()->phase() == TransferPhase::connecting);
    // The connect phase was awaited first, so these calls meet a transfer that is under way. The
    // session, the phase and the signal counts must all stay as they were.
    await(transfer().startHistorySend(kOtherDevice));
    EXPECT_EQ(transfer().sid(), inviteSid);
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::connecting);
    EXPECT_EQ(sentWith("invite"), 0u);
    transfer().startHistoryReceive(kOtherDevice);
    EXPECT_EQ(transfer().sid(), inviteSid) << "one transfer at a time";
    // Gives a second pull time to appear, as the count would otherwise hold simply because nothing
    // had been sent yet.
    settle();
    EXPECT_EQ(sentWith("pull"), 1u);
    // A cancelled transfer counts as failed and no longer blocks a new one, which the next pull
    // relies on.
    await(transfer().cancelTransfer());
    EXPECT_EQ(transfer().engine()->error(), u"cancelled"_s);

    // After the failed one, "Get my chats" pulls again under a new session.
    transfer().startHistoryReceive(kOtherDevice);
    const QString againSid = transfer().sid();
    EXPECT_NE(againSid, pullSid);
    EXPECT_EQ(againSid.size(), DeviceTransfer::kSidLength);
    EXPECT_TRUE(DeviceTransfer::saneSid(againSid));
    VELKANI_WAIT_TRUE(sentWith("pull") == 2);
    EXPECT_EQ(lastWith("pull"), signal("pull", againSid, Json { { "label", "Linux PC" } }));
    // The queue also holds earlier signals, so the wait is for its last item to be the new pull.
    VELKANI_WAIT_TRUE(!wakesQueued().empty() && wakesQueued().back() == "msg");
}

TEST_F(DeviceTransferTest, invites_and_pulls_wait_for_the_user_and_only_sane_session_ids_are_taken)
{
    // The pending map is what the user is asked about. An invite becomes kind "send" and a pull
    // kind "pull", a missing label becomes "your other device", and a pull's 99 bytes become 0.
    const struct {
        const char* name;
        Json signal;
        std::optional<Json> pending;
    } rows[] = {
        { "an invite", signal("invite", u"Invite-00001"_s, Json { { "bytes", 70000 }, { "label", "Phone" } }),
            Json { { "sid", "Invite-00001" }, { "dev", kOtherDevice.toStdString() }, { "bytes", 70000 },
                { "label", "Phone" }, { "kind", "send" } } },
        { "an invite without label or size", signal("invite", u"Invite-00002"_s),
            Json { { "sid", "Invite-00002" }, { "dev", kOtherDevice.toStdString() }, { "bytes", 0 },
                { "label", "your other device" }, { "kind", "send" } } },
        { "a pull, whose size is always 0", signal("pull", u"Pulled-00003"_s, Json { { "bytes", 99 } }),
            Json { { "sid", "Pulled-00003" }, { "dev", kOtherDevice.toStdString() }, { "bytes", 0 },
                { "label", "your other device" }, { "kind", "pull" } } },
        { "a path for a session id", signal("invite", u"../x"_s), std::nullopt },
        { "thirteen characters", signal("invite", u"abcdefghijklm"_s), std::nullopt },
        { "no session id", Json { { "op", "invite" } }, std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's invite; a rejected row would otherwise still find one and look
        // accepted.
        state().update([](AppStateValues& values) { values.pendingTransferInvite.reset(); });
        transfer()._handleTransfer(row.signal, kOtherDevice);
        EXPECT_EQ(pendingInvite(), row.pending);
        EXPECT_EQ(transfer().engine(), nullptr) << "nothing starts before the user answers";
    }
    // A second invite replaces the first; one without a sending device is dropped.
    transfer()._handleTransfer(rows[0].signal, kOtherDevice);
    // Only one invite is pending at a time and the newest wins, so the first is gone without an
    // answer.
    transfer()._handleTransfer(rows[1].signal, kOtherDevice);
    EXPECT_EQ(pendingInvite(), rows[1].pending);
    // Without a sending device there is nobody to answer, so the second invite stays in place.
    transfer()._handleTransfer(rows[0].signal, std::nullopt);
    EXPECT_EQ(pendingInvite(), rows[1].pending);
    const QDir temporary(VelkaniStorage::instance().dirFor(u"tmp").value_or(QString()));
    EXPECT_EQ(temporary.entryList(QDir::Files), QStringList()) << "no file named from another device's id";
}

// Each of the first four answers has one thing wrong, either the session or the device. An accept
// must not start the send and a reject must not end it unless both match.
TEST_F(DeviceTransferTest, answers_under_an_old_session_or_from_another_device_change_nothing_and_a_reject_declines)
{
    addOwnDevice();
    const std::optional<QString> sid = transfer().prepareSend(kOtherDevice, archive(1000));
    ASSERT_TRUE(sid.has_value());
    const QString old = u"OldSession01"_s;
    transfer()._handleTransfer(signal("accept", old), kOtherDevice);
    transfer()._handleTransfer(signal("reject", old), kOtherDevice);
    transfer()._handleTransfer(signal("accept", *sid), u"dev-third"_s);
    transfer()._handleTransfer(signal("reject", *sid), u"dev-third"_s);
    // An accept taken by mistake would send its offer a little later, so the checks wait for
    // things to settle.
    settle();
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
    EXPECT_EQ(sentWith("offer"), 0u) << "no send began";
    // Session and device both match now, and the engine fails within the call, so no wait is
    // needed.
    transfer()._handleTransfer(signal("reject", *sid), kOtherDevice);
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::failed);
    EXPECT_EQ(transfer().engine()->error(), u"your other phone declined"_s);
}

// Two sessions exist at once here: the one of this device's own pull and the one of the pull it
// received. The reject must carry the received one and leave its own pull waiting.
TEST_F(DeviceTransferTest, rejecting_answers_under_the_invites_session_and_keeps_the_current_one)
{
    addOwnDevice();
    transfer().startHistoryReceive(kOtherDevice);
    const QString mine = transfer().sid();
    // A pull is not the answer to this device's own pull: it waits for the user.
    transfer()._handleTransfer(signal("pull", u"Pulled-00001"_s), kOtherDevice);
    ASSERT_TRUE(pendingInvite().has_value());
    // The app's invite sheet closed without a choice.
    state().rejectTransferInvite();
    EXPECT_EQ(pendingInvite(), std::nullopt);
    VELKANI_WAIT_TRUE(sentWith("reject") == 1);
    EXPECT_EQ(lastWith("reject"), signal("reject", u"Pulled-00001"_s));
    // Had the reject touched the current transfer, the invite that answers this device's pull
    // could no longer be matched to it.
    EXPECT_EQ(transfer().sid(), mine);
    EXPECT_TRUE(transfer().awaitingInvite());
}

// Accepting a pull turns this device into the sender. It writes the archive, opens a session of
// its own and answers with an invite, then waits for the other device to accept.
TEST_F(DeviceTransferTest, accepting_a_pull_writes_the_archive_invites_with_its_size_and_a_cancel_deletes_it)
{
    addOwnDevice();
    transfer()._handleTransfer(signal("pull", u"Pulled-00001"_s, Json { { "label", "Phone" } }), kOtherDevice);
    await(transfer().acceptTransferInvite());
    EXPECT_EQ(pendingInvite(), std::nullopt);
    ASSERT_NE(transfer().engine(), nullptr);
    EXPECT_TRUE(transfer().engine()->sending());
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
    EXPECT_NE(transfer().sid(), u"Pulled-00001"_s) << "the sender makes its own session";
    const QDir temporary(VelkaniStorage::instance().dirFor(u"tmp").value());
    const QStringList archives = temporary.entryList({ u"*.velkani"_s }, QDir::Files);
    ASSERT_EQ(archives.size(), 1) << archives.join(u' ').toStdString();
    // Read from the file on disk, so the engine's total and the size in the invite are both
    // checked against the real archive.
    const qint64 size = QFileInfo(temporary.filePath(archives[0])).size();
    EXPECT_GT(size, 0);
    EXPECT_EQ(transfer().engine()->totalBytes(), size);
    VELKANI_WAIT_TRUE(sentWith("invite") == 1);
    EXPECT_EQ(
        lastWith("invite"), signal("invite", transfer().sid(), Json { { "bytes", size }, { "label", "Linux PC" } }));
    // The invite is the only item queued, and it wakes the other device as the pull does in the
    // opposite direction.
    VELKANI_WAIT_TRUE(wakesQueued() == std::vector<std::string> { "msg" });

    await(transfer().cancelTransfer());
    // The file is already gone when the cancel returns, so no copy of the chats stays behind in
    // the temporary directory.
    EXPECT_EQ(temporary.entryList({ u"*.velkani"_s }, QDir::Files), QStringList());
    VELKANI_WAIT_TRUE(sentWith("cancel") == 1);
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::failed);
}

TEST_F(DeviceTransferTest, no_signal_goes_to_a_device_off_the_accounts_list)
{
    // Unlike in the tests above, no device was added to the account, so the pull is neither sealed
    // nor queued.
    transfer().startHistoryReceive(u"dev-gone"_s);
    settle();
    EXPECT_EQ(sentWith("pull"), 0u);
    EXPECT_TRUE(relay().queue->pending(me(), u"dev-gone"_s).empty());
}

} // namespace
} // namespace velkani::test
