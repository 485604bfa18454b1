/*
 * Runs the post-quantum self-test, builds the auth proof and the prekey payload from the identity,
 * and sends them to the relay one after another, the capability list last. publish holds m_running
 * for its whole run, so a second call returns at once. Each request goes through upload, which
 * asks m_stopped just before sending and logs the outcome. A run that ends incomplete leaves
 * m_published false, and a later call starts over from the self-test.
 */
#include "app/state/sessions/pq_publication.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"

namespace velkani {

namespace {

void logCrypto(QStringView action, Json data = nullptr)
{
    EventLog::instance().log(u"crypto", action, std::move(data));
}

} // namespace

QCoro::Task<bool> PqPublication::upload(
    std::function<QCoro::Task<bool>()> call, QStringView published, QStringView skipped)
{
    // Asked before each request: a stop during one upload lets that request finish and holds back
    // the next.
    if (m_stopped)
        co_return false;
    auto calling = call();
    const bool taken = co_await std::move(calling);
    logCrypto(taken ? published : skipped);
    co_return taken;
}

QCoro::Task<> PqPublication::publish(QString relayUrl, QString token, const VelkaniIdentity& identity)
{
    if (m_published || m_running || token.isEmpty())
        co_return;
    m_running = true;
    // The owner may drop its pointer during a wait; this one keeps the flags written at the end
    // valid.
    const auto self = shared_from_this();
    bool done = false;
    try {
        const PqKatResult kat = co_await PqKat::run();
        if (!kat.passed) {
            logCrypto(QStringLiteral("pq_") + kat.code, Json { { "d", kat.detail.toStdString() } });
        } else if (!m_stopped) {
            const RelayApi api(relayUrl);
            const PublicKey32 spk = identity.signedPreKeyPub();
            const QByteArray spkBytes(reinterpret_cast<const char*>(spk.data()), qsizetype(spk.size()));
            const std::optional<Json> auth = co_await PqAuth::payload(identity, spkBytes);
            const std::optional<Json> prekey = co_await PqPrekey::publishPayload(identity);
            // A proof the relay did not take is tried again with the rest.
            bool authOk = !auth;
            // Without a payload authOk stays true, so a missing proof does not hold back `done`,
            // while one the relay refused does.
            if (auth) {
                const auto putAuth = [&api, &token, &auth] { return api.putPqAuth(token, *auth); };
                authOk = co_await upload(putAuth, u"pq_auth_published", u"pq_auth_publish_skip");
            }
            // Peers are told of the capabilities only once the prekey is there to use.
            const auto putPrekey = [&api, &token, &prekey] { return api.putPqPrekey(token, *prekey); };
            if (prekey && co_await upload(putPrekey, u"pq_published", u"pq_publish_skip")) {
                const auto putCaps = [&api, &token] { return api.putCaps(token); };
                const bool capsOk = co_await upload(putCaps, u"caps_published", u"caps_publish_skip");
                done = authOk && capsOk;
            }
        }
    } catch (const std::exception& error) {
        logCrypto(u"pq_publish_fail", Json { { "e", EventLog::ownErrText(error).toStdString() } });
    }
    // Reached after a caught error too, with `done` still false, so the next call may try again.
    m_running = false;
    m_published = done;
}

} // namespace velkani
