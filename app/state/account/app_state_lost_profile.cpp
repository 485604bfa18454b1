// The state's side of the lost-device procedure and the profile
// distribution: each its own class, handed what it reads of the state.
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/app_state.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/family/send_family.h"
#include "app/state/sessions/session_layer.h"

namespace velkani {

// Fills both hook structs first and then moves them into their classes, so a hook has to be
// assigned before its std::move. The lambdas look the members up when called, not now.
void AppState::buildLostAndProfile()
{
    LostHooks hooks;
    hooks.relayUrl = [this] { return m_relayBaseUrl; };
    hooks.accountId = [this] { return m_values.accountId; };
    hooks.ensureDeviceId = [this] { return _ensureDeviceId(); };
    hooks.decoySession = [this] { return m_values.duressActive; };
    hooks.locked = [this] { return m_values.locked; };
    hooks.onboarded = [this] { return m_values.onboarded; };
    hooks.hasChannel = [this] { return relay().channel() != nullptr; };
    hooks.connectChannel = [this] { return relay().connectChannel(); };
    hooks.storeOpen = [this] { return m_messages->isOpen(); };
    hooks.initStore = [this] { return initStore(); };
    // endCalls and ensureBackupPlace stay empty and the final backup fails at
    // once until the call engines can hold a call and backup places exist.
    hooks.backupNow = []() -> QCoro::Task<bool> { co_return false; };
    hooks.deleteIdentity = [this] { return deleteIdentity(); };
    // Without a root LostDevice keeps no marker file, and a run in another process then goes
    // unnoticed.
    hooks.storeRoot = [] { return VelkaniStorage::instance().root(); };
    hooks.eraseAt = [this] { return m_eraseAtMs; };
    // Time and flag change together here. Listeners are not told: LostDevice calls notify itself
    // once it has finished with the relay's answer.
    hooks.setEraseAt = [this](std::optional<qint64> at) {
        m_eraseAtMs = at;
        m_values.eraseAt = at.has_value();
    };
    // Copies the phase before the listeners run, so that they see the new one. It reads
    // m_lostDevice, which is set only below, so the LostDevice constructor must not call it.
    hooks.notify = [this] {
        m_values.lostPhase = m_lostDevice->phase();
        notifyListeners();
    };
    m_lostDevice = std::make_unique<LostDevice>(m_store, std::move(hooks));

    ProfileHooks profile;
    profile.relayUrl = [this] { return m_relayBaseUrl; };
    // A reference, so what the distribution writes lands in the settings; faceAudience works the
    // same way, while callerTune, handle and previewKey give copies.
    profile.profile = [this]() -> ProfileSettings& { return m_settings.profile; };
    profile.callerTune = [this] { return m_settings.sounds.callerTune; };
    profile.handle = [this] { return m_settings.account.handle; };
    profile.previewKey = [this] { return m_settings.privacy.previewSeed; };
    profile.faceAudience = [this]() -> QSet<QString>& { return m_collections.faceAudience; };
    profile.isRequest = [this](const QString& peer) { return isRequest(peer); };
    profile.isBlocked = [this](const QString& peer) { return isBlocked(peer); };
    profile.channel = [this] { return relay().channel(); };
    profile.ratchetEncrypt = [this](QString peer, QByteArray plain) {
        return sessionLayer().sessions.ratchetEncrypt(std::move(peer), std::move(plain));
    };
    // Conversations that are not loaded yet read as an empty list.
    profile.conversations = [this] { return m_conversations.value_or(QList<Conversation>()); };
    profile.sendControl
        = [this](Conversation to, Json message) { return send()._sendControl(std::move(to), std::move(message)); };
    m_profileDistribution = std::make_unique<ProfileDistribution>(m_store, std::move(profile));
    // Looks the distribution up at each call, so the hook also holds for one that is built anew.
    m_placement.hooks.maybeSendAvatar = [this](const QString& peer) { m_profileDistribution->maybeSendAvatar(peer); };
    m_placement.hooks.sendDeviceListTo = [this](const QString& peer) {
        // Not awaited: a QCoro task starts at once and runs on when its Task object goes, so
        // placement does not wait for the sending.
        auto listing = _broadcastDeviceList(peer);
        Q_UNUSED(listing);
    };
}

// Needs buildLostAndProfile to have run. The objects remain after this; suspended steps of
// LostDevice find their life token expired and end.
void AppState::stopLostAndProfile()
{
    m_lostDevice->stop();
    m_profileDistribution->stop();
}

void AppState::_maybeSendFaceCard(const QString& peer)
{
    profileDistribution().maybeSendFaceCard(peer);
}

} // namespace velkani
