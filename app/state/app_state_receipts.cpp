// Receipts and typing in, the one-to-one control dispatcher and receipts
// out, with what they need of the state.
#include "app/state/app_state.h"

#include "app/state/inbound_layer.h"
#include "app/state/own_devices.h"
#include "app/state/receipt_families.h"

using namespace Qt::StringLiterals;

namespace velkani {

// Builds the families on the first call and hands out the same object afterwards, so the receipt,
// typing and control methods below share one set of state. The ports capture this, so the families
// must not be used once the state is gone.
ReceiptFamilies& AppState::receiptFamilies()
{
    if (m_receiptFamilies)
        return *m_receiptFamilies;
    // Each port calls inboundLayer() when it is invoked, not when it is built, so making the
    // families does not itself reach for the inbound layer.
    ControlDispatchPorts dispatchPorts {
        .learnSealed
        = [this](QString from,
              Json ctl) { return inboundLayer().learning.learnSealedCtl(std::move(from), std::move(ctl)); },
        .applyDevlist = [this](QString peer,
                            Json ctl) { return inboundLayer().repair.applyDevlist(std::move(peer), std::move(ctl)); },
    };
    ReceiptOutPorts outPorts {
        .blocked = [this](const QString& peer) { return isBlocked(peer); },
        .isRequest = [this](const QString& peer) { return isRequest(peer); },
        .connected = [this](const QString& peer) -> std::optional<Conversation> {
            // The conversations are tested first because dereferencing them while they are absent
            // would be undefined; the port then reports no connected conversation.
            return m_conversations ? OwnDevices::findConnected(*m_conversations, peer) : std::nullopt;
        },
        .sendControl =
            [this](Conversation to, Json ctl) {
                // Controls sent through this port all carry the wake value "none".
                return _sendControl(std::move(to), std::move(ctl), ControlSendOptions { .wake = u"none"_s });
            },
    };
    m_receiptFamilies
        = std::make_unique<ReceiptFamilies>(controlEffects().context(), std::move(dispatchPorts), std::move(outPorts));
    return *m_receiptFamilies;
}

void AppState::_handleReceipt(const Json& receipt, bool log)
{
    // The result is kept only until the end of this method and then dropped, so the caller has
    // nothing to await.
    auto handling = receiptFamilies().receipts.handleReceipt(receipt, log);
    Q_UNUSED(handling);
}

void AppState::_handleTyping(const Json& event)
{
    receiptFamilies().receipts.handleTyping(event);
}

// The strings are taken by value because the coroutine can suspend, and references to a caller's
// strings might not outlive that.
QCoro::Task<> AppState::_stampReceipt(QString conversationId, QString messageId, MessageStatus status)
{
    auto stamping = receiptFamilies().receipts.stampReceipt(std::move(conversationId), std::move(messageId), status);
    co_await std::move(stamping);
}

EarlyReceipts& AppState::earlyReceipts()
{
    // This is the store held by the same receipts object that _handleReceipt() uses, and asking
    // for it builds the families if need be.
    return receiptFamilies().receipts.early();
}

// The relay time is for the call and presence controls, which come later.
QCoro::Task<> AppState::_applyControl(QString from, Json ctl, [[maybe_unused]] std::optional<qint64> relayAtMs)
{
    auto applying = receiptFamilies().dispatch.apply(std::move(from), std::move(ctl));
    co_await std::move(applying);
}

void AppState::_receiptOut(const QString& peer, const std::optional<QString>& wire)
{
    // A single receipt goes through controlEffects(), while a batch goes through the families' own
    // out part.
    controlEffects().receiptOut(peer, wire);
}

void AppState::_receiptOutBatch(const QString& peer, const QStringList& wires, const QString& kind)
{
    receiptFamilies().out.batch(peer, wires, kind);
}

} // namespace velkani
