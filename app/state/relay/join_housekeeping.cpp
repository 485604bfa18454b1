#include "app/state/relay/join_housekeeping.h"

#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/velkani_http.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/app_state.h"
#include "app/state/send/outbox.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/support/support_family.h"
#include "app/state/weak_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

JoinHousekeeping::JoinHousekeeping(AppState& state)
    : m_state(&state), m_gate([this] { return callSettingUp(); },
                           [this](const QString& action, const QString& what, qint64 ms) {
                               Json data { { "what", what } };
                               if (ms >= 0)
                                   data["ms"] = ms;
                               m_state->_log(u"call"_s, action, data);
                           })
{
}

JoinHousekeeping::~JoinHousekeeping()
{
    m_pq->stop();
}

void JoinHousekeeping::stop()
{
    stopRedrive();
    m_pq->stop();
}

bool JoinHousekeeping::callSettingUp() const
{
    const CallPhase phase = m_state->callEngine().phase();
    if (phase == CallPhase::incoming || phase == CallPhase::connecting)
        return true;
    const qint64 sinceWake = Clock::instance().nowMs() - m_state->m_ringWakeAtMs;
    const bool recentWake = m_state->m_ringWakeAtMs > 0
        && sinceWake < std::chrono::duration_cast<std::chrono::milliseconds>(kRingWakeWindow).count();
    return recentWake && phase != CallPhase::active && phase != CallPhase::outgoing;
}

void JoinHousekeeping::afterJoin()
{
    m_gate.after(u"join"_s, [this] { run(); });
}

// The steps overlap: each is started without waiting for the one before.
void JoinHousekeeping::run()
{
    AppState& s = *m_state;
    LaterSteps& later = s.m_laterSteps;
    s.profileDistribution().resyncProfileOnConnect();
    later.reboxDiscoveryOnce();
    auto verifier = s.lostDevice().ensureLostVerifier();
    Q_UNUSED(verifier);
    auto control = s.refreshAccountControl(u"join"_s);
    Q_UNUSED(control);
    later.autoUpdatePacks();
    later.refreshAllPresence();
    auto pq = publishPqPrekey();
    Q_UNUSED(pq);
    s.sessionLayer().devices.forgetGone();
    s.outbox().forgetRefreshedPeers();
    auto flushing = s._flushOutbox();
    Q_UNUSED(flushing);
    auto redriving = s._redriveUndelivered();
    Q_UNUSED(redriving);
    later.redriveStoryDeletes();
    armRedrive();
    s._reemitReadReceipts();
    later.forgetPeerRetries();
    auto record = s._ensureDeviceRecord();
    Q_UNUSED(record);
    auto frontends = refreshFrontends();
    Q_UNUSED(frontends);
    auto corpus = s.support().refreshCorpus();
    Q_UNUSED(corpus);
    auto link = s._refreshLinkType();
    Q_UNUSED(link);
    later.resolveDataRegion();
    later.abMaybeOffer();
}

void JoinHousekeeping::armRedrive()
{
    m_redrive = Clock::instance().schedule(kRedriveEvery, [this] {
        // The call that runs now stays alive until the next one fires.
        m_firedRedrive = std::move(m_redrive);
        redrive();
        armRedrive();
    });
}

void JoinHousekeeping::redrive()
{
    auto redriving = m_state->_redriveUndelivered();
    Q_UNUSED(redriving);
    m_state->m_laterSteps.redriveStoryDeletes();
}

void JoinHousekeeping::stopRedrive()
{
    m_redrive.reset();
}

void JoinHousekeeping::adoptMediaLimit(std::optional<qint64> bytes)
{
    if (!bytes || *bytes <= kMediaHeadroom)
        return;
    const qint64 limit = *bytes - kMediaHeadroom;
    if (m_mediaMaxBytes == limit)
        return;
    m_mediaMaxBytes = limit;
    auto saving = m_state->m_store->saveMediaMaxBytes(limit);
    Q_UNUSED(saving);
    m_state->_log(u"relay"_s, u"media_limit"_s, Json { { "bytes", *bytes } });
}

QCoro::Task<> JoinHousekeeping::refreshFrontends()
{
    const QPointer<AppState> state = m_state;
    const auto now = Clock::instance().sinceEpoch();
    if (m_frontendsFetchedAt && now - *m_frontendsFetchedAt < kFrontendsEvery)
        co_return;
    std::optional<std::map<QString, QStringList>> frontends;
    try {
        auto fetching = RelayApi(m_state->m_relayBaseUrl).frontends();
        frontends = co_await std::move(fetching);
    } catch (const std::exception&) {
        if (state)
            state->_log(u"relay"_s, u"frontends_skip"_s, Json { { "why", "fetch_fail" } });
        co_return;
    }
    AppState& s = alive(state);
    if (!frontends || frontends->empty()) {
        s._log(u"relay"_s, u"frontends_skip"_s, Json { { "why", "none" } });
        co_return;
    }
    m_frontendsFetchedAt = now;
    qint64 ips = 0;
    Json saved = Json::object();
    for (const auto& [host, addresses] : *frontends) {
        ips += addresses.size();
        Json list = Json::array();
        for (const QString& address : addresses)
            list.push_back(address);
        saved[host.toStdString()] = std::move(list);
    }
    const auto hosts = static_cast<qint64>(frontends->size());
    VelkaniHttp::applyFrontends(*frontends);
    const auto store = s.m_store;
    auto saving = store->saveFrontends(QString::fromStdString(saved.dump()));
    co_await std::move(saving);
    if (state)
        state->_log(u"relay"_s, u"frontends_ok"_s, Json { { "hosts", hosts }, { "ips", ips } });
}

QCoro::Task<> JoinHousekeeping::publishPqPrekey()
{
    const QPointer<AppState> state = m_state;
    // Held here until the publication is done with it.
    const std::shared_ptr<const VelkaniIdentity> identity = m_state->m_connection->relayIdentity();
    if (!identity)
        co_return;
    const auto store = m_state->m_store;
    const std::optional<QString> token = co_await store->readToken();
    if (!state || !token)
        co_return;
    auto publishing = m_pq->publish(state->m_relayBaseUrl, *token, *identity);
    co_await std::move(publishing);
}

} // namespace velkani
