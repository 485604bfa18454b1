/*
 * Runs a two-step exchange in memory: start opens a gate and passes its code to onCode, and
 * confirm trades gate id and code for a pass. Both drop expired entries before looking anything
 * up, so whatever they find is still in force. Gates are keyed by their random id and waits by
 * account, so closing a gate does not shorten the account's wait.
 */
#include "relay/board_gates.h"

#include "app/util/json_parse.h"
#include "relay/relay_pow.h"
#include "relay/relay_server.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace velkani::relay {
namespace {

constexpr int kCodeDigits = 6;
constexpr quint32 kCodeRange = 1'000'000; // every code of six digits
constexpr int kIdBytes = 12;

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    // Fills whole 32-bit words, so bytes must be a multiple of 4 or the tail stays uninitialized.
    // 12 bytes are 3 words and give 24 hex digits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

QString randomCode()
{
    // The upper bound is exclusive, giving 0 to 999999; padding turns 42 into "000042".
    const quint32 n = QRandomGenerator::system()->bounded(kCodeRange);
    return QStringLiteral("%1").arg(n, kCodeDigits, 10, QLatin1Char('0'));
}

QString iso(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

Json objectOf(const RelayRequest& request)
{
    Json body = parseJson(request.body);
    if (!body.is_object())
        throw RequestRefused("bad_gate");
    return body;
}

// A text member, never empty; refused otherwise.
QString requiredText(const Json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string() || it->get<std::string>().empty())
        throw RequestRefused("bad_gate");
    return qstr(it->get<std::string>());
}

} // namespace

BoardGates::BoardGates(RelayServer& server, RelayPow& pow, BoardGateOptions options)
    : m_pow(pow), m_options(std::move(options))
{
    // The handlers capture this, so the object must stay in place for as long as the server may
    // call them.
    server.route("POST", QStringLiteral("/api/board/gate/start"),
        [this](const RelayRequest& request) { return start(request); });
    server.route("POST", QStringLiteral("/api/board/gate/confirm"),
        [this](const RelayRequest& request) { return confirm(request); });
}

qint64 BoardGates::now() const
{
    return m_options.nowMs ? m_options.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void BoardGates::forgetExpired(qint64 now)
{
    // A gate is already gone at the exact millisecond it expires.
    std::erase_if(m_gates, [now](const auto& entry) { return entry.second.expiresMs <= now; });
    // Once the full wait has passed the entry goes, so one that start still finds means the
    // account must wait.
    std::erase_if(m_lastStartMs, [this, now](const auto& entry) { return now - entry.second >= m_options.waitMs; });
}

RelayResponse BoardGates::start(const RelayRequest& request)
{
    const Json body = objectOf(request);
    const QString account = requiredText(body, "account");
    if (requiredText(body, "purpose") != QStringLiteral("app"))
        throw RequestRefused("bad_gate");
    // A missing proof is passed on as null. The check comes before any state changes, so a refused
    // request does not start the account's wait.
    if (!m_pow.verifyProof(body.value("pow", Json())))
        throw RequestRefused("pow", 403);
    const qint64 at = now();
    forgetExpired(at);
    if (const auto last = m_lastStartMs.find(account); last != m_lastStartMs.end()) {
        const qint64 leftMs = m_options.waitMs - (at - last->second);
        // Rounds up to whole seconds so a client does not return early: 1500 ms left gives 2, and
        // 1 ms gives 1.
        return RelayResponse::json(429, Json { { "error", "wait" }, { "retry_after", (leftMs + 999) / 1000 } });
    }
    m_lastStartMs[account] = at;
    const QString gate = randomHex(kIdBytes);
    // The reference stays valid because it points at the stored map element.
    const Gate& opened = m_gates[gate] = Gate { account, randomCode(), at + m_options.codeLifeMs, 0 };
    if (m_options.onCode) {
        // The code leaves only through this callback; the HTTP answer carries just the gate id.
        m_options.onCode(account,
            Json { { "ticket", QStringLiteral("app-") + randomHex(kIdBytes) }, { "otp", opened.otp },
                { "purpose", "app" }, { "until", iso(opened.expiresMs) }, { "gate", gate } });
    }
    return RelayResponse::json(200, Json { { "gate", gate } });
}

RelayResponse BoardGates::confirm(const RelayRequest& request)
{
    const Json body = objectOf(request);
    const QString gateId = requiredText(body, "gate");
    const QString otp = requiredText(body, "otp");
    const qint64 at = now();
    forgetExpired(at);
    const auto gate = m_gates.find(gateId);
    if (gate == m_gates.end())
        throw RequestRefused("no_gate", 404);
    if (gate->second.otp != otp) {
        // With codeTries at 5, the fifth wrong code closes the gate. That reply is still
        // "bad_code"; the next attempt gets "no_gate".
        if (++gate->second.wrongTries >= m_options.codeTries)
            m_gates.erase(gate);
        throw RequestRefused("bad_code", 403);
    }
    // Erased before answering, so the same code cannot earn a second pass.
    m_gates.erase(gate);
    return RelayResponse::json(200,
        Json { { "pass", randomHex(kIdBytes * 2) }, { "until", iso(at + m_options.passLifeMs) },
            { "uses", m_options.passUses } });
}

} // namespace velkani::relay
