// Two accounts in one installation, in the whole app in a real window on a
// virtual X display at the local relay of this process: the first signed up
// with its PIN, the app logs out of it and "Who is this?" lists it; "Add
// account" leads through the terms, the tour and the PIN gate to a second
// account's home; logged out of that too, the chooser lists both. The first
// account's row asks for its PIN: the second account's PIN is refused as
// not that account's, the first's enters, and the app starts again as the first account with its
// own app PIN. Pictures of every stage go to the folder the test prints.

#include "app/data/db/cipher_library.h"
#include "tests/e2e/windows_fixture.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kAccountChooserWindowWidth = 480;
const QString kFirstPin = u"582914"_s;
const QString kSecondPin = u"407163"_s;
constexpr char kChooser[] = "choose-account-screen";

class AccountChooserWindowsTest : public WindowsTest {
protected:
    bool showsSoon(const char* name, const QString& under = {})
    {
        return eventually([&] { return shows(peer(0), QString::fromLatin1(name), under); }, kStageWait);
    }
    bool goneSoon(const char* name)
    {
        return eventually([&] { return !shows(peer(0), QString::fromLatin1(name)); }, kStageWait);
    }
    void typePin(const QString& pin)
    {
        for (const QChar digit : pin)
            ASSERT_EQ(click(peer(0), "pin-key-" + QString(digit).toStdString()), ok());
    }
    // The labels of the chooser's rows, top to bottom.
    std::vector<std::string> chooserRows()
    {
        std::vector<std::string> rows;
        for (int i = 0; shows(peer(0), u"choose-account.row-%1"_s.arg(i)); ++i) {
            const Json texts
                = peer(0)
                      .ask(Json { { "op", "texts" }, { "name", "choose-account.row-" + std::to_string(i) } })
                      .value("texts", Json::array());
            rows.push_back(texts.empty() ? std::string() : texts.front().get<std::string>());
        }
        return rows;
    }
    void logOut()
    {
        ASSERT_EQ(peer(0).ask(Json { { "op", "appLogOut" } }), ok());
        ASSERT_TRUE(showsSoon(kChooser)) << "the chooser never showed";
        ASSERT_TRUE(goneSoon("launch.layer")) << "the launch picture never lifted";
        ASSERT_TRUE(textShown(peer(0), u"Who is this?"_s, QString::fromLatin1(kChooser)));
    }
};

TEST_F(AccountChooserWindowsTest, two_signed_out_accounts_are_listed_and_each_pin_enters_only_its_own)
{
    startDisplay(1, kAccountChooserWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    m_installations.push_back(newInstallation());
    if (!m_installations.back()->missing().isEmpty())
        VELKANI_SKIP_OR_FAIL(m_installations.back()->missing().toStdString());
    ASSERT_EQ(peer(0).start(), ready());
    const Json first = peer(0).ask(Json { { "op", "onboard" } });
    const std::string firstHandle = first.value("handle", "");
    ASSERT_FALSE(firstHandle.empty()) << first.dump();
    ASSERT_EQ(peer(0).ask(Json { { "op", "pin" }, { "pin", kFirstPin.toStdString() } }), ok());
    ASSERT_EQ(peer(0).ask(Json { { "op", "shell" }, { "tourSeen", true } }), ok());
    openApp(0);
    ASSERT_TRUE(showsSoon(kHome)) << "the first account's home never showed";
    ASSERT_TRUE(goneSoon("launch.layer"));

    ASSERT_NO_FATAL_FAILURE(logOut());
    EXPECT_EQ(chooserRows(), std::vector<std::string> { ":" + firstHandle });
    shoot("one-account");

    // A second account through the window, as a new user makes one.
    ASSERT_EQ(click(peer(0), "choose-account.add"), ok());
    ASSERT_TRUE(showsSoon("eula.accept")) << "Add account did not lead to the terms";
    ASSERT_TRUE(goneSoon("launch.layer"));
    ASSERT_EQ(click(peer(0), "eula.accept"), ok());
    ASSERT_TRUE(showsSoon("tour-overlay")) << "the tour never showed";
    for (int slide = 0; slide < 8 && !shows(peer(0), u"tour.not-now"_s); ++slide)
        ASSERT_EQ(click(peer(0), "tour.next"), ok());
    ASSERT_EQ(click(peer(0), "tour.not-now"), ok());
    ASSERT_TRUE(showsSoon("pin-setup-gate")) << "the PIN gate never showed";
    typePin(kSecondPin);
    ASSERT_TRUE(textShown(peer(0), u"Enter it again"_s, u"pin-setup-gate"_s));
    typePin(kSecondPin);
    ASSERT_TRUE(goneSoon("pin-setup-gate")) << "the PIN was not taken";
    if (showsSoon("discovery-screen")) {
        ASSERT_EQ(click(peer(0), "discovery-skip"), ok());
    }
    ASSERT_TRUE(showsSoon(kHome)) << "the second account's home never showed";
    shoot("second-home");

    ASSERT_NO_FATAL_FAILURE(logOut());
    const std::vector<std::string> rows = chooserRows();
    ASSERT_EQ(rows.size(), 2u) << testing::PrintToString(rows);
    const auto firstRow = std::ranges::find(rows, ":" + firstHandle);
    ASSERT_NE(firstRow, rows.end()) << testing::PrintToString(rows);
    shoot("two-accounts");

    // The first account's row: the other account's PIN does not open it, its own does.
    const std::string row = "choose-account.row-" + std::to_string(firstRow - rows.begin());
    ASSERT_EQ(click(peer(0), row), ok());
    if (showsSoon("sign-in.pin")) {
        ASSERT_EQ(click(peer(0), "sign-in.pin"), ok());
    }
    ASSERT_TRUE(showsSoon("pin-sheet")) << "the first account's PIN was not asked";
    shoot("pin-asked");
    typePin(kSecondPin);
    const QString notTheirs = u"That is not the PIN for :"_s + qstr(firstHandle) + u'.';
    EXPECT_TRUE(eventually([&] { return textShown(peer(0), notTheirs, u"pin-sheet"_s); }, kStageWait));
    shoot("wrong-pin");
    typePin(kFirstPin);
    ASSERT_TRUE(goneSoon(kChooser)) << "the right PIN did not enter";
    ASSERT_TRUE(showsSoon(kHome)) << "no home after the PIN";
    ASSERT_TRUE(goneSoon("launch.layer"));
    shoot("entered");
    EXPECT_EQ(
        peer(0).ask(Json { { "op", "appPinIs" }, { "pin", kFirstPin.toStdString() } }).value("matches", false), true)
        << "the app did not start again as the first account";
    EXPECT_EQ(
        peer(0).ask(Json { { "op", "appPinIs" }, { "pin", kSecondPin.toStdString() } }).value("matches", true), false);
}

} // namespace

} // namespace velkani::test
