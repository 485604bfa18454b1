#pragma once

// What the support family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class SecureStore;

struct SupportHooks {
    // The relay account id held in memory.
    std::function<std::optional<QString>()> accountId;
    // The live channel has joined.
    std::function<bool()> channelLive;
    // The duress (decoy) session is active.
    std::function<bool()> decoySession;
    // The relay's base URL, which serves the corpus.
    std::function<QString()> relayBaseUrl;
    // The settings store, where the fetched corpus is kept.
    std::shared_ptr<SecureStore> settings;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
