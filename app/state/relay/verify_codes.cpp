/*
 * Checks the one-time codes that arrive as relay events, recognises repeats and words the notice
 * for the chat. An event goes through parse() first; noteSeen() then answers whether its ticket
 * and code are new, and only then are shown() and notice() of use. The seen entries are read from
 * the secure store on first need, kept in memory and written back whole with each new code.
 */
#include "app/state/relay/verify_codes.h"

#include "app/data/secure_store.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QDateTime>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The support site that asks for the codes; the notices name it.
const QString kSupportHost = QStringLiteral("support.velkani.app");
// Ten minutes, the same span the notice names in its text; change both together.
constexpr qint64 kDefaultValidityMs = 600'000;
constexpr qint64 kKeptAfterValidityMs = 3'600'000;

QString textField(const Json& data, const char* key)
{
    if (!data.is_object() || !data.contains(key) || !data[key].is_string())
        return {};
    return QString::fromStdString(data[key].get<std::string>());
}

// What each known purpose asks to do; "app" codes go to the app's own waiter.
const std::map<QString, QString>& purposePhrases()
{
    static const std::map<QString, QString> phrases {
        { u"ticket"_s, u"open a support ticket"_s },
        { u"feedback"_s, u"send feedback"_s },
        { u"idea"_s, u"post a roadmap idea"_s },
        { u"reply"_s, u"reply on a support or roadmap thread"_s },
    };
    return phrases;
}

} // namespace

std::optional<VerifyCode> VerifyCodes::parse(const Json& data)
{
    static const QRegularExpression ticketPattern(u"^[A-Za-z0-9_-]{1,64}$"_s);
    static const QRegularExpression otpPattern(u"^[0-9]{4,10}$"_s);
    VerifyCode code { textField(data, "ticket"), textField(data, "otp"), textField(data, "purpose"),
        textField(data, "until"), std::nullopt };
    // The gate stays none when absent, which is different from a gate that is present but empty.
    // It never causes a refusal.
    if (data.is_object() && data.contains("gate") && data["gate"].is_string())
        code.gate = textField(data, "gate");
    const bool knownPurpose = code.purpose == u"app" || purposePhrases().contains(code.purpose);
    if (!ticketPattern.match(code.ticket).hasMatch() || !otpPattern.match(code.otp).hasMatch() || !knownPurpose)
        return std::nullopt;
    return code;
}

QString VerifyCodes::shown(const QString& otp)
{
    // "123456" becomes "123 456". Codes may have four to ten digits, and "12345" stays as it is.
    return otp.size() == 6 ? otp.left(3) + u' ' + otp.right(3) : otp;
}

QString VerifyCodes::notice(const QString& code, const QString& purpose)
{
    // The purpose must be one of the listed phrases, since at() throws for any other, "app"
    // included.
    return u"Someone on "_s + kSupportHost + u" wants to "_s + purposePhrases().at(purpose)
        + u" as this account. Code: "_s + code
        + u" — valid for 10 minutes. Type it there to go ahead. If that was not you, ignore this: nothing is "_s
          u"posted without it, and we never ask for this code anywhere else."_s;
}

QCoro::Task<> VerifyCodes::load()
{
    std::map<QString, qint64> seen;
    const auto store = m_store;
    const std::optional<QString> text = co_await store->readVerifySeen();
    const Json parsed = text ? parseJson(*text) : Json();
    // Entries that are not whole numbers are skipped. Without a usable object the map stays empty
    // but is still set below, so later checks do not read the store again.
    if (parsed.is_object()) {
        for (const auto& [key, value] : parsed.items()) {
            if (value.is_number_integer())
                seen[QString::fromStdString(key)] = value.get<qint64>();
        }
    }
    // Another check may have finished loading during the wait and added its code; replacing its
    // map would lose that entry.
    if (!m_seen)
        m_seen = std::move(seen);
}

QCoro::Task<bool> VerifyCodes::noteSeen(QString ticket, QString code, QString until)
{
    // Keeps this object alive through the load, even if its owner lets go.
    const auto self = shared_from_this();
    if (!m_seen) {
        auto loading = load();
        co_await std::move(loading);
    }
    // No wait follows from here to the insertion, so two deliveries of the same code cannot both
    // be found new.
    const qint64 now = Clock::instance().nowMs();
    std::erase_if(*m_seen, [now](const auto& entry) { return entry.second < now; });
    // parse() lets no bar into a ticket or a code, so two different pairs cannot give the same
    // key.
    const QString key = ticket + u'|' + code;
    if (m_seen->contains(key))
        co_return false;
    const QDateTime validUntil = QDateTime::fromString(until, Qt::ISODateWithMs);
    // With no readable end and the clock at 1,000,000, validity ends at 1,600,000 and the entry is
    // kept until 5,200,000.
    const qint64 ends = validUntil.isValid() ? validUntil.toMSecsSinceEpoch() : now + kDefaultValidityMs;
    (*m_seen)[key] = ends + kKeptAfterValidityMs;
    Json saved = Json::object();
    for (const auto& [k, forgetAt] : *m_seen)
        saved[k.toStdString()] = forgetAt;
    // Not awaited: the map in memory already catches repeats during this run, and the stored copy
    // serves the next one.
    auto saving = m_store->saveVerifySeen(QString::fromStdString(saved.dump()));
    Q_UNUSED(saving);
    co_return true;
}

} // namespace velkani
