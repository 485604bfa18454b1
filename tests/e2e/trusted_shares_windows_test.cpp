// Recovery pieces brought back in the whole app: A splits its twelve words
// between B and C at threshold 2, each holder keeps its piece, and on a
// fourth, empty profile in a real window "I already use Velkani", "Restore
// my account", "Trusted contacts" and the two piece texts pasted fill the
// boxes; "Restore" signs A's account in there as its second device.
// Pictures of every stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

constexpr int kTrustedSharesWindowWidth = 480;
constexpr int kFresh = 3;

class TrustedSharesWindowsTest : public WindowsTest {
protected:
    bool showsSoon(int index, const char* name)
    {
        return eventually([&] { return shows(peer(index), QString::fromLatin1(name)); }, kStageWait);
    }
    // Clicks the item called `name` until the one called `then` shows: on the
    // virtual display a window's first clicks after a page moved in can miss.
    bool clickUntil(int index, const char* name, const char* then)
    {
        return eventually(
            [&] {
                if (shows(peer(index), QString::fromLatin1(name)))
                    click(peer(index), name);
                return shows(peer(index), QString::fromLatin1(then));
            },
            kStageWait);
    }
    std::string chatId(const QString& account)
    {
        for (const Json& row : peer(0).ask(Json { { "op", "chats" } }).value("chats", Json::array()))
            if (row.value("account", Json()) == account.toStdString() && !row.value("group", false))
                return row["id"].get<std::string>();
        ADD_FAILURE() << "no chat with " << account.toStdString();
        return {};
    }
    std::string heldText(int index)
    {
        const Json held = peer(index).ask(Json { { "op", "shares" } }).value("held", Json::array());
        return held.size() == 1 ? held[0].value("text", "") : std::string();
    }
    // Pastes `piece` on the pieces page until `shown` shows under the page.
    bool paste(const std::string& piece, const QString& shown)
    {
        if (peer(kFresh).ask(Json { { "op", "setClipboard" }, { "text", piece } }) != ok())
            return false;
        return eventually(
            [&] {
                click(peer(kFresh), "share-recover.paste");
                return textShown(peer(kFresh), shown, u"share-recover-screen"_s)
                    || !shows(peer(kFresh), u"share-recover-screen"_s);
            },
            kStageWait);
    }
};

TEST_F(TrustedSharesWindowsTest, two_holders_pieces_bring_the_words_back_on_an_empty_profile_through_the_restore_page)
{
    startDisplay(kFresh + 1, kTrustedSharesWindowWidth);
    if (HasFatalFailure() || IsSkipped())
        return;
    startInstallations(kFresh);
    const Json ids = Json::array({ chatId(account(1)), chatId(account(2)) });
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(peer(0).ask(Json { { "op", "shareSetup" }, { "ids", ids }, { "threshold", 2 } }), ok());
    std::vector<std::string> pieces;
    for (int holder = 1; holder <= 2; ++holder) {
        ASSERT_TRUE(eventually([&] { return !heldText(holder).empty(); })) << "holder " << holder << " got no piece";
        pieces.push_back(heldText(holder));
    }

    m_installations.push_back(newInstallation());
    ASSERT_TRUE(m_installations.back()->missing().isEmpty()) << m_installations.back()->missing().toStdString();
    ASSERT_EQ(peer(kFresh).start(), ready());
    openApp(kFresh);
    ASSERT_TRUE(showsSoon(kFresh, "eula.already-use"));
    ASSERT_TRUE(clickUntil(kFresh, "eula.already-use", "already-use.restore"));
    ASSERT_TRUE(clickUntil(kFresh, "already-use.restore", "restore-contacts"));
    ASSERT_TRUE(clickUntil(kFresh, "restore-contacts", "share-recover-screen"));
    shoot("pieces");
    ASSERT_TRUE(paste(pieces[0], u"1 of 2 pieces"_s));
    shoot("one-piece");
    ASSERT_TRUE(paste(pieces[1], u"2 of 2 pieces"_s));
    ASSERT_TRUE(eventually([&] { return !shows(peer(kFresh), u"share-recover-screen"_s); }, kStageWait));
    const bool filled
        = eventually([&] { return textShown(peer(kFresh), u"12 of 12 words"_s, u"restore-screen"_s); }, kStageWait);
    shoot("words-filled");
    ASSERT_TRUE(filled);

    // The account signs in again: the backups are offered.
    const bool offered = eventually(
        [&] {
            if (shows(peer(kFresh), u"restore-cta"_s))
                click(peer(kFresh), "restore-cta");
            return shows(peer(kFresh), u"restore-fresh"_s) || shows(peer(kFresh), u"page.PinAskPage"_s)
                || shows(peer(kFresh), u"dialog-confirm"_s);
        },
        kStageWait);
    shoot("restored");
    ASSERT_TRUE(offered) << "the restore never signed in:\n"
                         << peer(kFresh).ask(Json { { "op", "log" } }).value("log", "");
    EXPECT_TRUE(showsSoon(kFresh, "restore-fresh"));
    // A's account, with this profile as its second device.
    EXPECT_TRUE(eventually([&] {
        const Json doc = relay().db->account(account(0)).value_or(Json::object());
        return doc.contains("devices") && doc["devices"].size() == 2;
    }));
}

} // namespace
} // namespace velkani::test
