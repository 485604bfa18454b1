#pragma once

// Where a call's sound plays: the output kinds, one selectable output, the
// desktop's outputs as the media engine lists them, and the process-wide
// watcher of headset changes that both call engines listen to.

#include "app/calls/media/media_devices.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

enum class AudioRoute { earpiece, speaker, headset };

// "earpiece", "speaker" or "headset", as the event log names it.
QString audioRouteName(AudioRoute route);

struct AudioRouteOption {
    AudioRoute route = AudioRoute::speaker;
    // The device's label, trimmed; "Speakers" when it had none.
    QString label;
    // The media engine's device id; an option without one cannot be chosen.
    std::optional<QString> deviceId;

    bool operator==(const AudioRouteOption&) const = default;
};

// Whether an output's label names something worn on or in the ears.
bool looksLikeHeadset(const QString& label);

// The media engine's audio outputs in its order, each device id once (the
// first wins), devices without an id left out; empty when listing fails.
QCoro::Task<std::vector<AudioRouteOption>> desktopAudioOutputs(MediaDevices& devices);

// Plays received audio on the option's device; false when the option has no
// device id or the media engine refused it.
QCoro::Task<bool> selectDesktopAudioOutput(MediaDevices& devices, AudioRouteOption option);

// Tells its listeners whether a headset is present now. Only platforms
// that report headset changes feed it; on the desktop it stays silent.
class AudioRouteWatcher {
public:
    using Listener = std::function<void(bool headsetPresent)>;

    static AudioRouteWatcher& instance();

    // Adds the owner's listener unless the owner has one already.
    void addListener(const void* owner, Listener listener);
    void removeListener(const void* owner);
    bool listens(const void* owner) const;

private:
    std::vector<std::pair<const void*, Listener>> m_listeners;
};

} // namespace velkani
