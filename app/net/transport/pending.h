#pragma once

// Small asynchronous building blocks of the transport layer, all on the main
// event loop:
// - Pending<T>: a one-shot result that a coroutine awaits and callbacks settle;
//   the first settle wins, later ones are ignored.
// - Cancel: a cancellation source; every listener hears the reason once.
// - SocketPtr: an owned socket, deleted through the event loop so that a
//   socket may be dropped from inside one of its own signals.

#include "app/net/transport/net_error.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};
using SocketPtr = std::unique_ptr<QTcpSocket, DeleteLater>;

template <typename T> class Pending {
public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    bool settled() const { return m_settled; }

    bool resolve(T value)
    {
        if (m_settled)
            return false;
        m_value.emplace(std::move(value));
        settle();
        return true;
    }

    bool reject(std::exception_ptr error)
    {
        if (m_settled)
            return false;
        m_error = std::move(error);
        settle();
        return true;
    }
    bool reject(const NetError& error) { return reject(std::make_exception_ptr(error)); }

    // `co_await pending.wait()`. Resumption always goes through the event
    // loop, never from inside the callback that settled, so a resumed
    // coroutine may destroy the object whose signal settled it.
    class Awaiter {
    public:
        explicit Awaiter(Pending* pending) : m_pending(pending) { }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { m_pending->suspend(waiter); }
        T await_resume() { return m_pending->take(); }

    private:
        Pending* m_pending;
    };
    Awaiter wait() { return Awaiter(this); }

private:
    void suspend(std::coroutine_handle<> waiter)
    {
        m_waiter = waiter;
        if (m_settled)
            resumeLater();
    }
    T take()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }
    void settle()
    {
        m_settled = true;
        if (m_waiter)
            resumeLater();
    }
    void resumeLater()
    {
        auto waiter = std::exchange(m_waiter, nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    bool m_settled = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

struct Done { };

class Cancel {
public:
    using Listener = std::function<void(const NetError&)>;

    static std::shared_ptr<Cancel> make() { return std::make_shared<Cancel>(); }

    void cancel(const NetError& why)
    {
        if (m_reason)
            return;
        m_reason.emplace(why);
        auto listeners = std::move(m_listeners);
        for (auto& listener : listeners)
            listener(*m_reason);
    }
    bool cancelled() const { return m_reason.has_value(); }
    const std::optional<NetError>& reason() const { return m_reason; }

    // Listeners must hold only weak references to what they act on. A
    // listener added after cancellation runs at once.
    void onCancel(Listener listener)
    {
        if (m_reason)
            listener(*m_reason);
        else
            m_listeners.push_back(std::move(listener));
    }

    // A child source that is cancelled with its parent (and may be cancelled alone).
    std::shared_ptr<Cancel> child()
    {
        auto c = make();
        std::weak_ptr<Cancel> weak = c;
        onCancel([weak](const NetError& why) {
            if (auto locked = weak.lock())
                locked->cancel(why);
        });
        return c;
    }

private:
    std::optional<NetError> m_reason;
    std::vector<Listener> m_listeners;
};

} // namespace velkani
