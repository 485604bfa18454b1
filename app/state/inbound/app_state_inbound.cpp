// The receiving side of the state's session layer: built on first use over
// the session layer, the state's peer handles and statuses, the relay
// connection and the send road.

#include "app/data/secure_store.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/own_devices.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/app_state.h"
#include "app/state/inbound/inbound_layer.h"
#include "app/state/relay/relay_connection.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/family/send_family.h"
#include "app/state/sessions/session_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Creates the layer on first use, then fills in its ports one by one. The layer is therefore not
// ready for use until this function returns, and a new port has to be set here before that.
InboundLayer& AppState::inboundLayer()
{
    if (m_inboundLayer)
        return *m_inboundLayer;
    m_inboundLayer
        = std::make_unique<InboundLayer>(sessionLayer(), m_collections.peerHandles, m_collections.peerStatuses);
    InboundLayer& inbound = *m_inboundLayer;
    inbound.learning.changed = [this] { notifyListeners(); };
    RepairPorts& ports = inbound.repair.ports;
    ports.channelReady = [this] { return relay().channel() != nullptr; };
    ports.sendControl = [this](QString account, Json ctl) -> QCoro::Task<> {
        // Without loaded conversations, or without a connected chat for the account, the control
        // is dropped quietly and the caller sees a normal end.
        if (!m_conversations)
            co_return;
        const auto chat = OwnDevices::findConnected(*m_conversations, account);
        if (chat)
            co_await send()._sendControl(*chat, std::move(ctl));
    };
    ports.sendCiphertext = [this](QString account, QString ciphertext, std::optional<QString> device) {
        // The channel is fetched again for each message, since it may have gone after channelReady
        // said yes; without one the ciphertext is not sent.
        if (RelayChannel* live = relay().channel()) {
            MessageOptions options;
            options.dev = std::move(device);
            live->sendMessage(std::move(account), std::move(ciphertext), u"none"_s, options);
        }
    };
    ports.sendDeviceList = [this](QString peer) { return _broadcastDeviceList(std::move(peer)); };
    ports.resendProfile = [this](QString peer) -> QCoro::Task<> {
        // The peer's new session has not seen the picture: it goes again.
        ProfileSettings& profile = m_settings.profile;
        // The peer is struck from the list and the list is saved even when there is nothing to
        // send now. The sending itself needs a picture or a status.
        profile.avatarSentTo.remove(peer);
        m_profileDistribution->saveAvatarSentSoon();
        if (profile.selfAvatar || profile.myStatus) {
            auto sending = m_profileDistribution->sendAvatarTo(std::move(peer));
            co_await std::move(sending);
        }
    };
    ports.redriveUndelivered = [this](QString peer) { return send()._redriveUndelivered(0, std::move(peer)); };
    // Token and address are read at each call, so a change of either reaches the repair without
    // building the layer anew.
    ports.relayToken = [this] { return m_store->readToken(); };
    ports.relayUrl = [this] { return m_relayBaseUrl; };
    ports.changed = [this] { notifyListeners(); };
    // This asks the state's own live flag, while channelReady above only asks whether a channel
    // object exists; the two are separate conditions.
    inbound.status.relayConnected = [this] { return m_channelLive; };
    return inbound;
}

} // namespace velkani
