#pragma once

// The settings load's blocks of reads, in the load's order. Each reads its
// settings from the store and decodes them over the values it is given
// (the state's defaults or what an earlier block set), answering the new
// values; it changes nothing else. A store failure reaches the caller, who
// logs the step and keeps the values it had.

#include "app/data/secure_store.h"
#include "app/state/common/stored_collections.h"
#include "app/state/media/media_paths.h"
#include "app/state/prefs/settings_values.h"

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct FirstBlock {
    StoredSettings shell;
    AccountSettings account;
    DisplaySettings display;
    std::optional<QString> accountId;
    std::optional<QString> phrase;
    bool pinMustChange = false;
};

struct LanguageBlock {
    bool connected = true;
    std::optional<QString> locale;
    bool packsAuto = true;
};

struct CallsBlock {
    CallSettings calls;
    MediaSettings media;
    PrivacySettings privacy;
};

struct CallsTail {
    bool restoreOfferDue = false;
    CallSettings calls;
    SoundSettings sounds;
    QSet<QString> renamedContacts;
};

struct InterfaceBlock {
    StoredSettings shell;
    CallSettings calls;
    ChatSettings chat;
    InterfaceSettings ui;
    MediaSettings media;
    NotifySettings notify;
    PrivacySettings privacy;
    DisplaySettings display;
};

struct OrganisationBlock {
    StoredCollections collections;
    PrivacySettings privacy;
    std::optional<qint64> recoveryCodeAt;
};

// Step 19 before the loaders: the avatar keys, my picture and status.
struct ProfileHead {
    std::optional<QString> avatarKeys;
    std::optional<QString> selfAvatar;
    std::optional<QString> myStatus;
};

struct ProfileTail {
    QStringList myStatusPast;
    std::optional<QString> callerTune;
    StoredCollections collections;
};

struct SafetyBlock {
    SafetySettings safety;
    std::optional<QString> token;
};

class SettingsBlocks {
public:
    using Store = std::shared_ptr<SecureStore>;

    // Step 5: display, lock, PIN, account and the recovery phrase.
    static QCoro::Task<FirstBlock> first(Store store, FirstBlock base);
    // Step 13 without the pack restore: connected mode, language, pack updates.
    static QCoro::Task<LanguageBlock> language(Store store);
    // Step 14: the id sets of key material and sealing, mutes and Echo opt-outs.
    static QCoro::Task<StoredCollections> peerSets(Store store, StoredCollections base);
    // Step 15 up to the preview seed, which the load makes when it is missing.
    static QCoro::Task<PrivacySettings> previews(Store store, PrivacySettings base);
    // Step 16, confirm deletes apart (the load keeps a choice made meanwhile).
    static QCoro::Task<OrganisationBlock> organisation(Store store, OrganisationBlock base);
    // Step 17 up to the backup settings, then the rest after them.
    static QCoro::Task<CallsBlock> callsAndMedia(Store store, CallsBlock base);
    static QCoro::Task<CallsTail> callsTail(Store store, CallsTail base);
    // Step 18.
    static QCoro::Task<InterfaceBlock> interface(Store store, InterfaceBlock base);
    // Step 19, with every stored path mapped by `paths` and a picture that
    // is not there dropped.
    static QCoro::Task<ProfileHead> profileHead(Store store, MediaPaths paths);
    static QCoro::Task<ProfileTail> profileTail(Store store, ProfileTail base, MediaPaths paths);
    // Step 20's discovery values.
    static QCoro::Task<DiscoverySettings> discovery(Store store, DiscoverySettings base);
    // Step 20's peers and devices.
    static QCoro::Task<StoredCollections> peers(Store store, StoredCollections base);
    // Step 23.
    static QCoro::Task<SafetyBlock> safety(Store store, SafetyBlock base);
};

} // namespace velkani
