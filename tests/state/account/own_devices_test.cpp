// Own devices against the local relay: the seed and id, the signed record
// and proof (checked independently in Python), one registration in flight,
// and the device-list message to linked contacts.

#include "app/crypto/primitives/encoding.h"
#include "app/models/conversation.h"
#include "app/state/account/own_devices.h"
#include "tests/state/account_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Drives OwnDevices on its own against the local relay, with the fixture's members standing in for
// the channel, the chats and the block list. The hooks read those members when called, so a test
// changes an answer by changing a member, without a new object. Messages that would go to contacts
// end up in m_sent in sending order, each with its receiver's account. signUp() comes first
// wherever a registration is expected, and each devices() call is like a new run of the app over
// the same store.
struct Sent {
    QString to;
    Json message;
};

class OwnDevicesTest : public test::AccountTest {
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        startRelay();
    }

    // The hooks hold the fixture's address, so the returned object must not outlive the test.
    std::unique_ptr<OwnDevices> devices()
    {
        // The hooks are filled in by position: channel present, id for the channel, chats,
        // blocked, send. Swapping entries would at best fail to compile.
        return std::make_unique<OwnDevices>(m_store, hooks(),
            DeviceHooks {
                [this] { return m_hasChannel; },
                [this](const QString& id) { m_channelDeviceId = id; },
                [this] { return m_conversations; },
                [this](const QString& account) { return m_blocked.contains(account); },
                [this](Conversation to, Json message) -> QCoro::Task<> {
                    // The account id is taken without a check, so this relies on OwnDevices
                    // handing over linked contacts only.
                    m_sent.push_back(Sent { *to.contact().accountId(), std::move(message) });
                    // Makes the lambda a coroutine; without it there would be no task to return.
                    co_return;
                },
            });
    }

    // Without an account the contact is a local one that no device list can reach.
    static Conversation chatWith(const QString& key, std::optional<QString> account)
    {
        return Conversation(Contact(key, key, key, false, std::move(account)), {});
    }

    // Answers GET /api/devices with exactly these ids, in this order.
    void listOnly(QStringList ids)
    {
        // The ids are copied into the hook, because it runs long after this call has returned.
        m_server->addHook([ids](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            // An empty answer leaves the other requests to the relay's normal handling.
            if (r.method != "GET" || r.path != u"/api/devices")
                return std::nullopt;
            Json devices = Json::array();
            // Only "dev-a" is primary; key and signed pre-key are made from the id, so a mix-up
            // between devices shows in the comparison.
            for (const QString& id : ids)
                devices.push_back(Json { { "device_id", id }, { "device_pub", "pub-" + id.toStdString() },
                    { "is_primary", id == u"dev-a" }, { "spk", "spk-" + id.toStdString() } });
            return relay::HookAction::answer(relay::RelayResponse::json(200, Json { { "devices", devices } }));
        });
    }

    bool m_hasChannel = true;
    std::optional<QString> m_channelDeviceId;
    QList<Conversation> m_conversations;
    QSet<QString> m_blocked;
    std::vector<Sent> m_sent;
};

TEST_F(OwnDevicesTest, seed_is_made_once_and_later_runs_derive_the_same_twelve_character_id)
{
    // The temporary object lives to the end of the full expression, and await() finishes within
    // it.
    const std::optional<QString> first = test::await(devices()->ensureDeviceId());
    const std::optional<QString> seed = stored(u"velkani.device_seed"_s);
    ASSERT_TRUE(first && seed);
    EXPECT_EQ(QByteArray::fromBase64(seed->toLatin1()).size(), 32);
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{12}$"_s).match(*first).hasMatch()) << first->toStdString();

    // A new object remembers nothing of the first, so the same id has to come from the seed that
    // was kept.
    const std::optional<QString> again = test::await(devices()->ensureDeviceId());
    EXPECT_EQ(again, first);
    EXPECT_EQ(stored(u"velkani.device_seed"_s), seed);
    EXPECT_TRUE(m_identity.deviceSeed().has_value());
}

TEST_F(OwnDevicesTest, stored_record_and_proof_verify_independently_with_label_and_primary_flag)
{
    signUp();
    struct Row {
        const char* name;
        bool linked;
        QString label;
        bool primary;
    };
    // The order matters: is_linked stays in the store once put, so the linked row has to come
    // last.
    for (const Row& row : { Row { "first installation", false, u"Linux PC"_s, true },
             Row { "linked installation", true, u"Linux PC (linked)"_s, false } }) {
        SCOPED_TRACE(row.name);
        if (row.linked)
            put(u"velkani.is_linked"_s, u"1"_s);
        auto own = devices();
        test::await(own->ensureDeviceRecord());
        ASSERT_TRUE(own->registered());
        // The bodies pile up over both rows; the last one belongs to this row.
        const Json body = bodiesOf("POST", u"/api/devices"_s).back();
        EXPECT_EQ(qstr(body["label"].get<std::string>()), row.label);
        EXPECT_EQ(body["is_primary"].get<bool>(), row.primary);
        // Registering also hands the id to the channel through its hook.
        EXPECT_EQ(m_channelDeviceId, own->deviceId());
        EXPECT_EQ(stored(u"velkani.device_token"_s).value_or(QString()).isEmpty(), false);

        // A separate implementation checks the posted body against the signing key and account id,
        // so an error shared by this code's signing and checking cannot hide. Exit code 0 means it
        // verified.
        const test::OracleRun oracle = test::runPythonOracle(u"tests/state/oracle/check_device_record.py"_s,
            Json {
                { "signing_key", base64(m_identity.signingKey()) }, { "account_id", *m_accountId }, { "body", body } });
        EXPECT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    }
}

