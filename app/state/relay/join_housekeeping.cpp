/*
 * Does the work that follows a join: a pass of overlapping steps, a repeating redrive of
 * undelivered messages, and the upkeep of the media limit, the relay's frontends and the pq
 * prekey. afterJoin passes run to the gate, which holds it while callSettingUp answers true. run
 * also arms the redrive timer, which arms itself again after each firing until stopRedrive. The
 * coroutines here take a life watch before their first wait and consult it before they touch
 * members again.
 */
#include "app/state/relay/join_housekeeping.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/velkani_http.h"
#include "app/state/common/state_log.h"
#include "app/state/relay/relay_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

JoinHousekeeping::JoinHousekeeping(const RelayHooks& hooks, RelayFamily& family)
    : m_hooks(hooks), m_steps(hooks.join), m_family(family),
      m_gate([this] { return callSettingUp(); },
          [](const QString& action, const QString& what, qint64 ms) {
              Json data { { "what", what } };
              // The gate passes -1 when it starts to hold work, and that entry gets no ms. The
              // entry for the later run carries the time waited.
              if (ms >= 0)
                  data["ms"] = ms;
              logState(u"call", action, data);
          })
{
}

JoinHousekeeping::~JoinHousekeeping()
{
    // The redrive needs no call here: its scheduled call is a member and is destroyed with this
    // object, which is all stopRedrive does to it.
    m_pq->stop();
}

void JoinHousekeeping::stop()
{
    stopRedrive();
    m_pq->stop();
}

bool JoinHousekeeping::callSettingUp() const
{
    const CallPhase phase = m_steps.callPhase();
    if (phase == CallPhase::incoming || phase == CallPhase::connecting)
        return true;
    const qint64 ringWakeAtMs = m_family.ringWakeAtMs();
    const qint64 sinceWake = Clock::instance().nowMs() - ringWakeAtMs;
    const bool recentWake = ringWakeAtMs > 0
        && sinceWake < std::chrono::duration_cast<std::chrono::milliseconds>(kRingWakeWindow).count();
    // A recent ring wake counts as set-up even before the phase shows an incoming call. Once a
    // call is active or outgoing, the wake no longer holds work back. A wake time of 0 means there
    // was none.
    return recentWake && phase != CallPhase::active && phase != CallPhase::outgoing;
}

void JoinHousekeeping::afterJoin()
{
    m_gate.after(u"join"_s, [this] { run(); });
}

// The steps overlap: each is started without waiting for the one before.
void JoinHousekeeping::run()
{
    m_steps.resyncProfile();
    m_steps.reboxDiscovery();
    // Dropping a QCoro task does not cancel it: the coroutine runs on and frees itself when it
    // ends. The same holds for the other unused tasks in this method.
    auto verifier = m_steps.ensureLostVerifier();
    Q_UNUSED(verifier);
    auto control = m_hooks.events.refreshAccountControl(u"join"_s);
    Q_UNUSED(control);
    m_steps.autoUpdatePacks();
    m_steps.refreshAllPresence();
    auto pq = publishPqPrekey();
    Q_UNUSED(pq);
    m_steps.forgetGoneDevices();
    m_steps.forgetRefreshedPeers();
    auto flushing = m_steps.flushOutbox();
    Q_UNUSED(flushing);
    auto redriving = m_steps.redriveUndelivered();
    Q_UNUSED(redriving);
    m_steps.redriveStoryDeletes();
    m_steps.sendPendingRevokes();
    // A later run replaces the pending call, so there is one redrive timer however many joins
    // happen.
    armRedrive();
    m_steps.reemitReadReceipts();
    m_steps.reemitTakenReceipts();
    m_steps.forgetPeerRetries();
    auto record = m_hooks.account.ensureDeviceRecord();
    Q_UNUSED(record);
    auto frontends = refreshFrontends();
    Q_UNUSED(frontends);
    auto corpus = m_steps.refreshCorpus();
    Q_UNUSED(corpus);
    auto link = m_family._refreshLinkType();
    Q_UNUSED(link);
    m_steps.resolveDataRegion();
    m_steps.abMaybeOffer();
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
    auto redriving = m_steps.redriveUndelivered();
    Q_UNUSED(redriving);
    m_steps.redriveStoryDeletes();
}

void JoinHousekeeping::stopRedrive()
{
    m_redrive.reset();
}

void JoinHousekeeping::adoptMediaLimit(std::optional<qint64> bytes)
{
    // A limit no larger than the headroom would leave zero or less, so it is ignored and the
    // earlier limit stays.
    if (!bytes || *bytes <= kMediaHeadroom)
        return;
    const qint64 limit = *bytes - kMediaHeadroom;
    if (m_mediaMaxBytes == limit)
        return;
    m_mediaMaxBytes = limit;
    auto saving = m_hooks.store->saveMediaMaxBytes(limit);
    Q_UNUSED(saving);
    // Logs the number as it was given, while the saved limit is smaller by the headroom.
    logState(u"relay", u"media_limit", Json { { "bytes", *bytes } });
}

QCoro::Task<> JoinHousekeeping::refreshFrontends()
{
    const LifeToken::Watch life = m_life.watch();
    const auto now = Clock::instance().sinceEpoch();
    if (m_frontendsFetchedAt && now - *m_frontendsFetchedAt < kFrontendsEvery)
        co_return;
    std::optional<std::map<QString, QStringList>> frontends;
    try {
        auto fetching = RelayApi(m_hooks.account.relayBaseUrl()).frontends();
        frontends = co_await std::move(fetching);
    } catch (const std::exception&) {
        if (!life.gone())
            logState(u"relay", u"frontends_skip", Json { { "why", "fetch_fail" } });
        co_return;
    }
    // The wait is over and members are written next, so the life has to be tested between the two.
    life.check();
    if (!frontends || frontends->empty()) {
        logState(u"relay", u"frontends_skip", Json { { "why", "none" } });
        co_return;
    }
    // Set only for a non-empty answer, so a failed or empty fetch does not delay the next attempt.
    // The time was read before the fetch, so the interval counts from its start.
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
    // Applied before the save, so the addresses are handed over even if saving them throws.
    VelkaniHttp::applyFrontends(*frontends);
    const auto store = m_hooks.store;
    auto saving = store->saveFrontends(QString::fromStdString(saved.dump()));
    co_await std::move(saving);
    // From the save on, only locals and the watch are used, so this object may go away during that
    // wait.
    if (!life.gone())
        logState(u"relay", u"frontends_ok", Json { { "hosts", hosts }, { "ips", ips } });
}

QCoro::Task<> JoinHousekeeping::publishPqPrekey()
{
    const LifeToken::Watch life = m_life.watch();
    // Held here until the publication is done with it.
    const std::shared_ptr<const VelkaniIdentity> identity = m_family.connection().relayIdentity();
    if (!identity)
        co_return;
    const auto store = m_hooks.store;
    const std::optional<QString> token = co_await store->readToken();
    // The life is tested before m_pq and m_hooks are used again; without a stored token nothing is
    // published.
    if (life.gone() || !token)
        co_return;
    auto publishing = m_pq->publish(m_hooks.account.relayBaseUrl(), *token, *identity);
    co_await std::move(publishing);
}

} // namespace velkani
