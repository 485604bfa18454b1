/*
 * Turns method calls into encoded messages on one named channel, and replies back into results.
 * invoke() reports through a callback, call() wraps it for coroutines, and setHandler() does the
 * reverse for incoming calls. The callbacks passed to the messenger capture no pointer to the
 * channel object.
 */
#include "channels/method_channel.h"

#include <coroutine>
#include <optional>

namespace velkani::channels {
namespace {

// Suspends a coroutine until the channel's reply arrives.
class ReplyAwaiter {
public:
    ReplyAwaiter(MethodChannel& channel, QString method, EncodableValue arguments)
        : m_channel(channel), m_method(std::move(method)), m_arguments(std::move(arguments))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The awaiter lives in the suspended coroutine's frame, so `this` stays valid until the
        // coroutine resumes. The result must be stored before resume(), which goes straight on to
        // await_resume().
        m_channel.invoke(m_method, m_arguments, [this, handle](MethodResult result) {
            m_result = std::move(result);
            handle.resume();
        });
    }
    MethodResult await_resume() { return std::move(*m_result); }

private:
    MethodChannel& m_channel;
    QString m_method;
    EncodableValue m_arguments;
    std::optional<MethodResult> m_result;
};

} // namespace

void MethodChannel::invoke(const QString& method, const EncodableValue& arguments, ResultCallback done)
{
    m_messenger.send(
        m_name, encodeMethodCall({ method, arguments }), [done = std::move(done)](const QByteArray& reply) {
            if (!done)
                return;
            try {
                done(decodeResult(reply));
            } catch (const CodecError& error) {
                done(MethodResult::error(QStringLiteral("bad_reply"), QString::fromUtf8(error.what())));
            }
        });
}

// Arguments are taken by value, because the coroutine may still be waiting after the caller's own
// variables are gone.
QCoro::Task<MethodResult> MethodChannel::call(QString method, EncodableValue arguments)
{
    co_return co_await ReplyAwaiter(*this, std::move(method), std::move(arguments));
}

void MethodChannel::setHandler(Handler handler)
{
    if (!handler) {
        m_messenger.setHandler(m_name, {});
        return;
    }
    m_messenger.setHandler(m_name, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        MethodCall call;
        try {
            call = decodeMethodCall(message);
        } catch (const CodecError& error) {
            // The sender is waiting, so a malformed call is answered here and the handler does not
            // run.
            reply(encodeResult(MethodResult::error(QStringLiteral("bad_call"), QString::fromUtf8(error.what()))));
            return;
        }
        // The callback owns the reply, so a handler may keep it and answer after returning.
        handler(call, [reply = std::move(reply)](MethodResult result) { reply(encodeResult(result)); });
    });
}

} // namespace velkani::channels
