// The statistics of a group call: every 15 s one report read per leg gives
// the legs up, the worst round trip and loss, and the bytes each way.

#include "app/calls/group_call_engine.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A report value as a number: numeric text counts, anything else is 0.
double numberOf(const Json& values, const char* key)
{
    // An absent key counts as 0 like a bad value, so the sums and maxima in the callers need no
    // checks of their own.
    const auto found = values.find(key);
    if (found == values.end())
        return 0;
    if (found->is_number())
        return found->get<double>();
    if (found->is_string()) {
        bool ok = false;
        const double value = qstr(found->get<std::string>()).toDouble(&ok);
        return ok ? value : 0;
    }
    return 0;
}

// True for the boolean and also for the text "true", as a report may carry the flag in either
// form.
bool nominated(const Json& values)
{
    const auto found = values.find("nominated");
    return found != values.end()
        && ((found->is_boolean() && found->get<bool>()) || (found->is_string() && found->get<std::string>() == "true"));
}

// A report's "kind", or else its "mediaType".
QString mediaKindOf(const Json& values)
{
    auto found = values.find("kind");
    if (found == values.end())
        found = values.find("mediaType");
    return found != values.end() && found->is_string() ? qstr(found->get<std::string>()) : QString();
}

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// A leg's reports, or none when reading them failed.
QCoro::Task<std::optional<std::vector<StatsReport>>> reportsOf(PeerConnectionPtr pc)
{
    // The catch covers stats() throwing at once as well as the wait for its result failing, so one
    // bad leg does not end the loop of the caller.
    try {
        auto reading = pc->stats();
        std::optional<std::vector<StatsReport>> reports = co_await std::move(reading);
        co_return reports;
    } catch (...) {
        co_return std::nullopt;
    }
}

// Bytes of one sample as whole kilobits per second: 1,875,000 bytes * 8 / 15 / 1000 gives 1000.
// The 15 is the sampling period in seconds and has to match kSampleEvery.
qint64 kbps(qint64 bytes)
{
    return std::llround(static_cast<double>(bytes) * 8 / 15 / 1000);
}

} // namespace

// Begins a fresh run. With the byte totals cleared, the first sample of a leg only sets its
// baseline, and the peaks that stopMeshSampling logs start again at 0.
void GroupCallEngine::startMeshSampling()
{
    m_sampleTimer.reset();
    m_bytesOut.clear();
    m_bytesIn.clear();
    m_peakLegs = 0;
    m_worstRttMs = 0;
    m_worstLossPct = 0;
    m_samples = 0;
    armSample();
}

void GroupCallEngine::armSample()
{
    arm(m_sampleTimer, kSampleEvery, [this] {
        // Arming comes before sampling, so the next sample is timed from the start of this one and
        // not from the end of its reads.
        armSample();
        auto sampling = meshSample();
        Q_UNUSED(sampling);
    });
}

