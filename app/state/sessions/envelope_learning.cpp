/*
 * Takes in the facts a peer attaches to its envelopes and keeps those that pass the checks.
 * Handles and statuses go into the caller's maps first, then to the settings store as one text of
 * the whole map, and last the changed callback fires, so a listener finds the new value in memory.
 * Sealed-sender keys go to PeerKeys, the per-device capability flags to SealedRouting. Franking
 * results stay in memory as a set of accounts that had at least one matching tag.
 */
#include "app/state/sessions/envelope_learning.h"

#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/common/handle_rules.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/sealed_routing.h"
#include "app/state/wire/frank_check.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qsizetype kSealIdentityKeyBytes = 32;
constexpr qsizetype kSealEncapsulationKeyBytes = 1568;

// A missing or non-array list counts as the one capability "sealed", while an empty array stays
// empty. An entry that is no string is kept as its JSON text, so the number 7 becomes "7" instead
// of throwing.
QStringList capsOf(const Json& ctl)
{
    const Json* caps = jsonread::member(ctl, "caps");
    if (!caps || !caps->is_array())
        return { u"sealed"_s };
    QStringList out;
    for (const Json& cap : *caps)
        out.append(cap.is_string() ? qstr(cap.get<std::string>()) : qstr(cap.dump()));
    return out;
}

// Compares the decoded size, not the text length: with padding, 32 bytes take 44 characters and
// 1568 bytes take 2092. Empty text decodes to none and fails.
bool decodesTo(const QString& text, qsizetype bytes)
{
    const auto decoded = base64Bytes(text);
    return decoded && decoded->size() == bytes;
}

} // namespace

EnvelopeLearning::EnvelopeLearning(const PeerContext& context, PeerKeys& keys, SealedRouting& routing,
    std::map<QString, QString>& handles, std::map<QString, QString>& statuses)
    : m_context(context), m_keys(keys), m_routing(routing), m_handles(handles), m_statuses(statuses)
{
}

void EnvelopeLearning::tell() const
{
    if (changed)
        changed();
}

QCoro::Task<> EnvelopeLearning::saveHandles()
{
    co_await saveQuietly(m_context.settings->savePeerHandles(textMapText(m_handles)));
}

QCoro::Task<> EnvelopeLearning::saveStatuses()
{
    co_await saveQuietly(m_context.settings->savePeerStatuses(textMapText(m_statuses)));
}

QCoro::Task<> EnvelopeLearning::learnHandle(QString from, std::optional<QString> handle, bool overrideKnown)
{
    const auto known = m_handles.find(from);
    const bool isKnown = known != m_handles.end();
    if (!handle) {
        if (!isKnown)
            logState(u"trust", u"handle_hint_absent", Json { { "from", from } });
        co_return;
    }
    const QString cleaned = HandleRules::normalized(*handle);
    // With "ann" known and overrideKnown false, "bob" ends here without a log entry; with true it
    // goes on to validation.
    if (m_context.isOfficial(from) || cleaned.isEmpty() || (isKnown && (known->second == cleaned || !overrideKnown)))
        co_return;
    if (const auto refusal = HandleRules::validate(cleaned)) {
        // The pattern is checked before the reserved names.
        if (*refusal == HandleRules::reservedSentence())
            logState(u"security", u"confusable_handle_refused", Json { { "from", from } });
        else
            logState(u"trust", u"handle_hint_bad", Json { { "from", from }, { "len", cleaned.size() } });
        co_return;
    }
    // The map changes before the save suspends, so a second envelope with the same handle finds it
    // known and does not save again.
    m_handles[from] = cleaned;
    co_await saveHandles();
    tell();
}

QCoro::Task<> EnvelopeLearning::learnStatus(QString from, std::optional<QString> status)
{
    if (!status)
        co_return;
    // Trimming comes before the cut, so leading blanks do not use up the allowance.
    const QString text = status->trimmed().left(kStatusMaxChars);
    const auto known = m_statuses.find(from);
    if (text.isEmpty()) {
        // Clearing a status nobody knew changes nothing, so it neither saves nor tells.
        if (known == m_statuses.end())
            co_return;
        m_statuses.erase(known);
    } else {
        if (known != m_statuses.end() && known->second == text)
            co_return;
        m_statuses[from] = text;
    }
    co_await saveStatuses();
    logState(u"profile", u"peer_status", Json { { "from", from } });
    tell();
}

QCoro::Task<> EnvelopeLearning::learnSealedCtl(QString from, Json ctl)
{
    const QStringList caps = capsOf(ctl);
    // An identity key already learned wins over the one in the control, so a peer cannot replace
    // it this way.
    const QString ik = m_keys.idKey(from).value_or(jsonread::text(jsonread::member(ctl, "ik")).value_or(QString()));
    const QString ek = jsonread::text(jsonread::member(ctl, "ek")).value_or(QString());
    // One unusable key discards the whole control, capabilities included.
    if (ik.isEmpty() || ek.isEmpty() || !decodesTo(ek, kSealEncapsulationKeyBytes)
        || !decodesTo(ik, kSealIdentityKeyBytes))
        co_return;
    PeerSealInfo info { ik, ek, caps };
    auto recording = m_keys.setSeal(from, std::move(info));
    co_await std::move(recording);
    const QString device = jsonread::text(jsonread::member(ctl, "dev")).value_or(QString());
    if (device.isEmpty())
        co_return;
    // Both flags are passed on even when false, so a control that stops listing "pv3" reports its
    // absence for that device.
    co_await m_routing.notePv3(from, device, caps.contains(u"pv3"_s));
    co_await m_routing.noteSb2(from, device, caps.contains(u"sb2"_s));
}

void EnvelopeLearning::verifyFranking(const QString& from, const Json& envelope)
{
    const Json* fr = jsonread::member(envelope, "fr");
    if (!fr || !jsonread::text(jsonread::member(*fr, "k")) || !jsonread::text(jsonread::member(*fr, "t")))
        return;
    try {
        if (!frankTagMatches(envelope)) {
            logState(u"security", u"frank_bad", Json { { "from", from } });
            return;
        }
        // The first match of an account is logged once, a mismatch every time; a later mismatch
        // does not take the account out of the set.
        if (!m_frankOk.contains(from)) {
            m_frankOk.insert(from);
            logState(u"security", u"frank_ok", Json { { "from", from } });
        }
    } catch (const std::exception&) {
        // An unreadable stamp teaches nothing and never blocks the message.
    }
}

} // namespace velkani
