#pragma once

// One ratchet session is used by one task at a time, each after the one
// before it has finished, whether that one succeeded or failed. A task
// sends (it encrypts under the session), receives (it decrypts what the peer
// sent), or answers a peer's new start, which may replace the session. The
// sends queued under a session name run strictly in the order queued; so do
// the receives. After a send, the oldest receive waiting goes next even when
// sends were queued before it, so a burst of sends never holds back what the
// peer sends meanwhile (its receipts, its texts); after a receive, the oldest
// task waiting goes. An answer neither overtakes nor is overtaken: the
// session every send uses changes only in the order the tasks were queued.
// A task's error reaches only its own caller. Names are independent of each
// other. A name has an entry only while tasks for it are pending. A task may
// finish after the queue is gone (its owner shut down mid-send): it then
// releases nothing. Main thread only.

#include "app/net/transport/pending.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace velkani {

enum class SessionUse { send, receive, answer };

class SessionQueue {
public:
    // Runs `operation` in its turn among the tasks queued under `name`. When
    // the queue goes while the task waits its turn, the operation never runs
    // (it would reach its owner's state) and the task answers T's empty
    // value.
    template <typename T>
    QCoro::Task<T> run(QString name, std::function<QCoro::Task<T>()> operation, SessionUse use = SessionUse::send)
    {
        const std::weak_ptr<Lanes> alive = m_lanes;
        auto waiting = turn(name, use);
        co_await std::move(waiting);
        if (alive.expired()) {
            if constexpr (std::is_void_v<T>)
                co_return;
            else
                co_return T();
        }
        Release release { m_lanes, name, use };
        auto task = operation();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T result = co_await std::move(task);
            co_return result;
        }
    }

    bool pending(const QString& name) const { return m_lanes->contains(name); }

private:
    struct Waiter {
        std::shared_ptr<Pending<Done>> turn;
        SessionUse use;
    };
    // The tasks waiting behind the running one, per name, in the order queued.
    using Lanes = std::map<QString, std::deque<Waiter>>;

    struct Release {
        std::weak_ptr<Lanes> lanes;
        QString name;
        SessionUse use;
        ~Release()
        {
            if (const std::shared_ptr<Lanes> alive = lanes.lock())
                done(*alive, name, use);
        }
    };
    // Completes when the task's turn has come.
    QCoro::Task<> turn(QString name, SessionUse use);
    // Hands the turn on after a task of `ran` finished.
    static void done(Lanes& lanes, const QString& name, SessionUse ran);

    std::shared_ptr<Lanes> m_lanes = std::make_shared<Lanes>();
};

} // namespace velkani
