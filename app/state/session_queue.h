#pragma once

// One ratchet session is used by one task at a time: tasks queued under a
// session name run strictly in the order queued, each after the one before
// it has finished, whether that one succeeded or failed; a task's error
// reaches only its own caller. Names are independent of each other. A name
// has an entry only while tasks for it are pending. A task may finish after
// the queue is gone (its owner shut down mid-send): it then releases
// nothing. Main thread only.

#include "app/net/transport/pending.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <type_traits>

namespace velkani {

class SessionQueue {
public:
    // Runs `operation` after every task queued earlier under `name`. When the
    // queue goes while the task waits its turn, the operation never runs (it
    // would reach its owner's state) and the task answers T's empty value.
    template <typename T> QCoro::Task<T> run(QString name, std::function<QCoro::Task<T>()> operation)
    {
        const std::weak_ptr<Lanes> alive = m_lanes;
        auto waiting = turn(name);
        co_await std::move(waiting);
        if (alive.expired()) {
            if constexpr (std::is_void_v<T>)
                co_return;
            else
                co_return T();
        }
        Release release { m_lanes, name };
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
    // The tasks waiting behind the running one, per name.
    using Lanes = std::map<QString, std::deque<std::shared_ptr<Pending<Done>>>>;

    struct Release {
        std::weak_ptr<Lanes> lanes;
        QString name;
        ~Release()
        {
            if (const std::shared_ptr<Lanes> alive = lanes.lock())
                done(*alive, name);
        }
    };
    // Completes when the name's earlier tasks have finished.
    QCoro::Task<> turn(QString name);
    static void done(Lanes& lanes, const QString& name);

    std::shared_ptr<Lanes> m_lanes = std::make_shared<Lanes>();
};

} // namespace velkani
