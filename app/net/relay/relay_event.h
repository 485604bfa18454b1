#pragma once

// What the live relay channel reports: `RelayEvent`s on a broadcast stream.
// Listeners run on the main event loop, after the frame that produced the
// event has been handled. A delivered message carries its acknowledgement:
// the relay forgets the item only once the receiving side confirmed it.

#include "app/diag/event_log.h"
#include "app/util/json.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velkani {

enum class RelayEventType {
    joined,
    message,
    typing,
    receipt,
    presence,
    error,
    closed,
    reconnecting,
    upgradeRequired,
    appExpired,
    verifyCode,
    lostFlag,
    held,
    securityNotice,
};

// "RelayEventType." followed by the value's name.
QString toString(RelayEventType type);

// The acknowledgement of one delivered message. A listener that stores the
// message later calls `defer()` while handling the event and `confirm()` once
// the item is stored (or judged a duplicate, blocked or poison); otherwise the
// channel confirms after every listener has returned. Confirming twice sends
// one acknowledgement.
class DeliveryAck {
public:
    DeliveryAck(QString id, std::function<void(const QString&)> send) : m_id(std::move(id)), m_send(std::move(send)) { }

    const QString& id() const { return m_id; }
    void defer() { m_deferred = true; }
    bool deferred() const { return m_deferred; }
    void confirm();
    bool confirmed() const { return m_confirmed; }

private:
    QString m_id;
    std::function<void(const QString&)> m_send;
    bool m_deferred = false;
    bool m_confirmed = false;
};

struct RelayEvent {
    RelayEventType type = RelayEventType::joined;
    Json data = Json::object(); // a copy the listener owns
    std::optional<QString> message; // the text of an error event
    std::shared_ptr<DeliveryAck> ack; // message events with a delivery id

    static RelayEvent of(RelayEventType type, Json data = Json::object());
    static RelayEvent error(QString message);
};

// A broadcast stream: every listener hears every value emitted while it
// listens; values emitted with no listener are lost. Delivery is posted to
// the event loop, in emission order. After `close` nothing more is delivered.
template <typename T> class Broadcast {
public:
    using Listener = std::function<void(const T&)>;
    // Told after a value reached every listener: whether there was at least
    // one and none of them threw.
    using After = std::function<void(bool handled)>;

    // Listening ends when the subscription is destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<void> state, std::function<void()> stop)
            : m_state(std::move(state)), m_stop(std::move(stop))
        {
        }
        Subscription(Subscription&&) = default;
        Subscription& operator=(Subscription&& other)
        {
            reset();
            m_state = std::move(other.m_state);
            m_stop = std::move(other.m_stop);
            return *this;
        }
        ~Subscription() { reset(); }
        void reset()
        {
            if (m_stop && !m_state.expired())
                m_stop();
            m_stop = nullptr;
        }

    private:
        std::weak_ptr<void> m_state;
        std::function<void()> m_stop;
    };

    [[nodiscard]] Subscription listen(Listener listener)
    {
        const quint64 id = ++m_state->nextId;
        m_state->listeners.emplace(id, std::move(listener));
        std::weak_ptr<State> weak = m_state;
        return Subscription(m_state, [weak, id] {
            if (auto state = weak.lock())
                state->listeners.erase(id);
        });
    }

    void emit(T value, After after = {})
    {
        if (m_state->closed)
            return;
        std::weak_ptr<State> weak = m_state;
        QMetaObject::invokeMethod(
            m_context.get(),
            [weak, value = std::move(value), after = std::move(after)] {
                auto state = weak.lock();
                if (!state || state->closed)
                    return;
                bool handled = !state->listeners.empty();
                // A copy: a listener may stop listening while it runs.
                const auto listeners = state->listeners;
                for (const auto& [id, listener] : listeners) {
                    try {
                        listener(value);
                    } catch (const std::exception& error) {
                        handled = false;
                        EventLog::instance().log(
                            u"relay", u"listener_fail", Json { { "err", EventLog::ownErrText(error) } });
                    } catch (...) {
                        handled = false;
                        EventLog::instance().log(u"relay", u"listener_fail", Json { { "err", "unknown" } });
                    }
                }
                if (after && !state->closed)
                    after(handled);
            },
            Qt::QueuedConnection);
    }

    void close() { m_state->closed = true; }
    bool isClosed() const { return m_state->closed; }

private:
    struct State {
        std::map<quint64, Listener> listeners;
        quint64 nextId = 0;
        bool closed = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

} // namespace velkani
