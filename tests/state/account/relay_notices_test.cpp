// The local relay's security notices as the app reads them: rising numeric
// ids, the kinds and details account control knows, and one
// "security:notice" frame on the account's live socket per new notice.

#include "app/net/relay/relay_exception.h"
#include "app/state/account/own_devices.h"
#include "tests/state/account_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QWebSocket>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Each test gets a signed-up account with a registered device and an open live socket. Calls go to
// the relay through `api()`, and the frames they cause collect in `m_frames`, to be compared with
// the notices the relay lists.
class RelayNoticesTest : public test::AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        startRelay();
        m_credentials = signUp();
        // Account control's callbacks do nothing here; these tests need only the device record and
        // its id.
        m_devices = std::make_unique<OwnDevices>(m_store, hooks(),
            DeviceHooks { [] { return false; }, [](const QString&) {}, [] { return QList<Conversation>(); },
                [](const QString&) { return false; }, [](Conversation, Json) -> QCoro::Task<> { co_return; } });
        // Must come before `ownDeviceToken()` is used, which reads the stored token and throws if
        // there is none.
        test::await(m_devices->ensureDeviceRecord());
        // Connected before the socket opens, so that not even the first frame can be missed.
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
            [this](const QString& text) { m_frames.push_back(Json::parse(text.toStdString())); });
        m_socket.open(
            QUrl(u"ws://127.0.0.1:"_s + QString::number(m_port) + u"/socket/websocket?token="_s + m_credentials.token));
        // If the connection fails, the fatal check in SetUp keeps the test body from running.
        ASSERT_TRUE(test::waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }));
    }

    QString ownDeviceToken() { return stored(u"velkani.device_token"_s).value(); }

    Credentials m_credentials;
    std::unique_ptr<OwnDevices> m_devices;
    QWebSocket m_socket;
    std::vector<Json> m_frames;
};

TEST_F(RelayNoticesTest, notices_have_rising_ids_the_app_kinds_and_one_live_frame_each)
{
    // The steps in turn: adding the tablet gives "device_added", the first verifier "pin_set", the
    // second "pin_changed", and the loss report "lost_reported". The refused change in between
    // leaves no notice, which is why four are expected. This account's own first device is not
    // announced either.
    const auto [otherId, otherToken] = addOtherDevice(u"Tablet"_s);
    test::await(api().putPin(m_credentials.token, ownDeviceToken(), u"verifier-1"_s));
    test::await(api().putPin(m_credentials.token, ownDeviceToken(), u"verifier-2"_s));
    EXPECT_THROW(test::await(api().putPin(m_credentials.token, otherToken, u"verifier-3"_s)), RelayDeviceTooNew);
    test::await(api().reportOtherDevicesLost(
        m_credentials.token, *m_devices->deviceId(), ownDeviceToken(), [](QString, std::optional<QDateTime>) {},
        std::nullopt));

    const SecurityNotices answer = test::await(api().securityNotices(m_credentials.token, ownDeviceToken()));
    ASSERT_EQ(answer.notices.size(), 4u);
    const char* kinds[] = { "device_added", "pin_set", "pin_changed", "lost_reported" };
    for (size_t i = 0; i < answer.notices.size(); ++i) {
        const Json& notice = answer.notices[i];
        SCOPED_TRACE(kinds[i]);
        // Ids start at 1 and rise by one, and they are numbers, not text.
        EXPECT_EQ(notice["id"], Json(qint64(i + 1)));
        EXPECT_EQ(notice["kind"], kinds[i]);
        EXPECT_TRUE(QDateTime::fromString(qstr(notice["at"].get<std::string>()), Qt::ISODateWithMs).isValid());
        EXPECT_TRUE(notice["detail"].is_object());
    }
    EXPECT_EQ(answer.notices[0]["detail"], (Json { { "device_id", otherId.toStdString() }, { "label", "Tablet" } }));
    const Json& lost = answer.notices[3]["detail"];
    EXPECT_EQ(lost["lane"], "fast");
    EXPECT_EQ(lost["from"], "device");
    EXPECT_TRUE(lost.contains("erase_at"));

    // Frames come over the socket independently of the answers to the calls, so they may still be
    // on their way.
    ASSERT_TRUE(test::waitUntil([this] { return m_frames.size() == 4; }));
    for (size_t i = 0; i < m_frames.size(); ++i) {
        // A frame is an array; the topic, the event and the payload sit at positions 2, 3 and 4.
        // The payload must equal the listed notice in full.
        EXPECT_EQ(m_frames[i][2], "queue:" + m_credentials.accountId.toStdString());
        EXPECT_EQ(m_frames[i][3], "security:notice");
        EXPECT_EQ(m_frames[i][4], answer.notices[i]);
    }
}

TEST_F(RelayNoticesTest, a_device_that_joined_recently_stays_too_new_when_it_registers_again)
{
    test::await(api().putPin(m_credentials.token, ownDeviceToken(), u"verifier-1"_s));
    // The same seed is used for both registrations, so the relay sees one device coming back and
    // not a second one.
    const QByteArray seed(32, 'k');
    addOtherDevice(u"Other PC"_s, seed);
    m_clock.advance(std::chrono::hours(1));
    // Every run registers its record again.
    const auto [otherId, otherToken] = addOtherDevice(u"Other PC"_s, seed);
    // 1 + 69 makes 70 hours since the first registration, with 2 of the 72 left. Had the second
    // registration restarted the wait, 3 hours would remain.
    m_clock.advance(std::chrono::hours(69));
    // Caught by hand because the remaining time is read from the exception; `FAIL` covers the case
    // that nothing is thrown.
    try {
        test::await(api().putPin(m_credentials.token, otherToken, u"verifier-2"_s));
        FAIL() << "a new device changed the PIN";
    } catch (const RelayDeviceTooNew& tooNew) {
        EXPECT_EQ(tooNew.settlesIn, 2 * 3600);
    }
    // Now exactly 72 hours have passed, so this also checks that the limit itself already counts
    // as settled.
    m_clock.advance(std::chrono::hours(2));
    EXPECT_NO_THROW(test::await(api().putPin(m_credentials.token, otherToken, u"verifier-2"_s)));
}

} // namespace
} // namespace velkani
