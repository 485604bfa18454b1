#pragma once

// A joined state over the local relay with its Echo service, consent given.

#include "app/diag/event_log.h"
#include "app/models/public_echo_records.h"
#include "app/social/echo/echo_public_crypto.h"
#include "app/state/social/public_echo_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

inline const bool kEchoesServed = (LocalRelay::serveEchoes = true);

// `head` padded to `size` bytes: enough for the service's picture check.
inline QByteArray padded(QByteArray head, qsizetype size)
{
    head.append(QByteArray(size - head.size(), 'x'));
    return head;
}

inline const QString kSwitchedOff = u"Public Echoes are switched off on this rail right now."_s;

class PublicEchoTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEchoesServed);
        RelayStateTest::SetUp();
        ASSERT_TRUE(relay().echoes);
        relay().echoes->clear();
        relay().control->announceEchoes(std::nullopt);
        // The service's day is the app's, on the test's clock.
        relay().echoes->today = [] { return EchoPublicCrypto::utcDay(); };
    }

    PublicEchoFamily& echoes() { return state().publicEchoes(); }

    // Consent given, the relay announcing open Echoes at `origin`, joined.
    void joinOpen(const QString& origin)
    {
        put(u"velkani.echo_consent"_s, PublicEchoFamily::kConsentVersion);
        relay().control->announceEchoes(Json { { "public", "on" }, { "open", true }, { "origin", origin } });
        await(state().loadSettings());
        connectLive();
        VELKANI_WAIT_TRUE(echoes().publicEchoesAvailable());
    }

    // Echo `id` on the service with `posts` top-level posts p0, p1, ...
    PublicEcho addEcho(const QString& id, int posts, Json extra = Json::array())
    {
        const Json description { { "id", id }, { "handle", "h" + id.toStdString() }, { "title", "T" } };
        relay().echoes->createEcho(description);
        Json list = Json::array();
        for (int i = 0; i < posts; ++i)
            list.push_back(Json { { "id", "p" + std::to_string(i) }, { "pn", "pnX" }, { "body", "b" },
                { "created", 1'790'000'000'000 + i } });
        for (Json& post : extra)
            list.push_back(post);
        relay().echoes->seedPosts(id, list);
        return *PublicEcho::fromJson(description);
    }

    size_t requests(const char* method, const QString& path) const { return statuses(method, path).size(); }
    size_t signings() const { return requests("POST", u"/api/echo_attune/sign"_s); }
};

} // namespace velkani::test
