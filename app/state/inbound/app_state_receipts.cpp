// Receipts and typing out, with what they need of the state.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/own_devices.h"
#include "app/state/common/state_saves.h"
#include "app/state/inbound/receipt_families.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/family/send_family.h"
#include "app/state/sessions/session_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Builds the outgoing receipts and typing parts on first use. Both get the same kind of questions
// about a peer (blocked, a request, sealed, a channel present), answered from the state at the
// time of each call, so a peer blocked later is seen as blocked at once.
ReceiptFamilies& AppState::receiptFamilies()
{
    if (m_receiptFamilies)
        return *m_receiptFamilies;
    const auto connected = [this](const QString& peer) -> std::optional<Conversation> {
        // No loaded conversations gives the same answer as no connected chat.
        return m_conversations ? OwnDevices::findConnected(*m_conversations, peer) : std::nullopt;
    };
    ReceiptOutPorts outPorts {
        .blocked = [this](const QString& peer) { return isBlocked(peer); },
        .isRequest = [this](const QString& peer) { return isRequest(peer); },
        .hasChannel = [this] { return relay().channel() != nullptr; },
        .sealedPeer = [this](const QString& peer) { return sessionLayer().routing.sealedPeer(peer); },
        .connected = connected,
        .sendControl =
            [this](Conversation to, Json ctl) {
                return send()._sendControl(std::move(to), std::move(ctl), ControlSendOptions { .wake = u"none"_s });
            },
        .sealFanOut = [this](QString peer, QByteArray payload) -> QCoro::Task<> {
            // The argument strings are moved into the call, so this coroutine must not read the
            // peer or the payload after it.
            auto sealing = sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), u"none"_s);
            co_await std::move(sealing);
        },
        .plainReceipt =
            [this](const QString& peer, const QString& wire, const QString& kind) {
                // Tested again although hasChannel exists, because the channel can go between that
                // question and this call; the receipt is then not sent.
                if (RelayChannel* live = relay().channel())
                    live->receipt(peer, wire, kind);
            },
        .markReadReceiptSent
        = [this](const QString& conversationId,
              const QString& messageId) { saveDetached(m_messages->markReadReceiptSent(conversationId, messageId)); },
    };
    TypingOutPorts typingPorts {
        .blocked = [this](const QString& peer) { return isBlocked(peer); },
        .isRequest = [this](const QString& peer) { return isRequest(peer); },
        .hasChannel = [this] { return relay().channel() != nullptr; },
        .sealedPeer = [this](const QString& peer) { return sessionLayer().routing.sealedPeer(peer); },
        .ownAccount = [this] { return values().accountId; },
        .sendEphemeral =
            [this](Conversation to, Json ctl) {
                // Typing goes out as an ephemeral control, unlike the receipts above, which leave
                // that option at its default. Both ask for the wake "none".
                return send()._sendControl(
                    std::move(to), std::move(ctl), ControlSendOptions { .ephemeral = true, .wake = u"none"_s });
            },
        .relayTyping =
            [this](const QString& peer, bool on) {
                if (RelayChannel* live = relay().channel())
                    live->typing(peer, on);
            },
    };
    m_receiptFamilies = std::make_unique<ReceiptFamilies>(std::move(outPorts), std::move(typingPorts));
    return *m_receiptFamilies;
}

void AppState::_receiptOutBatch(const QString& peer, const QStringList& wires, const QString& kind)
{
    receiptFamilies().out.batch(peer, wires, kind);
}

// Takes the peer by value because the coroutine may outlive the caller's string.
QCoro::Task<> AppState::_flushReceipts(QString peer)
{
    auto flushing = receiptFamilies().out.flush(std::move(peer));
    co_await std::move(flushing);
}

void AppState::_reemitReadReceipts()
{
    // Before the conversations are loaded there is nothing to go through, so the call does nothing
    // and has to be made again once they are there.
    if (m_conversations)
        receiptFamilies().out.reemit(*m_conversations);
}

void AppState::_readReceiptsOf(Conversation& conversation)
{
    receiptFamilies().out.markRead(conversation);
}

// Applies no check of its own; the typing part gets the ports above to ask whether the peer is
// blocked, a request or reachable.
void AppState::sendTyping(const Conversation& conversation, bool on)
{
    receiptFamilies().typing.send(conversation, on);
}

} // namespace velkani