TEST_F(OwnDevicesTest, overlapping_registrations_post_the_record_once)
{
    signUp();
    auto own = devices();
    bool firstDone = false;
    bool secondDone = false;
    // The lambda captures by reference and its coroutines use that capture after their first
    // suspension. It is a named local, and the wait below keeps it and both flags alive until the
    // two are done.
    const auto registerThen = [&own](bool& done) -> QCoro::Task<> {
        co_await own->ensureDeviceRecord();
        done = true;
    };
    // Both tasks start before either is waited for; this makes them overlap.
    auto first = registerThen(firstDone);
    auto second = registerThen(secondDone);
    VELKANI_WAIT_TRUE(firstDone && secondDone);
    EXPECT_EQ(requests("POST", u"/api/devices"_s), 1u);
    EXPECT_TRUE(own->registered());
    // A call after success finds the device registered and posts nothing more.
    test::await(own->ensureDeviceRecord());
    EXPECT_EQ(requests("POST", u"/api/devices"_s), 1u);
}

TEST_F(OwnDevicesTest, registration_without_token_or_identity_is_skipped_and_logged)
{
    // No signUp() here, so there is no token. The skip happens before a request is made, and the
    // log gives the reason.
    test::await(devices()->ensureDeviceRecord());
    EXPECT_EQ(logged(u"device"_s, u"register_skip"), std::vector<std::string> { R"({"why":"no_token"})" });
    EXPECT_EQ(requests("POST", u"/api/devices"_s), 0u);
}

TEST_F(OwnDevicesTest, device_list_goes_once_to_each_linked_contact_when_its_ids_change_and_never_to_the_blocked)
{
    signUp();
    // Of four chats two qualify: Bert is blocked and the note has no account.
    m_conversations = { chatWith(u"c-anna"_s, u"acct-anna"_s), chatWith(u"c-bert"_s, u"acct-bert"_s),
        chatWith(u"c-note"_s, std::nullopt), chatWith(u"c-cara"_s, u"acct-cara"_s) };
    m_blocked = { u"acct-bert"_s };
    auto own = devices();
    // Gives this object its id first; the message carries it as "sdev".
    test::await(own->ensureDeviceId());

    listOnly({ u"dev-a"_s, u"dev-b"_s });
    test::await(own->refreshDevices());
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0].to, u"acct-anna"_s);
    EXPECT_EQ(m_sent[1].to, u"acct-cara"_s);
    const Json& message = m_sent[0].message;
    EXPECT_EQ(message["op"], "devlist");
    // The relay's names are shortened on the way: device_id becomes id, device_pub becomes pub and
    // is_primary becomes primary.
    EXPECT_EQ(message["devices"][0],
        (Json { { "id", "dev-a" }, { "pub", "pub-dev-a" }, { "primary", true }, { "spk", "spk-dev-a" } }));
    EXPECT_EQ(message["devices"][1]["primary"], false);
    EXPECT_EQ(qstr(message["sdev"].get<std::string>()), own->deviceId().value());
    EXPECT_TRUE(message.contains("spk") && message.contains("spk_sig"));
    EXPECT_EQ(own->deviceListSig(), u"dev-a,dev-b"_s);

    // Hooks add up, so the old answer has to go before the next list is set.
    m_server->clearHooks();
    listOnly({ u"dev-b"_s, u"dev-a"_s });
    test::await(own->refreshDevices());
    EXPECT_EQ(m_sent.size(), 2u) << "a reordered list is the same list";

    m_server->clearHooks();
    listOnly({ u"dev-b"_s, u"dev-c"_s, u"dev-a"_s });
    test::await(own->refreshDevices());
    // A third id makes it a new list: two more messages on top of the first two.
    EXPECT_EQ(m_sent.size(), 4u);
}

TEST_F(OwnDevicesTest, device_list_to_one_peer_goes_only_to_its_linked_chat)
{
    signUp();
    m_conversations = { chatWith(u"c-anna"_s, u"acct-anna"_s), chatWith(u"c-cara"_s, u"acct-cara"_s) };
    auto own = devices();
    listOnly({ u"dev-a"_s });
    // Without a channel the refresh sends nothing, which leaves the later broadcast as the only
    // source of messages.
    m_hasChannel = false;
    test::await(own->refreshDevices());
    EXPECT_TRUE(m_sent.empty()) << "nothing is sent without a channel";
    m_hasChannel = true;
    // Goes out on request, without another refresh, and passes Anna by because the account names
    // Cara.
    test::await(own->broadcastDeviceList(u"acct-cara"_s));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0].to, u"acct-cara"_s);
}

TEST_F(OwnDevicesTest, revoking_another_device_without_a_device_token_registers_this_one_first)
{
    signUp();
    const auto [otherId, otherToken] = addOtherDevice();
    auto own = devices();
    EXPECT_EQ(test::await(own->revokeDevice(otherId)), std::nullopt);
    // One registration is the other device's from the setup, the second is this device's own, made
    // because revoking needs a device token.
    EXPECT_EQ(requests("POST", u"/api/devices"_s), 2u);
    EXPECT_EQ(requests("DELETE", u"/api/devices/"_s + otherId), 1u);
    for (const Json& device : own->devices())
        EXPECT_NE(qstr(device["device_id"].get<std::string>()), otherId);
}

TEST_F(OwnDevicesTest, revoking_without_an_account_session_says_so)
{
    // Without signUp() there is no session, so the answer is a sentence for the user instead of a
    // request.
    EXPECT_EQ(test::await(devices()->revokeDevice(u"someone"_s)),
        u"This device holds no account session, so the relay cannot be asked."_s);
}

} // namespace
} // namespace velkani
