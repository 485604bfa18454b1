/*
 * Builds the parts that handle inbound events on first use and connects them to each other. One
 * call to receiptsIn makes both the receipts handler and the control dispatcher, whose ports lead
 * back through this object to the inbound layer and the control effects. The underscore methods
 * only forward to these parts, so whichever is called first triggers the construction it needs.
 */
#include "app/state/inbound/family/inbound_family.h"

#include "app/state/sessions/session_layer.h"

namespace velkani {

InboundFamily::InboundFamily(InboundHooks hooks) : m_hooks(std::move(hooks)), m_story(m_hooks.story)
{
}

InboundFamily::~InboundFamily() = default;

InboundLayer& InboundFamily::inboundLayer()
{
    if (m_layer)
        return *m_layer;
    m_layer = std::make_unique<InboundLayer>(
        m_hooks.layer.sessionLayer(), m_hooks.layer.peerHandles(), m_hooks.layer.peerStatuses());
    m_layer->learning.changed = m_hooks.notify;
    m_layer->repair.ports = m_hooks.layer.repair;
    m_layer->status.relayConnected = m_hooks.layer.relayConnected;
    return *m_layer;
}

ControlFamilies& InboundFamily::controlFamilies()
{
    if (!m_controls)
        m_controls = std::make_unique<ControlFamilies>(m_hooks.controls, m_hooks.effects, m_hooks.group);
    return *m_controls;
}

StoredControlEffects& InboundFamily::controlEffects()
{
    return controlFamilies().effects;
}

TypingTimers& InboundFamily::typingTimers()
{
    return controlFamilies().typing;
}

GroupControls& InboundFamily::groupControls()
{
    return controlFamilies().group;
}

ReceiptsIn& InboundFamily::receiptsIn()
{
    if (m_receipts)
        return *m_receipts;
    const InboundControlSources& sources = m_hooks.dispatch;
    // The lambdas capture this object, so it must outlive the dispatcher. They look up their
    // targets when called, so the inbound layer is not built here. They are never empty, while the
    // ports copied from the hooks may be, which ControlDispatch checks before calling them.
    ControlDispatchPorts ports {
        .learnSealed
        = [this](QString from,
              Json ctl) { return inboundLayer().learning.learnSealedCtl(std::move(from), std::move(ctl)); },
        .applyDevlist = [this](QString peer,
                            Json ctl) { return inboundLayer().repair.applyDevlist(std::move(peer), std::move(ctl)); },
        .peerTyping = [this](const QString& conversationId, bool on) { typingTimers().peerTyping(conversationId, on); },
        .presSync = sources.presSync,
        .peerControlHandles = sources.peerControlHandles,
        .peerControl = sources.peerControl,
        .messageOp = sources.messageOp,
        .deletedAhead
        = [this](const QString& from, const QString& target) { controlEffects().noteDeletedAhead(from, target); },
    };
    const ControlContext& context = controlEffects().context();
    // Made before the dispatcher, which keeps a reference to it.
    m_receipts = std::make_unique<ReceiptsIn>(context);
    m_dispatch = std::make_unique<ControlDispatch>(context, *m_receipts, std::move(ports));
    return *m_receipts;
}

ControlDispatch& InboundFamily::dispatch()
{
    // Called for its side effect: m_dispatch is null until receiptsIn has run.
    receiptsIn();
    return *m_dispatch;
}

void InboundFamily::_handleReceipt(const Json& receipt, bool log)
{
    auto handling = receiptsIn().handleReceipt(receipt, log);
    // The task is dropped, not awaited: a QCoro task starts when called and goes on without its
    // task object, so the caller does not learn when the receipt is done.
    Q_UNUSED(handling);
}

void InboundFamily::_handleTyping(const Json& event)
{
    receiptsIn().handleTyping(event);
}

QCoro::Task<> InboundFamily::_stampReceipt(QString conversationId, QString messageId, MessageStatus status)
{
    return receiptsIn().stampReceipt(std::move(conversationId), std::move(messageId), status);
}

EarlyReceipts& InboundFamily::earlyReceipts()
{
    return receiptsIn().early();
}

QCoro::Task<> InboundFamily::_applyControl(QString from, Json ctl, std::optional<qint64> relayAtMs)
{
    return dispatch().apply(std::move(from), std::move(ctl), relayAtMs);
}

void InboundFamily::_receiptOut(const QString& peer, const std::optional<QString>& wire)
{
    controlEffects().receiptOut(peer, wire);
}

} // namespace velkani
