#pragma once

// What the pack family reads and asks of the state: the settings, the
// persisted table of sticker packs, the contacts' face cards, the moods that
// received and sent reactions noted, the auto-update switch, the media path
// resolver and the state's listeners.

#include "app/expressive/mm_ref.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace velkani {

class HttpClient;
class SecureStore;

struct PackHooks {
    std::shared_ptr<SecureStore> settings;
    HttpClient* http = nullptr;
    std::function<std::map<QString, Json>&()> stickerPacks;
    std::function<const std::map<QString, QString>&()> peerFaceCards;
    std::function<const std::map<QString, MmMood>&()> moods;
    std::function<bool&()> packsAuto;
    std::function<QString(const QString& path)> resolveMedia;
    std::function<void()> notify;
};

} // namespace velkani
