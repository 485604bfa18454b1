// Receipts and typing in, the one-to-one control dispatcher, receipts and
// typing out, with what they need of the state.
#include "app/state/app_state.h"

#include "app/data/message_store.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/own_devices.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/inbound/inbound_layer.h"
#include "app/state/inbound/receipt_families.h"
#include "app/state/inbound/typing_timers.h"
#include "app/state/message_action_families.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/family/send_family.h"
#include "app/state/sessions/session_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

ReceiptFamilies& AppState::receiptFamilies()
{
    if (m_receiptFamilies)
        return *m_receiptFamilies;
    ControlDispatchPorts dispatchPorts {
        .learnSealed
        = [this](QString from,
              Json ctl) { return inboundLayer().learning.learnSealedCtl(std::move(from), std::move(ctl)); },
        .applyDevlist = [this](QString peer,
                            Json ctl) { return inboundLayer().repair.applyDevlist(std::move(peer), std::move(ctl)); },
        .peerTyping = [this](const QString& conversationId, bool on) { typingTimers().peerTyping(conversationId, on); },
        .presSync =
            [](const Json&) {
                // Adopting presence settings from another own device comes with the presence family.
                logState(u"presence", u"pres_sync_later");
            },
        .peerControl =
            [this](QString peer, QString conversationId, Json ctl, std::optional<qint64> relayAtMs) {
                return actions().peerControls.apply(
                    std::move(peer), std::move(conversationId), std::move(ctl), relayAtMs);
            },
        .messageOp =
            [this](QString peer, QString conversationId, Json ctl) {
                return actions().peerControls.messageOps().apply(
                    std::move(peer), std::move(conversationId), std::move(ctl));
            },
        .deletedAhead
        = [this](const QString& from, const QString& target) { controlEffects().noteDeletedAhead(from, target); },
    };
    const auto connected = [this](const QString& peer) -> std::optional<Conversation> {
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
            auto sealing = sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), u"none"_s);
            co_await std::move(sealing);
        },
        .plainReceipt =
            [this](const QString& peer, const QString& wire, const QString& kind) {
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
                return send()._sendControl(
                    std::move(to), std::move(ctl), ControlSendOptions { .ephemeral = true, .wake = u"none"_s });
            },
        .relayTyping =
            [this](const QString& peer, bool on) {
                if (RelayChannel* live = relay().channel())
                    live->typing(peer, on);
            },
    };
    m_receiptFamilies = std::make_unique<ReceiptFamilies>(
        controlEffects().context(), std::move(dispatchPorts), std::move(outPorts), std::move(typingPorts));
    return *m_receiptFamilies;
}

void AppState::_handleReceipt(const Json& receipt, bool log)
{
    auto handling = receiptFamilies().receipts.handleReceipt(receipt, log);
    Q_UNUSED(handling);
}

void AppState::_handleTyping(const Json& event)
{
    receiptFamilies().receipts.handleTyping(event);
}

QCoro::Task<> AppState::_stampReceipt(QString conversationId, QString messageId, MessageStatus status)
{
    auto stamping = receiptFamilies().receipts.stampReceipt(std::move(conversationId), std::move(messageId), status);
    co_await std::move(stamping);
}

EarlyReceipts& AppState::earlyReceipts()
{
    return receiptFamilies().receipts.early();
}

QCoro::Task<> AppState::_applyControl(QString from, Json ctl, std::optional<qint64> relayAtMs)
{
    auto applying = receiptFamilies().dispatch.apply(std::move(from), std::move(ctl), relayAtMs);
    co_await std::move(applying);
}

void AppState::_receiptOut(const QString& peer, const std::optional<QString>& wire)
{
    controlEffects().receiptOut(peer, wire);
}

void AppState::_receiptOutBatch(const QString& peer, const QStringList& wires, const QString& kind)
{
    receiptFamilies().out.batch(peer, wires, kind);
}

QCoro::Task<> AppState::_flushReceipts(QString peer)
{
    auto flushing = receiptFamilies().out.flush(std::move(peer));
    co_await std::move(flushing);
}

void AppState::_reemitReadReceipts()
{
    if (m_conversations)
        receiptFamilies().out.reemit(*m_conversations);
}

void AppState::_readReceiptsOf(Conversation& conversation)
{
    receiptFamilies().out.markRead(conversation);
}

void AppState::sendTyping(const Conversation& conversation, bool on)
{
    receiptFamilies().typing.send(conversation, on);
}

} // namespace velkani
