#pragma once

// Account-level tests on the local relay: an installation after quick start
// (registered, connected, its real database), the relay's answers to chosen
// requests scripted, and the bodies of the requests it took recorded.

#include "app/crypto/identity/velkani_identity.h"
#include "app/state/account/account_family.h"
#include "relay/relay_server.h"
#include "tests/state/account/lifecycle_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <map>
#include <vector>

namespace velkani::test {

class OwnAccountTest : public LifecycleTest {
protected:
    void SetUp() override
    {
        LifecycleTest::SetUp();
        relay().server->addHook([this](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
            const std::pair<QByteArray, QString> key { request.method, request.path };
            Json body = Json::parse(request.body.toStdString(), nullptr, false);
            m_bodies[key].push_back(body.is_discarded() ? Json::object() : body);
            const auto scripted = m_scripted.find(key);
            if (scripted == m_scripted.end())
                return std::nullopt;
            return relay::HookAction::answer(scripted->second);
        });
    }
    void TearDown() override { relay().server->clearHooks(); }

    // The relay answers `method path` with this from now on.
    void script(const QByteArray& method, const QString& path, relay::RelayResponse answer)
    {
        m_scripted.insert_or_assign({ method, path }, std::move(answer));
    }
    void unscript() { m_scripted.clear(); }
    // The JSON bodies of the requests the relay took for `method path`.
    const std::vector<Json>& bodies(const QByteArray& method, const QString& path)
    {
        return m_bodies[{ method, path }];
    }

    AppState& account()
    {
        AppState& s = quickStarted();
        m_phrase = stored(QStringLiteral("velkani.mnemonic")).value();
        // The join registers this device's record; requests that need the
        // device token wait until the relay holds the one stored.
        await(s.account()._ensureDeviceRecord());
        EXPECT_TRUE(waitUntil([this] { return stored(QStringLiteral("velkani.device_token")).has_value(); }));
        settle();
        return s;
    }
    QString verifierOf(const QString& pin) { return await(VelkaniIdentity::derivePinVerifier(m_phrase, pin)); }
    // Sets the account PIN the relay checks.
    void setRelayPin(const QString& accountId, const QString& pin)
    {
        Json doc = relay().db->account(accountId).value();
        doc["pin"] = verifierOf(pin);
        relay().db->saveAccount(accountId, QString::fromStdString(doc.value("identity_key", "")), doc);
    }

    std::map<std::pair<QByteArray, QString>, relay::RelayResponse> m_scripted;
    std::map<std::pair<QByteArray, QString>, std::vector<Json>> m_bodies;
};

} // namespace velkani::test