QCoro::Task<> GroupCallEngine::meshSample()
{
    if (!active())
        co_return;
    // Each read suspends this coroutine, and the engine can be gone when it resumes. Once life has
    // expired, no member may be touched.
    const std::weak_ptr<const bool> life = m_life;
    // A copy, because legs can join or leave during a read, and that would upset a loop over
    // m_legs itself.
    const std::map<QString, LegPtr> legs = m_legs;
    int up = 0;
    qint64 rttMs = 0;
    double lossPct = 0;
    qint64 sentBytes = 0;
    qint64 receivedBytes = 0;
    for (const auto& [member, leg] : legs) {
        if (!leg->pc)
            continue;
        // Counted before the read, so a connected leg whose statistics fail still counts as up.
        up += leg->connected ? 1 : 0;
        auto reading = reportsOf(leg->pc);
        const std::optional<std::vector<StatsReport>> read = co_await std::move(reading);
        if (life.expired())
            co_return;
        if (!read)
            continue;
        const std::vector<StatsReport>& reports = *read;
        qint64 sent = 0;
        qint64 received = 0;
        for (const StatsReport& report : reports) {
            const Json& values = report.values;
            if (report.type == u"candidate-pair"
                && (nominated(values) || values.value("state", Json()) == Json("succeeded"))) {
                // The report gives seconds: 0.085 becomes 85 ms. The slowest pair over all legs
                // stands.
                rttMs = std::max(rttMs, std::llround(numberOf(values, "currentRoundTripTime") * 1000));
            } else if (report.type == u"outbound-rtp") {
                sent += static_cast<qint64>(numberOf(values, "bytesSent"));
            } else if (report.type == u"inbound-rtp") {
                received += static_cast<qint64>(numberOf(values, "bytesReceived"));
                // Loss is the share of one stream's packets so far: 5 lost and 95 received give 5
                // %. A stream without packets is passed over, which avoids dividing by zero.
                const double lost = numberOf(values, "packetsLost");
                const double total = lost + numberOf(values, "packetsReceived");
                if (total > 0)
                    lossPct = std::max(lossPct, lost * 100 / total);
            }
        }
        // The counters are running totals, so a sample's traffic is the difference from the last
        // one: 900,000 now and 600,000 before add 300,000. A member without an earlier total adds
        // nothing.
        if (const auto before = m_bytesOut.find(member); before != m_bytesOut.end())
            sentBytes += sent - before->second;
        if (const auto before = m_bytesIn.find(member); before != m_bytesIn.end())
            receivedBytes += received - before->second;
        m_bytesOut[member] = sent;
        m_bytesIn[member] = received;
    }
    // The call may have ended during the reads; such a sample reaches neither the peaks nor the
    // log.
    if (!active())
        co_return;
    ++m_samples;
    // The peak counts legs whether connected or not, unlike "up" in the log.
    m_peakLegs = std::max(m_peakLegs, static_cast<int>(legs.size()));
    m_worstRttMs = std::max(m_worstRttMs, rttMs);
    m_worstLossPct = std::max(m_worstLossPct, lossPct);
    log(u"mesh_sample"_s,
        Json { { "legs", legs.size() }, { "up", up }, { "rtt_max_ms", rttMs }, { "loss_max_pct", oneDecimal(lossPct) },
            { "out_kbps", kbps(sentBytes) }, { "in_kbps", kbps(receivedBytes) }, { "video", m_video } });
}

void GroupCallEngine::stopMeshSampling()
{
    m_sampleTimer.reset();
    // No summary for a run without a finished sample. Setting the count to 0 below also makes a
    // second stop log nothing.
    if (m_samples == 0)
        return;
    log(u"mesh_summary"_s,
        Json { { "samples", m_samples }, { "peak_legs", m_peakLegs }, { "worst_rtt_ms", m_worstRttMs },
            { "worst_loss_pct", oneDecimal(m_worstLossPct) }, { "video", m_video } });
    m_samples = 0;
}

// Adds up the framesEncoded totals of the outbound video streams of all legs. It also gives 0 when
// the engine goes away during a read, so 0 alone does not prove that nothing was encoded.
QCoro::Task<qint64> GroupCallEngine::videoFramesEncoded()
{
    const std::weak_ptr<const bool> life = m_life;
    const std::map<QString, LegPtr> legs = m_legs;
    qint64 total = 0;
    for (const auto& [member, leg] : legs) {
        if (!leg->pc)
            continue;
        // A leg whose statistics fail counts nothing.
        auto reading = reportsOf(leg->pc);
        const std::optional<std::vector<StatsReport>> reports = co_await std::move(reading);
        if (life.expired())
            co_return 0;
        for (const StatsReport& report : reports.value_or(std::vector<StatsReport>())) {
            if (report.type == u"outbound-rtp" && mediaKindOf(report.values) == u"video")
                total += static_cast<qint64>(numberOf(report.values, "framesEncoded"));
        }
    }
    co_return total;
}

} // namespace velkani
