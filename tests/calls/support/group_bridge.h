#pragma once

// Group call engines of several members in one process, and the bridge
// that carries their signals as the application state does: each signal is
// delivered as planGroupCallFanOut plans it over the sender's known call
// and the group's members, queued on the event loop in sending order, and
// handed to each recipient's handleCtl without being awaited. Every engine
// logs and hands its call records to its member's record.

#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_fan_out.h"
#include "tests/calls/support/fake_media.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace velkani::test {

struct GroupSent {
    QString from;
    Json signal;
    std::vector<GroupCallFan> fans;
};

struct GroupLogged {
    QString category;
    QString action;
    Json data;
    // On the process clock.
    qint64 atMs = 0;
};

struct GroupMember {
    QString account;
    std::unique_ptr<FakeMediaEngine> fakes;
    std::unique_ptr<GroupCallEngine> engine;
    std::vector<GroupLogged> log;
    std::vector<GroupCallRecord> records;

    // The logged data of that action (any category), in order.
    std::vector<Json> logged(const QString& action) const;
    // When each entry of that action was logged, ms after `sinceMs`.
    std::vector<qint64> loggedAt(const QString& action, qint64 sinceMs) const;
    // The fake connections this member's engine made, oldest first.
    const std::vector<std::shared_ptr<FakePeerConnection>>& connections() const { return fakes->connections; }
};

class GroupBridge {
public:
    static inline const QString kGid = QStringLiteral("team-1");

    // Which signals pass; all do while it is empty.
    std::function<bool(const GroupSent&)> passes;
    std::vector<GroupSent> sent;

    // A member with an engine over `media`, or over fakes of its own when
    // `media` is null; every member is in the group.
    GroupMember& add(const QString& account, MediaEngine* media = nullptr);
    GroupMember& member(const QString& account);
    // Signals of that kind sent by `account`, in order.
    std::vector<Json> sentBy(const QString& account, const QString& kind) const;
    // Ends every member's call and drops the engines.
    void shutdownAll();

private:
    void deliver(const QString& from, const Json& signal, const std::optional<QString>& wake);

    std::deque<GroupMember> m_members;
};

} // namespace velkani::test
