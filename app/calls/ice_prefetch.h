#pragma once

// ICE servers asked for while a call rings, so that answering does not wait
// for them. Main thread only.

#include "app/util/json.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velkani {

class IcePrefetch : public QObject {
    Q_OBJECT
public:
    // Starts `fetch` at once.
    static std::shared_ptr<IcePrefetch> start(std::function<QCoro::Task<Json>()> fetch);

    // The servers once fetched; none when fetching failed.
    QCoro::Task<std::optional<Json>> result();

Q_SIGNALS:
    void ready();

private:
    void finish(std::optional<Json> servers);

    bool m_done = false;
    std::optional<Json> m_servers;
};

} // namespace velkani
