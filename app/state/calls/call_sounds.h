#pragma once

// What the user chose about the sounds and privacy of calls: the default
// ringtone and one per contact, the caller tune announced to contacts (their
// ringback when they call) and the tunes contacts announced, hiding either
// side's identity, and noise suppression. Every setter saves its setting
// in the secure store and notifies. Main thread only.

#include "app/state/common/life_token.h"
#include "app/state/prefs/settings_values.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

struct CallSoundsHooks {
    std::shared_ptr<SecureStore> store;
    std::function<SoundSettings&()> sounds;
    std::function<CallSettings&()> callSettings;
    // Account id to the built-in tone that contact announced.
    std::function<std::map<QString, QString>&()> peerCallerTunes;
    // Connected mode is on.
    std::function<bool()> connected;
    // Every linked contact is sent the profile message again, as if none had it.
    std::function<QCoro::Task<>()> resendProfile;
    // Hands the notification sound and the ringtone to the native ringer.
    std::function<void()> pushSounds;
    std::function<void()> notify;
};

class CallSounds {
public:
    explicit CallSounds(CallSoundsHooks hooks) : m_hooks(std::move(hooks)) { }

    // The ringtone of an incoming call from `peer`; `show` is false when the
    // caller hides their identity, and then the default rings.
    QString _ringtoneFor(const QString& peer, bool show) const;
    // The peer's announced tune as the ringback; none for the plain one.
    std::optional<QString> _ringbackFor(const QString& peer) const;

    // An invalid choice is ignored.
    QCoro::Task<> setRingtone(QString choice);
    // "default" removes the contact's own ringtone.
    QCoro::Task<> setContactRingtone(QString peer, QString choice);
    // "default" means none; anything but a built-in tone is ignored. Linked
    // contacts are sent the profile again, which carries the tune.
    QCoro::Task<> setMyCallerTune(QString tune);
    // The "ct" of every received profile message: a built-in tone is kept
    // for the peer, any other value removes theirs.
    void _learnCallerTune(const QString& peer, const std::optional<QString>& tune);
    void _pushSounds() { m_hooks.pushSounds(); }

    QCoro::Task<> setNoiseCancellation(bool on);
    QCoro::Task<> setCallHidePeerIdentity(bool on);
    QCoro::Task<> setCallHideMyIdentity(bool on);

private:
    // Sets the flag, awaits its save, logs "call" `logAs` "_on" or "_off"
    // (nothing when empty) and notifies.
    QCoro::Task<> setCallFlag(bool CallSettings::*flag, bool on, QCoro::Task<> saving, QString logAs);

    CallSoundsHooks m_hooks;
    LifeToken m_life;
};

} // namespace velkani
