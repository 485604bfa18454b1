// Linking a fresh installation to an account against the local relay: the
// request, its QR text and code (checked against an independent Python
// computation) across reopening and regenerating; polls that find nothing;
// provisions sealed by an independent Python sealer, as the primary device
// would, and left at the relay: a bad one refused, the JSON form and the bare
// phrase restoring the account, linked, with no restore offer; relay
// addresses that are not the deployment's ignored; a handle never replaced.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/account/device_link.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The test plays both phones. link() drives the new installation through its real state, while
// leaveProvision() stands in for the primary device and writes the sealed answer straight into the
// relay's database, where the next pollDeviceLink() finds it. Events are read back from the shared
// event log, and the account's devices from the relay's own document.
class DeviceLinkTest : public LifecycleTest {
protected:
    // An account signed up on the first profile; then the test runs on an
    // empty one, booted.
    AppState& freshInstallationOfAnAccount()
    {
        // The phrase and the account id have to be read while the first profile still runs: the
        // storage is reset and the backend's entries are cleared below, and the tests later need
        // both to seal provisions and to recognise the account.
        AppState& s = quickStarted();
        m_phrase = stored(u"velkani.mnemonic"_s).value();
        m_accountId = s.values().accountId.value();
        stop();
        VelkaniStorage::instance().reset();
        m_backend.entries().clear();
        // The new data directory is set before boot(), so that the second installation starts from
        // an empty one. The relay's database is left alone, which is why the account can be found
        // there again.
        qputenv("XDG_DATA_HOME", m_second.path().toUtf8());
        return boot();
    }
    DeviceLink& link() { return state().account().deviceLink(); }
    QString begin(bool fresh) { return await(link().beginDeviceLink(fresh)); }
    static Json qr(const QString& text) { return Json::parse(text.toStdString()); }
    // What the other device leaves for the request of `qrText`: `plain`
    // sealed to its key and request id by the Python sealer.
    void leaveProvision(const QString& qrText, const QByteArray& plain)
    {
        // Only the key and the request id are taken from the text. A test can therefore pass an
        // altered text to get a blob sealed for some other request; the blob is also filed under
        // the id in that text.
        const Json code = qr(qrText);
        const OracleRun run = runPythonOracle(u"tests/media/oracle/media_oracle.py"_s,
            Json::array({ Json { { "op", "link_seal" }, { "to", code["pk"] }, { "request", code["rid"] },
                { "plain", plain.toBase64().toStdString() } } }));
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        relay().db->putProvision(qstr(code["rid"]), qstr(run.output.at(0)["blob"]));
    }
    // The sentence a poll fails with; none when it did not fail.
    std::optional<QString> pollFailure()
    {
        // Only a DeviceLinkError is turned into a result; another exception ends the test as a
        // failure. What the poll returns is dropped, so no sentence means either "nothing yet" or
        // "linked".
        try {
            await(link().pollDeviceLink());
        } catch (const DeviceLinkError& error) {
            return error.sentence();
        }
        return std::nullopt;
    }
    size_t devicesAtRelay() const
    {
        // An account the relay doesn't know becomes an empty object and counts as no devices, so
        // this can be called repeatedly while a registration is still on its way.
        const Json doc = LocalRelay::get().db->account(m_accountId).value_or(Json::object());
        return doc.contains("devices") ? doc["devices"].size() : 0;
    }
    std::vector<std::string> labelsAtRelay() const
    {
        std::vector<std::string> labels;
        const Json doc = LocalRelay::get().db->account(m_accountId).value_or(Json::object());
        for (const Json& device : doc.value("devices", Json::array()))
            labels.push_back(device.value("label", ""));
        return labels;
    }
    void expectPhraseNeverLogged() const
    {
        // Neighbouring pairs of words are searched for, not single ones, because a lone word of
        // the phrase may turn up in an ordinary log line. A phrase logged with single spaces would
        // contain each of its pairs. With twelve words that makes eleven pairs, and the scan
        // starts at event m_mark.
        const QStringList words = m_phrase.split(u' ');
        const auto events = EventLog::instance().events();
        for (size_t i = m_mark; i < events.size(); ++i)
            for (qsizetype w = 0; w + 1 < words.size(); ++w)
                EXPECT_FALSE(events[i].line().contains(words[w] + u' ' + words[w + 1]))
                    << "the phrase was logged: " << events[i].line().toStdString();
    }

