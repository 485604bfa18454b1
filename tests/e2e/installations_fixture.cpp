/*
 * Brings up peer programs for end-to-end tests, onboards them, joins them as contacts or in a
 * group, and reads their state back as JSON. startInstallations fills m_installations and
 * m_onboarded in the same order, and peer(i) and account(i) index them, so it has to run before
 * anything that uses those. Requests about a chat go through ask, on which the reads of stored
 * messages build. Peers work on their own time, so results are polled with eventually, which calls
 * pause between tries.
 */
#include "tests/e2e/installations_fixture.h"

#include "app/data/db/cipher_library.h"
#include "tests/support/built_files.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QUuid>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

void InstallationsTest::startInstallations(int count, bool addEach)
{
    // Set before any installation is made, because each one copies the process environment for its
    // peer when it is constructed.
    qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
    for (int i = 0; i < count; ++i) {
        m_installations.push_back(newInstallation());
        // Every bus and keyring is checked before the first peer starts, so a machine lacking them
        // stops here with nothing onboarded.
        if (!m_installations.back()->missing().isEmpty())
            VELKANI_SKIP_OR_FAIL(m_installations.back()->missing().toStdString());
    }
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(peer(i).start(), ready());
        // onboard records an error without ending the test and may return empty strings; the
        // account check that follows makes that fatal.
        m_onboarded.push_back(onboard(peer(i)));
        ASSERT_FALSE(account(i).isEmpty());
    }
    if (!addEach)
        return;
    // One add at a time, each settled before the next: adding sends the
    // device list, and two sessions started at once would leave the loser's
    // first items to the repairs.
    for (int i = 0; i < count; ++i) {
        // Adds run in both directions: three installations make six, 0 to 1, 0 to 2, 1 to 0, 1 to
        // 2, 2 to 0 and 2 to 1.
        for (int j = 0; j < count; ++j) {
            if (i == j)
                continue;
            // Read before the add, since a list sent during it would otherwise slip into the
            // baseline. With 2 logged before, the wait needs at least 3, and also an empty relay
            // queue for the contact, as the sender's log alone does not show that the list was
            // taken.
            const qsizetype listsSent = loggedCount(peer(i), u"[device] devlist_sent"_s);
            ASSERT_EQ(peer(i).ask(Json { { "op", "add" }, { "invite", m_onboarded[j].invite.toStdString() } }), ok());
            ASSERT_TRUE(eventually([&] {
                return loggedCount(peer(i), u"[device] devlist_sent"_s) > listsSent && heldFor(account(j)) == 0;
            })) << "the device list of the add never reached the contact\n"
                << deviceListReport(i, j, listsSent);
        }
    }
}

// Peer 0 creates the group, so the member list starts at index 1. Failures here are not fatal, as
// gtest's fatal assertions need a void function: a failed creation returns a null Json, while a
// member that never takes up the group still leaves the chat returned.
Json InstallationsTest::groupOfAll(const char* name)
{
    Json members = Json::array();
    for (size_t i = 1; i < m_onboarded.size(); ++i)
        members.push_back(m_onboarded[i].account.toStdString());
    const Json created = peer(0).ask(Json { { "op", "group" }, { "name", name }, { "members", members } });
    EXPECT_TRUE(created.contains("group")) << created.dump();
    if (!created.contains("group"))
        return Json();
    const Json chat = groupChat(qstr(created["group"].get<std::string>()));
    for (int member = 1; member < int(m_onboarded.size()); ++member) {
        EXPECT_TRUE(eventually([&] { return !ask(peer(member), "conversation", chat).contains("error"); }))
            << "member " << member << " never took up the group";
    }
    return chat;
}

std::string InstallationsTest::deviceListReport(int sender, int receiver, qsizetype listsSentBefore)
{
    // What the wait saw, and the lines of both logs that tell which step
    // stopped: the sender's device list, the receiver's sessions and errors.
    std::string report = "device lists sent by the sender: " + std::to_string(listsSentBefore) + " before the wait, "
        + std::to_string(loggedCount(peer(sender), u"[device] devlist_sent"_s)) + " now; items the relay holds for "
        + "the receiver: " + std::to_string(heldFor(account(receiver))) + "\n";
    for (const int index : { sender, receiver }) {
        report += index == sender ? "sender's log (newest first):\n" : "receiver's log (newest first):\n";
        const QString log = qstr(peer(index).ask(Json { { "op", "log" } }).value("log", ""));
        for (const QString& line : log.split(u'\n')) {
            if (line.contains(u"[device]") || line.contains(u"[contact]") || line.contains(u"[relay]")
                || line.contains(u"[msg]") || line.contains(u"[crypto]") || line.contains(u"[error]"))
                report += line.toStdString() + "\n";
        }
    }
    return report;
}

// Counts occurrences, so a line holding the entry twice counts twice; an answer without a log
// counts as 0.
qsizetype InstallationsTest::loggedCount(PeerProcess& peer, const QString& entry)
{
    return qstr(peer.ask(Json { { "op", "log" } }).value("log", "")).count(entry);
}

void InstallationsTest::TearDown()
{
    for (const std::unique_ptr<Installation>& installation : m_installations) {
        if (installation->peer().running())
            installation->peer().quit();
    }
}

Onboarded InstallationsTest::onboard(PeerProcess& peer)
{
    const Json answer = peer.ask(Json { { "op", "onboard" } });
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return { qstr(answer.value("account", "")), qstr(answer.value("invite", "")) };
}

Json InstallationsTest::ask(PeerProcess& peer, const char* op, const Json& chat, const Json& more)
{
    Json request = chat;
    request["op"] = op;
    // Keys in `more` win over equal ones already set: {"with": "x"}, "send" and {"text": "hi"}
    // give {"op": "send", "text": "hi", "with": "x"}.
    request.update(more);
    return peer.ask(request);
}

Json InstallationsTest::stored(PeerProcess& peer, const Json& chat)
{
    const Json answer = ask(peer, "list", chat);
    // A chat its first message has not made yet holds nothing so far: the
    // callers poll until what they wait for is there.
    if (answer.value("error", "") == "no such conversation")
        return Json::array();
    EXPECT_TRUE(answer.contains("messages")) << answer.dump();
    return answer.value("messages", Json::array());
}

std::vector<Json> InstallationsTest::storedWithText(PeerProcess& peer, const Json& chat, const QString& text)
{
    std::vector<Json> out;
    for (const Json& m : stored(peer, chat)) {
        // Whole texts are compared and every match is kept, so a caller can tell a duplicate from
        // a single delivery.
        if (m.value("text", "") == text.toStdString())
            out.push_back(m);
    }
    return out;
}

QString InstallationsTest::uniqueText()
{
    return u"e2e text "_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void InstallationsTest::pause()
{
    // The condition never holds, so the wait lasts its full 100 ms.
    waitUntil([] { return false; }, 100ms);
}

} // namespace velkani::test
