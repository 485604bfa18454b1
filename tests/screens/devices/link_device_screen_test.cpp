// The link device screen on a fresh installation of an account at the local
// relay in-process, under the manual clock: polls every 2 s, the long-wait
// hint on the 45th poll and not the 44th, a regenerate that changes the code,
// a provision that does not open stopping the polls, and a provision sealed
// for the shown request (by an independent Python sealer, as the first
// installation would) linking this one.

#include "app/data/velkani_storage.h"
#include "app/screens/devices/link_device_screen.h"
#include "app/state/account/account_family.h"
#include "app/state/account/device_link.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class LinkDeviceScreenTest : public AccountControlTest {
protected:
    // An account signed up on the first profile; then an empty profile,
    // booted, shows the link page.
    void openOnAFreshInstallation()
    {
        AppState& s = quickStarted();
        m_phrase = stored(u"velkani.mnemonic"_s).value();
        m_accountId = s.values().accountId.value();
        stop();
        VelkaniStorage::instance().reset();
        m_backend.entries().clear();
        qputenv("XDG_DATA_HOME", m_second.path().toUtf8());
        AppScope::instance().setState(&boot());
        load(u"LinkDeviceScreen { objectName: \"page\"; property bool done: false; onLinked: done = true }"_s, true);
        ASSERT_TRUE(m_window);
        VELKANI_WAIT_TRUE(!controller()->qrText().isEmpty());
    }
    QString text(const char* name) const
    {
        return m_window->findChild<QObject*>(QString::fromUtf8(name))->property("text").toString();
    }
    bool linked() const { return m_window->findChild<QObject*>(u"page"_s)->property("done").toBool(); }
    LinkDeviceController* controller() const { return m_window->findChild<LinkDeviceController*>(); }
    DeviceLink& link() { return state().account().deviceLink(); }
    // One tick of the poll timer, and the poll it starts answered.
    void poll()
    {
        const int polls = link().linkPolls();
        advance(2s);
        VELKANI_WAIT_EQ(link().linkPolls(), polls + 1);
        settle();
    }
    void leaveProvision(const QString& qrText, const QByteArray& plain)
    {
        const Json code = Json::parse(qrText.toStdString());
        const OracleRun run = runPythonOracle(u"tests/media/oracle/media_oracle.py"_s,
            Json::array({ Json { { "op", "link_seal" }, { "to", code["pk"] }, { "request", code["rid"] },
                { "plain", plain.toBase64().toStdString() } } }));
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        relay().db->putProvision(QString::fromStdString(code["rid"].get<std::string>()),
            QString::fromStdString(run.output.at(0)["blob"].get<std::string>()));
    }

    QTemporaryDir m_second;
    QString m_phrase;
    QString m_accountId;
};

const QString kStale = u"Still waiting — make sure both phones are online and that you scanned THIS code. Tap "
                       u"Regenerate for a fresh code."_s;

TEST_F(LinkDeviceScreenTest, the_45th_poll_shows_the_hint_and_a_provision_for_the_shown_code_links)
{
    openOnAFreshInstallation();
    const QString firstQr = controller()->qrText();
    const QString firstCode = text("link.code");
    EXPECT_EQ(firstCode, link().linkCode().value());
    EXPECT_EQ(firstCode.size(), 6);
    EXPECT_TRUE(shown(u"link.qr"_s));
    EXPECT_TRUE(textShown(u"Waiting for your primary phone…"_s));
    for (int i = 1; i <= 44; ++i)
        poll();
    EXPECT_FALSE(textShown(kStale));
    EXPECT_FALSE(shown(u"link.regenerate"_s));
    EXPECT_EQ(text("link.session"), u"Session "_s + link().linkTag() + u"  ·  checked 44×"_s);
    poll();
    EXPECT_TRUE(textShown(kStale));
    EXPECT_TRUE(shown(u"link.regenerate"_s));
    saveScreenShots(m_window.get(), u"link_device_waiting_long"_s);
    // Polling goes on.
    poll();
    EXPECT_TRUE(textShown(u"waiting for the other phone to scan"_s));

    tap(u"link.regenerate"_s);
    VELKANI_WAIT_TRUE(!controller()->qrText().isEmpty() && controller()->qrText() != firstQr);
    settle();
    EXPECT_NE(text("link.code"), firstCode);
    EXPECT_FALSE(textShown(kStale));
    EXPECT_FALSE(shown(u"link.regenerate"_s));
    EXPECT_EQ(controller()->pollCount(), 0);

    leaveProvision(controller()->qrText(), m_phrase.toUtf8());
    advance(2s);
    VELKANI_WAIT_TRUE(linked());
    EXPECT_TRUE(state().onboarded());
    EXPECT_EQ(state().values().accountId, m_accountId);
    EXPECT_EQ(stored(u"velkani.is_linked"_s), u"1"_s);
}

TEST_F(LinkDeviceScreenTest, a_provision_that_does_not_open_stops_polling_until_a_regenerate)
{
    openOnAFreshInstallation();
    poll();
    const Json code = Json::parse(controller()->qrText().toStdString());
    relay().db->putProvision(QString::fromStdString(code["rid"].get<std::string>()), u"bm90IGEgbGluayBibG9i"_s);
    poll();
    EXPECT_TRUE(textShown(u"This link code didn't match — regenerate and rescan."_s));
    EXPECT_FALSE(textShown(kStale));
    EXPECT_TRUE(shown(u"link.regenerate"_s));
    const int polls = link().linkPolls();
    advance(10s);
    settle();
    EXPECT_EQ(link().linkPolls(), polls);
    tap(u"link.regenerate"_s);
    VELKANI_WAIT_TRUE(
        !controller()->qrText().isEmpty() && controller()->qrText() != QString::fromStdString(code.dump()));
    settle();
    EXPECT_TRUE(textShown(u"Waiting for your primary phone…"_s));
    poll();
    EXPECT_FALSE(state().onboarded());
}

} // namespace
} // namespace velkani::test
