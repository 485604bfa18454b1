#include "app/state/inbound/inbound_family.h"

#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/messages/messages_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"

using namespace Qt::StringLiterals;

namespace velkani {

InboundFamily::InboundFamily(
    InboundHooks hooks, SendFamily& send, RelayFamily& relay, AccountFamily& account, MessagesFamily& messages)
    : m_hooks(std::move(hooks)), m_send(send), m_relay(relay), m_account(account), m_messages(messages),
      m_story(m_hooks.story)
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
    // What the repairs send goes through the send family and the relay channel.
    RepairPorts& ports = m_layer->repair.ports;
    ports.channelReady = [this] { return m_relay.channel() != nullptr; };
    ports.sendControl = [this](QString account, Json ctl) -> QCoro::Task<> {
        const QList<Conversation>* conversations = m_hooks.controls.conversations();
        if (!conversations)
            co_return;
        const auto chat = OwnDevices::findConnected(*conversations, account);
        if (chat) {
            auto sending = m_send._sendControl(*chat, std::move(ctl));
            co_await std::move(sending);
        }
    };
    ports.sendCiphertext = [this](QString account, QString ciphertext, std::optional<QString> device) {
        if (RelayChannel* live = m_relay.channel()) {
            MessageOptions options;
            options.dev = std::move(device);
            live->sendMessage(std::move(account), std::move(ciphertext), u"none"_s, options);
        }
    };
    ports.redriveUndelivered = [this](QString peer) { return m_send._redriveUndelivered(0, std::move(peer)); };
    ports.sendDeviceList = [this](QString peer) { return m_account._broadcastDeviceList(std::move(peer)); };
    m_layer->status.relayConnected = m_hooks.layer.relayConnected;
    return *m_layer;
}

ControlFamilies& InboundFamily::controlFamilies()
{
    if (m_controls)
        return *m_controls;
    // The receipts the controls queue are this family's own receipts out;
    // a changed or removed message tells the messages family's focus view.
    ControlSeams effects = m_hooks.effects;
    effects.focusSourceGone = [this](const QString& conversationId, const Message& message) {
        m_messages._focusSourceGone(conversationId, message);
    };
    effects.focusSourceChanged = [this](const QString& conversationId, const Message& message) {
        m_messages._focusSourceChanged(conversationId, message);
    };
    effects.receiptOutBatch = [this](const QString& peer, const QStringList& wires, const QString& kind) {
        _receiptOutBatch(peer, wires, kind);
    };
    m_controls = std::make_unique<ControlFamilies>(m_hooks.controls, std::move(effects), m_hooks.group);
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
    m_receipts = std::make_unique<ReceiptsIn>(context);
    m_dispatch = std::make_unique<ControlDispatch>(context, *m_receipts, std::move(ports));
    return *m_receipts;
}

ControlDispatch& InboundFamily::dispatch()
{
    receiptsIn();
    return *m_dispatch;
}

void InboundFamily::_handleReceipt(const Json& receipt, bool log)
{
    auto handling = receiptsIn().handleReceipt(receipt, log);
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

PeerPicturesIn& InboundFamily::peerPictures()
{
    if (!m_pictures)
        m_pictures = std::make_unique<PeerPicturesIn>(m_hooks.pictures, m_send);
    return *m_pictures;
}

ReceiptFamilies& InboundFamily::receiptFamilies()
{
    if (m_receiptFamilies)
        return *m_receiptFamilies;
    const InboundReceiptSources& sources = m_hooks.receipts;
    const auto connected = [this](const QString& peer) -> std::optional<Conversation> {
        const QList<Conversation>* conversations = m_hooks.controls.conversations();
        return conversations ? OwnDevices::findConnected(*conversations, peer) : std::nullopt;
    };
    const auto hasChannel = [this] { return m_relay.channel() != nullptr; };
    const auto sealedPeer
        = [this](const QString& peer) { return m_hooks.layer.sessionLayer().routing.sealedPeer(peer); };
    ReceiptOutPorts outPorts {
        .blocked = sources.blocked,
        .isRequest = sources.isRequest,
        .hasChannel = hasChannel,
        .sealedPeer = sealedPeer,
        .connected = connected,
        .sendControl =
            [this](Conversation to, Json ctl) {
                return m_send._sendControl(std::move(to), std::move(ctl), ControlSendOptions { .wake = u"none"_s });
            },
        .sealFanOut = [this](QString peer, QByteArray payload) -> QCoro::Task<> {
            auto sealing
                = m_hooks.layer.sessionLayer().fanout.sealFanOut(std::move(peer), std::move(payload), u"none"_s);
            co_await std::move(sealing);
        },
        .plainReceipt =
            [this](const QString& peer, const QString& wire, const QString& kind) {
                if (RelayChannel* live = m_relay.channel())
                    live->receipt(peer, wire, kind);
            },
        .markReadReceiptSent = sources.markReadReceiptSent,
    };
    TypingOutPorts typingPorts {
        .blocked = sources.blocked,
        .isRequest = sources.isRequest,
        .hasChannel = hasChannel,
        .sealedPeer = sealedPeer,
        .ownAccount = m_hooks.controls.ownAccountId,
        .sendEphemeral =
            [this](Conversation to, Json ctl) {
                return m_send._sendControl(
                    std::move(to), std::move(ctl), ControlSendOptions { .ephemeral = true, .wake = u"none"_s });
            },
        .relayTyping =
            [this](const QString& peer, bool on) {
                if (RelayChannel* live = m_relay.channel())
                    live->typing(peer, on);
            },
    };
    m_receiptFamilies = std::make_unique<ReceiptFamilies>(std::move(outPorts), std::move(typingPorts));
    return *m_receiptFamilies;
}

void InboundFamily::_receiptOutBatch(const QString& peer, const QStringList& wires, const QString& kind)
{
    receiptFamilies().out.batch(peer, wires, kind);
}

QCoro::Task<> InboundFamily::_flushReceipts(QString peer)
{
    auto flushing = receiptFamilies().out.flush(std::move(peer));
    co_await std::move(flushing);
}

void InboundFamily::_reemitReadReceipts()
{
    if (QList<Conversation>* conversations = m_hooks.controls.conversations())
        receiptFamilies().out.reemit(*conversations);
}

void InboundFamily::_readReceiptsOf(Conversation& conversation)
{
    receiptFamilies().out.markRead(conversation);
}

void InboundFamily::sendTyping(const Conversation& conversation, bool on)
{
    receiptFamilies().typing.send(conversation, on);
}

} // namespace velkani
