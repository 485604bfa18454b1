/*
 * Runs one publication at a time: first the check of the post-quantum code, then the uploads of
 * the signing key, the prekey and the capabilities, in that order. Success is remembered only when
 * the relay took all three. A refusal, a missing payload or an exception leaves m_published false,
 * so a later call starts again from the check.
 */
#include "app/state/pq_publication.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"

#include <memory>

namespace velkani {

namespace {

void logCrypto(QStringView action, Json data = nullptr)
{
    EventLog::instance().log(u"crypto", action, std::move(data));
}

// One upload: published, skipped (the relay answered no), or failed (thrown).
QCoro::Task<bool> upload(QCoro::Task<bool> call, QStringView published, QStringView skipped)
{
    // An exception from the call passes through unlogged here; publish() catches it, and the
    // uploads after it are not tried.
    const bool taken = co_await std::move(call);
    logCrypto(taken ? published : skipped);
    co_return taken;
}

} // namespace

QCoro::Task<> PqPublication::publish(QString relayUrl, QString token, const VelkaniIdentity& identity)
{
    // A call during a running publication returns at once and is not queued.
    if (m_published || m_running || token.isEmpty())
        co_return;
    m_running = true;
    const auto self = shared_from_this();
    // The identity is the caller's: a copy from its phrase outlives every wait.
    const auto own = std::make_shared<const VelkaniIdentity>(VelkaniIdentity::fromMnemonic(identity.mnemonic()));
    bool done = false;
    try {
        const PqKatResult kat = co_await PqKat::run();
        // When the check fails nothing is uploaded, and the code it gave becomes part of the
        // logged event.
        if (!kat.passed) {
            logCrypto(QStringLiteral("pq_") + kat.code, Json { { "d", kat.detail.toStdString() } });
        } else {
            const RelayApi api(relayUrl);
            const PublicKey32 spk = own->signedPreKeyPub();
            const QByteArray spkBytes(reinterpret_cast<const char*>(spk.data()), qsizetype(spk.size()));
            // Both payloads are built before the first upload. One that comes back as none skips
            // its own upload only: with no prekey, the signing key and the capabilities still go
            // out, but done stays false.
            const std::optional<Json> auth = co_await PqAuth::payload(*own, spkBytes);
            const std::optional<Json> prekey = co_await PqPrekey::publishPayload(*own);
            bool authOk = false;
            bool prekeyOk = false;
            if (auth)
                authOk = co_await upload(api.putPqAuth(token, *auth), u"pq_auth_published", u"pq_auth_publish_skip");
            if (prekey)
                prekeyOk = co_await upload(api.putPqPrekey(token, *prekey), u"pq_published", u"pq_publish_skip");
            const bool capsOk = co_await upload(api.putCaps(token), u"caps_published", u"caps_publish_skip");
            done = authOk && prekeyOk && capsOk;
        }
    } catch (const std::exception& error) {
        logCrypto(u"pq_publish_fail", Json { { "e", EventLog::ownErrText(error).toStdString() } });
    }
    // Reached after a caught failure too; left true, it would turn away every later call.
    m_running = false;
    m_published = done;
}

} // namespace velkani
