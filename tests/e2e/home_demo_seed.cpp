// Seeds a demo HOME for looking at the real app's window (scripts/demo-home):
// three installations onboard at the local relay and add each other, trade
// a handful of texts both ways (two chats left unread at the first) and
// share a group of three. The first installation's HOME (data folder,
// settings and keyring) is then copied once per theme mode into the folder
// named by VELKANI_DEMO_HOME, as "light" and "dark", each with its peer
// stopped so the files are settled. Not a check of behaviour: it runs only
// when asked (CTest label "demo").

#include "tests/e2e/installations_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr char kDemoHomeEnv[] = "VELKANI_DEMO_HOME";

// Copies the folders and regular files under `from` to `to`, leaving out
// the runtime folder: it holds only the sockets of the daemons running now.
testing::AssertionResult copyHome(const QString& from, const QString& to)
{
    const QDir source(from);
    QDirIterator it(
        from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return testing::AssertionFailure() << "cannot make " << to.toStdString();
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString relative = source.relativeFilePath(entry.filePath());
        if (relative == u"run" || relative.startsWith(u"run/"))
            continue;
        const QString target = QDir(to).filePath(relative);
        if (entry.isDir() && !entry.isSymLink()) {
            if (!QDir().mkpath(target))
                return testing::AssertionFailure() << "cannot make " << target.toStdString();
        } else if (entry.isFile() && !entry.isSymLink()) {
            if (!QFile::copy(entry.filePath(), target))
                return testing::AssertionFailure() << "cannot copy " << relative.toStdString();
            QFile::setPermissions(target, entry.permissions());
        }
    }
    return testing::AssertionSuccess();
}

class HomeDemoSeed : public InstallationsTest {
protected:
    // Sends `text` from `sender` in `chat` (as the sender names it) and
    // waits until `receiver` stored it in `chatAtReceiver`.
    testing::AssertionResult say(
        int sender, const Json& chat, const QString& text, int receiver, const Json& chatAtReceiver)
    {
        const Json sent = ask(peer(sender), "send", chat, Json { { "text", text.toStdString() } });
        if (sent.contains("error"))
            return testing::AssertionFailure() << "not sent: " << sent.dump();
        if (!eventually([&] { return !storedWithText(peer(receiver), chatAtReceiver, text).empty(); }))
            return testing::AssertionFailure() << "never reached " << receiver << ": " << text.toStdString();
        return testing::AssertionSuccess();
    }

    Json to(int index) const { return Json { { "to", account(index).toStdString() } }; }

    // No text of the first installation still on its way, and the relay
    // keeps nothing for anyone.
    bool settled(const std::vector<Json>& chats)
    {
        for (const Json& chat : chats) {
            for (const Json& m : stored(peer(0), chat)) {
                if (m.value("mine", false) && m.value("status", "") == "sending")
                    return false;
            }
        }
        for (const Onboarded& member : m_onboarded) {
            if (!relay().queue->pending(member.account, std::nullopt).empty())
                return false;
        }
        return true;
    }

    // Stores the theme mode at the first installation, with the tour taken
    // so the home shows uncovered, stops it and copies its HOME.
    void saveHomeAs(const QString& mode, const QString& folder)
    {
        ASSERT_EQ(peer(0).ask(Json { { "op", "shell" }, { "theme", mode.toStdString() }, { "tourSeen", true } }), ok());
        peer(0).quit();
        ASSERT_TRUE(copyHome(m_installations.front()->home(), folder));
    }
};

TEST_F(HomeDemoSeed, seeds_a_home_with_chats_unread_chats_and_a_group)
{
    const QString demoHome = qEnvironmentVariable(kDemoHomeEnv);
    if (demoHome.isEmpty())
        FAIL() << kDemoHomeEnv << " must name the folder to seed (scripts/demo-home sets it)";
    if (QFileInfo::exists(demoHome))
        FAIL() << demoHome.toStdString() << " already exists; remove it to seed again";
    startInstallations(3);
    if (HasFatalFailure() || IsSkipped())
        return;

    const Json withOne = chatWith(account(1));
    const Json withTwo = chatWith(account(2));
    // Each text is stored at its receiver before the next goes, so the chats
    // read in this order; the last word of each chat is the other side's.
    ASSERT_TRUE(say(1, to(0), u"Hi! Are we still on for Friday?"_s, 0, withOne));
    ASSERT_TRUE(say(0, to(1), u"Yes, 7 pm at the usual place."_s, 1, chatWith(account(0))));
    ASSERT_TRUE(say(1, to(0), u"Perfect, see you there 🎉"_s, 0, withOne));
    ASSERT_TRUE(say(0, to(2), u"Did the photos from the trip come through?"_s, 2, chatWith(account(0))));
    ASSERT_TRUE(say(2, to(0), u"Got them all, thanks!"_s, 0, withTwo));
    // The chat with the third is read; the second's stays unread.
    ASSERT_EQ(ask(peer(0), "read", withTwo), ok());

    const Json created = peer(0).ask(Json { { "op", "group" }, { "name", "Weekend trip" },
        { "members", Json::array({ account(1).toStdString(), account(2).toStdString() }) } });
    ASSERT_TRUE(created.contains("group")) << created.dump();
    const Json group = groupChat(qstr(created["group"].get<std::string>()));
    for (int member : { 1, 2 }) {
        ASSERT_TRUE(eventually([&] { return !ask(peer(member), "conversation", group).contains("error"); }))
            << "member " << member << " never took up the group";
    }
    ASSERT_TRUE(say(0, group, u"Who is bringing the tent?"_s, 2, group));
    ASSERT_TRUE(say(2, group, u"I can bring mine, it sleeps four."_s, 0, group));
    ASSERT_TRUE(eventually([&] { return settled({ withOne, withTwo, group }); })) << "texts still on their way";

    // Written beside the target and renamed at the end, so a failed seed
    // never leaves a half home that would be taken for a seeded one.
    const QString staging = demoHome + u".partial"_s;
    QDir(staging).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(saveHomeAs(u"light"_s, staging + u"/light"_s));
    ASSERT_EQ(peer(0).start(), ready());
    ASSERT_NO_FATAL_FAILURE(saveHomeAs(u"dark"_s, staging + u"/dark"_s));
    ASSERT_TRUE(QDir().rename(staging, demoHome)) << "cannot rename " << staging.toStdString();
}

} // namespace

} // namespace velkani::test
