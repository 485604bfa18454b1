/*
 * Carries messenger calls across a table of plain C functions and back. On the exposing side, the
 * functions recover the C++ messenger from the context pointer. On the calling side, CMessenger
 * passes its C++ callbacks as user pointers, and trampolines cast them back. A reply callback
 * lives on the heap from the send until it is answered, while handler contexts belong to
 * CMessenger's map.
 */
#include "channels/c_bridge.h"

namespace velkani::channels {
namespace {

QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return size ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) : QByteArray();
}

const uint8_t* dataOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

// A pending reply owned by the C side until respond() is called.
struct ReplyBox {
    BinaryReply reply;
};

void cSend(
    void* context, const char* channel, const uint8_t* data, size_t size, VelkaniReplyFn onReply, void* replyUser)
{
    auto* messenger = static_cast<BinaryMessenger*>(context);
    messenger->send(QString::fromUtf8(channel), bytesOf(data, size), [onReply, replyUser](const QByteArray& reply) {
        // The pointer borrows the reply's buffer and is good only during this call; a receiver
        // that needs the bytes later must copy them.
        if (onReply)
            onReply(replyUser, dataOf(reply), size_t(reply.size()));
    });
}

void cSetHandler(void* context, const char* channel, VelkaniHandlerFn handler, void* handlerUser)
{
    auto* messenger = static_cast<BinaryMessenger*>(context);
    if (!handler) {
        messenger->setHandler(QString::fromUtf8(channel), {});
        return;
    }
    messenger->setHandler(
        QString::fromUtf8(channel), [handler, handlerUser](const QByteArray& message, BinaryReply reply) {
            // Ownership passes to the C side as an opaque token; only cRespond() frees the box.
            auto* box = new ReplyBox { std::move(reply) };
            handler(handlerUser, dataOf(message), size_t(message.size()), reinterpret_cast<VelkaniReplyToken*>(box));
        });
}

void cRespond(void*, VelkaniReplyToken* token, const uint8_t* data, size_t size)
{
    // Takes the box back and frees it on return, so the token is dead afterwards. A null token is
    // ignored.
    std::unique_ptr<ReplyBox> box(reinterpret_cast<ReplyBox*>(token));
    if (box && box->reply)
        box->reply(bytesOf(data, size));
}

// Trampolines for the app's side.
void replyTrampoline(void* user, const uint8_t* data, size_t size)
{
    // Frees the callback that CMessenger::send() allocated, so this must run exactly once per
    // send.
    std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user));
    (*reply)(bytesOf(data, size));
}

void handlerTrampoline(void* user, const uint8_t* data, size_t size, VelkaniReplyToken* token)
{
    auto* context = static_cast<CMessenger::HandlerContext*>(user);
    // The table is copied so that a late reply does not depend on the context, which setHandler()
    // may have freed by then.
    VelkaniMessenger api = context->api;
    context->handler(bytesOf(data, size), [api, token](const QByteArray& reply) {
        api.respond(api.context, token, dataOf(reply), size_t(reply.size()));
    });
}

} // namespace

VelkaniMessenger exposeAsC(BinaryMessenger& messenger)
{
    return VelkaniMessenger { &messenger, &cSend, &cSetHandler, &cRespond };
}

CMessenger::~CMessenger()
{
    // The C side holds raw pointers to the contexts, so they are unregistered before the map frees
    // them.
    for (const auto& entry : m_handlers)
        m_api.set_handler(m_api.context, entry.first.toUtf8().constData(), nullptr, nullptr);
}

void CMessenger::send(const QString& channel, const QByteArray& message, BinaryReply reply)
{
    // An empty reply becomes a no-op, because replyTrampoline() calls it without checking.
    auto* box = new BinaryReply(reply ? std::move(reply) : BinaryReply([](const QByteArray&) {}));
    m_api.send(
        m_api.context, channel.toUtf8().constData(), dataOf(message), size_t(message.size()), &replyTrampoline, box);
}

void CMessenger::setHandler(const QString& channel, BinaryHandler handler)
{
    const QByteArray name = channel.toUtf8();
    if (!handler) {
        m_api.set_handler(m_api.context, name.constData(), nullptr, nullptr);
        m_handlers.erase(channel);
        return;
    }
    auto context = std::make_unique<HandlerContext>(HandlerContext { std::move(handler), m_api });
    m_api.set_handler(m_api.context, name.constData(), &handlerTrampoline, context.get());
    // Assigned only after the new context is registered, since this frees the old one the C side
    // pointed to until then.
    m_handlers[channel] = std::move(context);
}

} // namespace velkani::channels
