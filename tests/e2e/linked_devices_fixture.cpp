/*
 * Links a second installation to the first one's account and reads back what each holds. The test
 * itself carries the link request from the new device to the relay: it seals the first device's
 * words with the Python oracle and puts the result straight into the local relay's database, where
 * the new device's polling picks it up. Peer 0 must already be onboarded.
 */
#include "tests/e2e/linked_devices_fixture.h"

#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

// Waits for exactly `count` devices, not at least that many. On a timeout the failure is recorded
// and the last answer's own device is still returned.
QString LinkedDevicesTest::deviceOnceListed(PeerProcess& installation, size_t count)
{
    Json listed;
    const bool seen = eventually([&] {
        listed = installation.ask(Json { { "op", "xfDevices" } });
        return listed.value("devices", Json::array()).size() == count;
    });
    EXPECT_TRUE(seen) << listed.dump();
    return qstr(listed.value("device", ""));
}

std::pair<QString, QString> LinkedDevicesTest::linkSecondDevice()
{
    // Only m_installations grows: the new device shares peer 0's account, so account(index) has no
    // entry for it.
    m_installations.push_back(newInstallation());
    PeerProcess& second = m_installations.back()->peer();
    EXPECT_EQ(second.start(), ready());
    return link(peer(0), second);
}

std::pair<QString, QString> LinkedDevicesTest::link(PeerProcess& first, PeerProcess& second)
{
    const std::string words = first.ask(Json { { "op", "words" } }).value("words", "");
    const Json handle = first.ask(Json { { "op", "restored" } }).value("handle", Json());
    const Json begun = second.ask(Json { { "op", "linkBegin" } });
    // An answer without a code parses as an empty object, so the check below reports it instead of
    // the parser throwing.
    const Json qr = Json::parse(begun.value("qr", "{}"));
    EXPECT_EQ(qr.value("t", ""), "velkani-link") << begun.dump();
    Json provision { { "phrase", words } };
    // Without a handle the default is a null Json, and the key is left out of the provision.
    if (handle.is_string())
        provision["handle"] = handle;
    const OracleRun sealed = runPythonOracle(u"tests/media/oracle/media_oracle.py"_s,
        Json::array({ Json { { "op", "link_seal" }, { "to", qr.value("pk", "") }, { "request", qr.value("rid", "") },
            { "plain", QByteArray::fromStdString(provision.dump()).toBase64().toStdString() } } }));
    EXPECT_EQ(sealed.exitCode, 0) << sealed.errors.toStdString();
    relay().db->putProvision(qstr(qr.value("rid", "")), qstr(sealed.output.at(0).value("blob", "")));
    Json polled;
    EXPECT_TRUE(eventually(
        [&] {
            polled = second.ask(Json { { "op", "linkPoll" } }, 120s);
            // An error also ends the polling, so a refused link fails at the comparison below
            // rather than using up the wait.
            return polled.value("linked", false) || polled.contains("error");
        },
        120s))
        << polled.dump();
    EXPECT_EQ(polled, Json({ { "linked", true } }));
    // Both sides must list two devices; the pair holds the first's device, then the second's.
    return { deviceOnceListed(first, 2), deviceOnceListed(second, 2) };
}

// Keyed by account rather than by chat id, so that two installations' maps can be compared.
// Official chats, rows without an account string and chats absent from the holdings are left out.
std::map<std::string, Json> LinkedDevicesTest::chatsByAccount(PeerProcess& installation)
{
    const Json held = installation.ask(Json { { "op", "holdings" } }).value("chats", Json::object());
    std::map<std::string, Json> out;
    for (const Json& row : installation.ask(Json { { "op", "chats" } }).value("chats", Json::array())) {
        if (row.value("official", false) || !row["account"].is_string() || !held.contains(row["id"]))
            continue;
        Json messages = Json::array();
        // Message ids are each installation's own.
        for (Json message : held[row["id"].get<std::string>()]) {
            message.erase("id");
            messages.push_back(std::move(message));
        }
        out[row["account"].get<std::string>()] = std::move(messages);
    }
    return out;
}

} // namespace velkani::test
