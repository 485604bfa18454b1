// Findability and presence between two installations in real windows on
// the local relay: A's number is findable (made so through the state, as a
// phone would, beside a second one), and B, who has the number, finds A's
// beacon; A unticks the number on its findability screen and saves, the beacon leaves the relay
// and B finds nothing. A then hides its online status from B on the
// presence sheet, and B's conversation header stops showing A online.
// Pictures of both windows at each stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr int kFindabilityWindowWidth = 480;
constexpr char kNumber[] = "+4930901820";
constexpr char kOtherNumber[] = "+16502530000";

class FindabilityWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        relay().discovery->clear();
        startWindows(2, kFindabilityWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        openWindow(0, chatWith(account(1)));
        openWindow(1, chatWith(account(0)));
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    bool bFindsTheNumber()
    {
        const Json found = b().ask(Json { { "op", "lookup" }, { "number", kNumber } });
        EXPECT_TRUE(found.contains("found")) << found.dump();
        return found.value("found", false);
    }
    void openPage(const char* name, const Json& properties)
    {
        ASSERT_EQ(a().ask(Json { { "op", "page" }, { "name", name }, { "properties", properties } }), ok());
    }
    std::string aChatWithB()
    {
        for (const Json& chat : a().ask(Json { { "op", "chats" } }).value("chats", Json::array()))
            if (chat.value("account", Json()) == account(1).toStdString())
                return chat.value("id", "");
        return {};
    }
    // Scrolls A's screen to the control, then clicks it.
    void aClicks(const std::string& name)
    {
        ASSERT_EQ(a().ask(Json { { "op", "scrollTo" }, { "name", name } }), ok()) << name;
        ASSERT_EQ(click(a(), name), ok()) << name;
    }
    bool aShows(const char* name) { return shows(a(), QString::fromLatin1(name)); }
    bool bShowsAOnline() { return textShown(b(), u"Online"_s, u"chat-header"_s); }
};

TEST_F(FindabilityWindowsTest, a_withdraws_its_number_and_hides_its_online_status_from_b)
{
    ASSERT_EQ(a().ask(Json { { "op", "findable" }, { "numbers", Json::array({ kNumber, kOtherNumber }) } }), ok());
    EXPECT_TRUE(bFindsTheNumber());

    // The first-run form leaves only by its buttons.
    openPage("DiscoveryScreen", Json { { "firstRun", true } });
    ASSERT_TRUE(eventually([&] { return aShows("discovery-skip"); }, kStageWait));
    shoot("discovery-first-run");
    aClicks("discovery-skip");
    ASSERT_TRUE(eventually([&] { return !aShows("discovery-screen"); }, kStageWait));

    openPage("DiscoveryScreen", Json::object());
    const std::string row = std::string("findable-saved:") + kNumber;
    ASSERT_TRUE(eventually([&] { return aShows(row.c_str()); }, kStageWait));
    shoot("discovery-normal");
    aClicks(row);
    aClicks("discovery-save");
    ASSERT_TRUE(eventually([&] { return !aShows("discovery-screen"); }, kStageWait));
    shoot("discovery-saved");
    EXPECT_FALSE(bFindsTheNumber());

    ASSERT_TRUE(eventually([&] { return bShowsAOnline(); }, kStageWait)) << "B never showed A online";
    openPage("PresenceSheet", Json { { "contactId", aChatWithB() } });
    ASSERT_TRUE(eventually([&] { return aShows("presence-online"); }, kStageWait));
    shoot("presence-sheet");
    ASSERT_EQ(click(a(), "presence-online"), ok());
    EXPECT_TRUE(eventually([&] { return !bShowsAOnline(); }, kStageWait)) << "B still shows A online";
    shoot("presence-hidden");
}

} // namespace

} // namespace velkani::test
