/*
 * Lists the desktop's audio outputs as selectable options, applies a chosen one, and keeps the
 * listeners for headset changes. An option's route is guessed from its label, while its device id
 * is what selectDesktopAudioOutput hands to the media engine. Media engine exceptions do not leave
 * either coroutine: they become an empty list or false. The watcher is one shared object without
 * locking, so its users must share a thread.
 */
#include "app/calls/audio_route.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

QString audioRouteName(AudioRoute route)
{
    switch (route) {
    case AudioRoute::earpiece:
        return u"earpiece"_s;
    case AudioRoute::speaker:
        return u"speaker"_s;
    case AudioRoute::headset:
        return u"headset"_s;
    }
    // Reached only by a value outside the enum, which is named as a speaker.
    return u"speaker"_s;
}

// The label is lowered first because the words are lowercase: AirPods Pro becomes airpods pro and
// matches airpods.
bool looksLikeHeadset(const QString& label)
{
    const QString lower = label.toLower();
    for (const QString& word : { u"headphone"_s, u"headset"_s, u"airpods"_s, u"bluetooth"_s, u"earbud"_s }) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

QCoro::Task<std::vector<AudioRouteOption>> desktopAudioOutputs(MediaDevices& devices)
{
    std::vector<AudioRouteOption> options;
    std::vector<MediaDeviceInfo> listed;
    try {
        auto listing = devices.enumerateDevices();
        listed = co_await std::move(listing);
    } catch (...) {
        co_return options;
    }
    QSet<QString> seen;
    for (const MediaDeviceInfo& device : listed) {
        // An empty id is skipped because selectDesktopAudioOutput would refuse it anyway.
        if (device.kind != u"audiooutput"_s || device.deviceId.isEmpty() || seen.contains(device.deviceId))
            continue;
        seen.insert(device.deviceId);
        const QString trimmed = device.label.trimmed();
        // The fallback label holds none of the headset words, so an unlabelled device gets the
        // speaker route.
        const QString label = trimmed.isEmpty() ? u"Speakers"_s : trimmed;
        options.push_back(
            { looksLikeHeadset(label) ? AudioRoute::headset : AudioRoute::speaker, label, device.deviceId });
    }
    co_return options;
}

QCoro::Task<bool> selectDesktopAudioOutput(MediaDevices& devices, AudioRouteOption option)
{
    if (!option.deviceId || option.deviceId->isEmpty())
        co_return false;
    try {
        auto selecting = devices.selectAudioOutput(*option.deviceId);
        co_await std::move(selecting);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

AudioRouteWatcher& AudioRouteWatcher::instance()
{
    static AudioRouteWatcher watcher;
    return watcher;
}

// A second listener for the same owner is dropped, not swapped in; remove the first to change it.
// The owner pointer is only compared, never followed.
void AudioRouteWatcher::addListener(const void* owner, Listener listener)
{
    if (!listens(owner))
        m_listeners.emplace_back(owner, std::move(listener));
}

// Does nothing for an owner without a listener, so cleanup code may call it unconditionally.
void AudioRouteWatcher::removeListener(const void* owner)
{
    std::erase_if(m_listeners, [owner](const auto& entry) { return entry.first == owner; });
}

bool AudioRouteWatcher::listens(const void* owner) const
{
    return std::any_of(
        m_listeners.begin(), m_listeners.end(), [owner](const auto& entry) { return entry.first == owner; });
}

} // namespace velkani