    // The data home of the second installation; the directory is removed together with the
    // fixture, so it outlasts the test body.
    QTemporaryDir m_second;
    QString m_phrase;
    QString m_accountId;
};

TEST_F(DeviceLinkTest, reopening_keeps_the_qr_text_and_code_and_regenerating_changes_both)
{
    EXPECT_EQ(link().linkCode(), std::nullopt);
    const QString first = begin(false);
    const Json code = qr(first);
    // The keys are gathered in the order the object yields them. The expected order isn't
    // alphabetical ("t" comes before "pk"), so this also fixes the order in which the fields are
    // written.
    std::vector<std::string> keys;
    for (const auto& [key, value] : code.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "t", "v", "rid", "pk", "r" }));
    EXPECT_EQ(code["t"], "velkani-link");
    EXPECT_EQ(code["v"], 2);
    EXPECT_EQ(code["rid"].get<std::string>().size(), 32u);
    EXPECT_EQ(link().linkTag(), qstr(code["rid"]).left(6));
    // The stored session begins with the request id, ended by "|v2:". What follows that mark is
    // not compared here.
    EXPECT_EQ(stored(u"velkani.link_session"_s).value_or(QString()).section(u"|v2:"_s, 0, 0), qstr(code["rid"]));

    // The independent computation is given just the request id and the key, so the code must
    // follow from what the QR text itself carries.
    const OracleRun oracle = runPythonOracle(u"tests/data/oracle/link_code_oracle.py"_s,
        Json::array({ Json { { "id", code["rid"] }, { "key", code["pk"] } } }));
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(link().linkCode(), qstr(oracle.output.at(0)));

    // Cancelling takes the code off the screen but leaves the stored request in place, so
    // begin(false) yields the very same text and logs link_resume instead of link_begin.
    const std::optional<QString> shown = link().linkCode();
    link().cancelDeviceLink();
    EXPECT_EQ(link().linkCode(), std::nullopt);
    EXPECT_EQ(begin(false), first);
    EXPECT_EQ(link().linkCode(), shown);
    EXPECT_EQ(count(u"device"_s, u"link_resume"), 1u);

    link().cancelDeviceLink();
    // Passing true gives up the stored request: the id, the key and the code derived from them
    // must all differ.
    const QString regenerated = begin(true);
    EXPECT_NE(qr(regenerated)["rid"], code["rid"]);
    EXPECT_NE(qr(regenerated)["pk"], code["pk"]);
    EXPECT_NE(link().linkCode(), shown);

    // A request stored in the old form is replaced.
    put(u"velkani.link_session"_s, u"oldrequestid:seed"_s);
    // The old value was written beneath a running state, so the restart makes begin(false) meet it
    // as something left by an earlier run.
    restart();
    EXPECT_NE(qr(begin(false))["rid"], "oldrequestid");
    // The first request, the regenerated one and the one replacing the old form make three; the
    // reopening in between is not counted.
    EXPECT_EQ(count(u"device"_s, u"link_begin"), 3u);
}

TEST_F(DeviceLinkTest, polls_without_a_request_ask_nothing_and_polls_before_the_scan_keep_waiting)
{
    EXPECT_FALSE(await(link().pollDeviceLink()));
    EXPECT_EQ(count(u"device"_s, u"link_poll"), 0u);
    const QString rid = qstr(qr(begin(false))["rid"]);
    EXPECT_TRUE(statuses("GET", u"/api/provision/"_s + rid).empty()) << "no request before the first poll";
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(await(link().pollDeviceLink()));
    EXPECT_EQ(link().linkPolls(), 10);
    EXPECT_EQ(link().linkStatus(), u"waiting for the other phone to scan"_s);
    // Ten polls leave two log lines, for n = 1 and n = 10, although the relay was asked ten times,
    // as the last check shows.
    const std::vector<std::string> polls = logged(u"device"_s, u"link_poll");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(Json::parse(polls[0])["n"], 1);
    EXPECT_EQ(Json::parse(polls[1])["n"], 10);
    EXPECT_EQ(statuses("GET", u"/api/provision/"_s + rid).size(), 10u);
}

