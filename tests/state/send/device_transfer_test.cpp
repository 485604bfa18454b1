// The archive transfer's signals between this account's devices over the
// local relay: what goes to the other device and under which session, which
// received session ids are taken, and which received signals reach the
// transfer engine.
#include "app/state/calls/calls_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kOtherDevice = u"dev-second"_s;

class DeviceTransferTest : public SendRoadTest {
protected:
    DeviceTransfer& transfer() { return state().calls().transfer(); }
    // The "xf" maps sealed for this account, in order.
    std::vector<Json> signalsSent() const
    {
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
    QString archive(qsizetype bytes)
    {
        const QString path = m_files.filePath(u"archive.velkani"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
        return path;
    }

    QTemporaryDir m_files;
};

TEST_F(DeviceTransferTest, the_senders_offer_goes_to_the_chosen_device_under_the_new_session)
{
    addOwnDevice();
    const std::optional<QString> sid = transfer().prepareSend(kOtherDevice, archive(70'000));
    ASSERT_TRUE(sid.has_value());
    EXPECT_TRUE(DeviceTransfer::saneSid(*sid)) << sid->toStdString();
    ASSERT_NE(transfer().engine(), nullptr);
    EXPECT_EQ(transfer().engine()->phase(), TransferPhase::waiting);
    EXPECT_EQ(transfer().engine()->totalBytes(), 70'000);
    EXPECT_FALSE(transfer().prepareSend(kOtherDevice, archive(10)).has_value()) << "one transfer at a time";

    auto sending = transfer()._xfBeginSend();
    // Candidates may be sealed before the offer; every signal carries the session.
    VELKANI_WAIT_TRUE(sentWith("offer") == 1);
    for (const Json& signal : signalsSent())
        EXPECT_EQ(signal["sid"], sid->toStdString());
    const auto queued = [this] { return relay().queue->pending(me(), kOtherDevice); };
    VELKANI_WAIT_TRUE(!queued().empty());
    for (const relay::QueuedItem& item : queued())
        EXPECT_EQ(item.device, kOtherDevice);

    await(transfer().engine()->cancel());
    VELKANI_WAIT_TRUE(sending.isReady());
    VELKANI_WAIT_TRUE(sentWith("cancel") == 1);
    EXPECT_EQ(signalsSent().back()["sid"], sid->toStdString());
}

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
            transfer().engine()->reset();
        }
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(DeviceTransfer::saneSid(DeviceTransfer::_newSid()));
}

TEST_F(DeviceTransferTest, only_engine_signals_of_the_current_session_from_its_device_reach_the_engine)
{
    const QString sid = u"Session-0001"_s;
    ASSERT_TRUE(transfer().prepareReceive(kOtherDevice, sid, 0));
    auto receiving = transfer()._xfReceive();
    const Json cancel { { "op", "cancel" }, { "sid", sid.toStdString() } };
    Json otherSession = cancel;
    otherSession["sid"] = "Session-0002";
    settle();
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
    ASSERT_EQ(in.size(), 4u);
    EXPECT_EQ(Json::parse(in[0])["mine"], false);
    EXPECT_EQ(Json::parse(in[3])["mine"], true);
}

} // namespace
} // namespace velkani::test
