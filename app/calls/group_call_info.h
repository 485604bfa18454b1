#pragma once

// A group call this device knows of, and the record of my part in one that
// the call log receives when that part ends.

#include "app/util/clock.h"

#include <QSet>
#include <QString>

#include <optional>

namespace velkani {

struct GroupCallInfo {
    QString gid;
    QString cid;
    bool video = false;
    // Members in the call as far as this device knows.
    QSet<QString> members;
    // When the call started, epoch seconds.
    qint64 startedAt = 0;
    // Every member ever seen in the call; only grows.
    QSet<QString> everSeen;

    GroupCallInfo() = default;
    // `startedAt` defaults to now; `everSeen` starts as a copy of `members`.
    GroupCallInfo(
        QString gid, QString cid, bool video, QSet<QString> members, std::optional<qint64> startedAt = std::nullopt)
        : gid(std::move(gid)), cid(std::move(cid)), video(video), members(std::move(members)),
          startedAt(startedAt.value_or(Clock::instance().nowMs() / 1000)), everSeen(this->members)
    {
    }

    void add(const QString& member)
    {
        members.insert(member);
        everSeen.insert(member);
    }

    bool operator==(const GroupCallInfo&) const = default;
};

struct GroupCallRecord {
    QString gid;
    QString cid;
    bool video = false;
    bool startedByMe = false;
    // Someone other than me was seen in the call.
    bool answered = false;
    qint64 durationS = 0;
};

} // namespace velkani
