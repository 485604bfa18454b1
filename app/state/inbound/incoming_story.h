#pragma once

// A peer's story (Flash) as it arrives: kept once by its id in the loaded
// story list and the stories table, with its own expiry or a day from now;
// one already expired is dropped. No receipt, unread count or notification.

#include "app/util/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class IncomingStory {
public:
    static constexpr qint64 kDefaultLifetimeMs = 86400000;

    explicit IncomingStory(AppState& state) : m_state(state) { }

    QCoro::Task<> handle(QString from, Json story);

private:
    AppState& m_state;
};

} // namespace velkani
