#pragma once

// One ratchet session is used by one task at a time: tasks queued under a
// session name run strictly in the order queued, each after the one before
// it has finished, whether that one succeeded or failed; a task's error
// reaches only its own caller. Names are independent of each other. A name
// has an entry only while tasks for it are pending. Main thread only.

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
    // Runs `operation` after every task queued earlier under `name`.
    template <typename T> QCoro::Task<T> run(QString name, std::function<QCoro::Task<T>()> operation)
    {
        auto waiting = turn(name);
        co_await std::move(waiting);
        Release release { this, name };
        auto task = operation();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T result = co_await std::move(task);
            co_return result;
        }
    }

    bool pending(const QString& name) const { return m_lanes.contains(name); }

private:
    struct Release {
        SessionQueue* queue;
        QString name;
        ~Release() { queue->done(name); }
    };
    // Completes when the name's earlier tasks have finished.
    QCoro::Task<> turn(QString name);
    void done(const QString& name);

    // The tasks waiting behind the running one, per name.
    std::map<QString, std::deque<std::shared_ptr<Pending<Done>>>> m_lanes;
};

} // namespace velkani