TEST_F(DeviceLinkTest, a_provision_that_does_not_open_fails_with_the_mismatch_sentence)
{
    const QString text = begin(false);
    // The first blob does not come from the sealer at all; the second, below, is properly sealed
    // but bound to a different id. Both must end in the same sentence.
    relay().db->putProvision(qstr(qr(text)["rid"]), u"bm90IGEgbGluayBibG9i"_s);
    EXPECT_EQ(pollFailure(), u"This link code didn't match — regenerate and rescan."_s);
    // Sealed for another request of the same key.
    Json other = qr(text);
    // The key stays the same and the replacement id also has 32 characters, so the request id is
    // the only thing that differs.
    other["rid"] = "another-request-id-of-32-chars!!";
    leaveProvision(QString::fromStdString(other.dump()), "x");
    // leaveProvision() filed the blob under the altered id, where this installation never asks, so
    // it is moved to the id being polled.
    relay().db->putProvision(qstr(qr(text)["rid"]), *relay().db->takeProvision(qstr(other["rid"])));
    EXPECT_EQ(pollFailure(), u"This link code didn't match — regenerate and rescan."_s);
    EXPECT_EQ(count(u"error"_s, u"link_open_fail"), 2u);
    EXPECT_TRUE(link().linkCode().has_value()) << "the request stays pending";
}

TEST_F(DeviceLinkTest, the_sealed_words_and_handle_restore_the_account_linked_without_a_restore_offer)
{
    AppState& s = freshInstallationOfAnAccount();
    const QString text = begin(false);
    const Json provision { { "phrase", m_phrase.toStdString() }, { "handle", "linked_sam" },
        { "relay", "http://relay.test" } };
    leaveProvision(text, QByteArray::fromStdString(provision.dump()));
    EXPECT_TRUE(await(link().pollDeviceLink()));
    EXPECT_EQ(s.values().accountId, m_accountId);
    EXPECT_EQ(s.relayStatus(), RelayStatus::registered);
    EXPECT_EQ(stored(u"velkani.is_linked"_s), u"1"_s);
    EXPECT_FALSE(s.values().restoreOfferDue);
    // Completing the link uses up the request: the stored session goes and the code with it,
    // unlike after a failed poll.
    EXPECT_EQ(stored(u"velkani.link_session"_s), std::nullopt);
    EXPECT_EQ(link().linkCode(), std::nullopt);
    EXPECT_EQ(stored(u"velkani.handle"_s), u"linked_sam"_s);
    EXPECT_EQ(stored(u"velkani.relay_url"_s), std::nullopt) << "a relay that is not https is ignored";
    EXPECT_EQ(count(u"device"_s, u"link_relay_ignored"), 1u);
    EXPECT_EQ(Json::parse(logged(u"device"_s, u"link_complete").at(0))["handle"], true);
    // The relay may list the new device only after the poll has returned, so the count is waited
    // for. Two are the first profile's device and this one.
    EXPECT_TRUE(waitUntil([this] { return devicesAtRelay() == 2; })) << devicesAtRelay() << " devices";
    EXPECT_NE(std::find(labelsAtRelay().begin(), labelsAtRelay().end(), "Linux PC (linked)"), labelsAtRelay().end());
    expectPhraseNeverLogged();
}

TEST_F(DeviceLinkTest, a_bare_phrase_links_like_the_json_form_and_a_foreign_relay_or_handle_change_nothing)
{
    AppState& s = freshInstallationOfAnAccount();
    leaveProvision(begin(false), m_phrase.toUtf8());
    EXPECT_TRUE(await(link().pollDeviceLink()));
    EXPECT_EQ(s.values().accountId, m_accountId);
    // The log tells only whether a handle came along; a bare phrase carries none, hence false.
    EXPECT_EQ(Json::parse(logged(u"device"_s, u"link_complete").at(0))["handle"], false);

    // A second link of the same installation, which has a handle by now,
    // with a foreign relay and another handle.
    ASSERT_EQ(await(s.account().setHandle(u"kept_handle"_s)), std::nullopt);
    const QString text = begin(true);
    const Json provision { { "phrase", m_phrase.toStdString() }, { "handle", "other_handle" },
        { "relay", "https://relay.example.org" } };
    leaveProvision(text, QByteArray::fromStdString(provision.dump()));
    EXPECT_TRUE(await(link().pollDeviceLink()));
    EXPECT_EQ(stored(u"velkani.relay_url"_s), std::nullopt);
    const std::vector<std::string> ignored = logged(u"device"_s, u"link_relay_ignored");
    // The bare phrase named no relay, so the single line comes from the second provision. It gives
    // the host and not the full address.
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(Json::parse(ignored[0])["host"], "relay.example.org");
    EXPECT_EQ(stored(u"velkani.handle"_s), u"kept_handle"_s) << "a provision's handle never replaces one";
    expectPhraseNeverLogged();
}

} // namespace
} // namespace velkani::test
