/*
 * Picks the tones for a call and changes the settings behind them. The setters change the shared
 * value in memory before awaiting its save, then check a life watch before using members, since
 * the object may be gone by then. The lookups test stored tones again, so one that is no longer
 * valid falls back instead of being returned.
 */
#include "app/state/calls/call_sounds.h"

#include "app/data/secure_store.h"
#include "app/models/sound_choice.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kDefault = u"default"_s;

} // namespace

QString CallSounds::_ringtoneFor(const QString& peer, bool show) const
{
    const SoundSettings& sounds = m_hooks.sounds();
    // A contact's own ringtone would reveal who is calling, so the default rings when either the
    // caller or the user's setting hides the identity.
    if (!show || m_hooks.callSettings().hidePeerId)
        return sounds.ringtone;
    const auto own = sounds.contactRingtones.find(peer);
    if (own == sounds.contactRingtones.end() || own->second == kDefault || !SoundChoice::isValid(own->second))
        return sounds.ringtone;
    return own->second;
}

std::optional<QString> CallSounds::_ringbackFor(const QString& peer) const
{
    const std::map<QString, QString>& tunes = m_hooks.peerCallerTunes();
    const auto tune = tunes.find(peer);
    if (tune == tunes.end() || !SoundChoice::isPack(tune->second))
        return std::nullopt;
    return tune->second;
}

QCoro::Task<> CallSounds::setRingtone(QString choice)
{
    if (!SoundChoice::isValid(choice))
        co_return;
    const LifeToken::Watch self = m_life.watch();
    m_hooks.sounds().ringtone = choice;
    co_await saveQuietly(m_hooks.store->saveRingtone(choice));
    if (self.gone())
        co_return;
    _pushSounds();
    m_hooks.notify();
}

QCoro::Task<> CallSounds::setContactRingtone(QString peer, QString choice)
{
    const LifeToken::Watch self = m_life.watch();
    std::map<QString, QString>& own = m_hooks.sounds().contactRingtones;
    if (choice == kDefault)
        own.erase(peer);
    else
        own[peer] = choice;
    // The map is turned into text before the coroutine suspends, so this save holds the choices as
    // they were at the call.
    co_await saveQuietly(m_hooks.store->saveContactRingtones(textMapText(own)));
    if (!self.gone())
        m_hooks.notify();
}

QCoro::Task<> CallSounds::setMyCallerTune(QString tune)
{
    const std::optional<QString> chosen = tune == kDefault ? std::nullopt : std::optional<QString>(tune);
    if (chosen && !SoundChoice::isPack(*chosen))
        co_return;
    std::optional<QString>& mine = m_hooks.sounds().callerTune;
    // An unchanged tune stops here, before a needless save and a profile message to the contacts.
    if (mine == chosen)
        co_return;
    const LifeToken::Watch self = m_life.watch();
    mine = chosen;
    co_await saveQuietly(m_hooks.store->saveCallerTune(chosen));
    if (self.gone())
        co_return;
    logState(u"profile", u"caller_tune", Json { { "tune", chosen.value_or(u"ringback"_s) } });
    m_hooks.notify();
    // The tune is already saved at this point; only the announcement depends on connected mode.
    if (!m_hooks.connected())
        co_return;
    auto resending = m_hooks.resendProfile();
    co_await std::move(resending);
}

void CallSounds::_learnCallerTune(const QString& peer, const std::optional<QString>& tune)
{
    // A missing value leaves the known tune alone, whereas an empty or unknown one removes it.
    if (!tune)
        return;
    const QString trimmed = tune->trimmed();
    std::map<QString, QString>& tunes = m_hooks.peerCallerTunes();
    if (!trimmed.isEmpty() && SoundChoice::isPack(trimmed)) {
        const auto known = tunes.find(peer);
        // Profile messages repeat the same tune, so only a real change reaches the store and the
        // log.
        if (known != tunes.end() && known->second == trimmed)
            return;
        tunes[peer] = trimmed;
    } else if (tunes.erase(peer) == 0) {
        // Nothing was stored for this peer, so there is nothing to save.
        return;
    }
    saveDetached(m_hooks.store->savePeerCallerTunes(textMapText(tunes)));
    logState(u"profile", u"peer_caller_tune", Json { { "from", peer } });
}

QCoro::Task<> CallSounds::setCallFlag(bool CallSettings::*flag, bool on, QCoro::Task<> saving, QString logAs)
{
    const LifeToken::Watch self = m_life.watch();
    m_hooks.callSettings().*flag = on;
    co_await saveQuietly(std::move(saving));
    // The log and the notification both come after the save, and are left out if the object went
    // meanwhile.
    if (self.gone())
        co_return;
    if (!logAs.isEmpty())
        logState(u"call", logAs + (on ? u"_on"_s : u"_off"_s));
    m_hooks.notify();
}

QCoro::Task<> CallSounds::setNoiseCancellation(bool on)
{
    return setCallFlag(&CallSettings::noiseCancel, on, m_hooks.store->saveNoiseCancel(on), QString());
}

QCoro::Task<> CallSounds::setCallHidePeerIdentity(bool on)
{
    return setCallFlag(&CallSettings::hidePeerId, on, m_hooks.store->saveCallHidePeerId(on), u"hide_peer_id"_s);
}

QCoro::Task<> CallSounds::setCallHideMyIdentity(bool on)
{
    return setCallFlag(&CallSettings::hideMyId, on, m_hooks.store->saveCallHideMyId(on), u"hide_my_id"_s);
}

} // namespace velkani
