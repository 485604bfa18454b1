#pragma once

// The group call engine as the application state builds and observes it:
// the calls it knows by group id, the user's own call (active, its group)
// and the joining flag while media opens for a start or a join. Media come
// from the opener the calls' media layer plugs in; without one no media can
// be opened, so every start and join fails with GroupCallMediaError. A join
// is refused while another call keeps the user busy or when the call is
// full: other members at the cap (4 for video, 8 for voice). A known call
// that started over two hours ago is stale and forgotten when its group is
// asked about, unless it is the user's own. Main thread only.

#include "app/calls/call_phase.h"
#include "app/calls/group_call_info.h"
#include "app/util/change_notifier.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace velkani {

class GroupCallMediaError : public std::runtime_error {
public:
    GroupCallMediaError() : std::runtime_error("group call media could not be opened") { }
};

// How the engine reaches the application state. Anything left empty is
// inert: getters answer false or none, actions do nothing.
struct GroupCallEngineCallbacks {
    // Category, action, data.
    std::function<void(const QString&, const QString&, const Json&)> log;
    std::function<std::optional<QString>()> myAccountId;
    // True unless the one-to-one engine is idle.
    std::function<bool()> oneToOneInProgress;
    std::function<bool()> mayRecord;
    std::function<bool()> refuseRecording;
    // Tells the group of a call the user started: group id, the call.
    std::function<void(const QString&, const GroupCallInfo&)> announce;
};

class GroupCallEngine : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kVideoCap = 4;
    static constexpr int kVoiceCap = 8;
    // An end notice older than this is stale and dropped.
    static constexpr qint64 kEndNoticeMs = 10'000;
    // A known call that started longer ago than this is stale.
    static constexpr qint64 kStaleCallS = 7'200;

    // Opens microphone (and camera for video); throws when it cannot.
    using MediaOpener = std::function<QCoro::Task<>(bool video)>;

    explicit GroupCallEngine(GroupCallEngineCallbacks callbacks, QObject* parent = nullptr);

    GroupCallPhase phase() const { return m_phase; }
    bool active() const { return m_phase == GroupCallPhase::active; }
    bool joining() const { return m_joining; }
    // The group of the user's own call; none while idle.
    const std::optional<QString>& currentGroupId() const { return m_currentGroup; }
    const GroupCallEngineCallbacks& callbacks() const { return m_callbacks; }
    void setMediaOpener(MediaOpener opener) { m_openMedia = std::move(opener); }

    // The group's known call, after forgetting it when stale.
    std::optional<GroupCallInfo> infoFor(const QString& groupId);
    // The members other than the user reach the cap.
    bool isFull(const GroupCallInfo& info) const;
    // A call of the group became known or changed, or it ended.
    void noteCall(const QString& groupId, GroupCallInfo info);
    void callEnded(const QString& groupId);

    // False without an own account id, while active or joining, while a
    // one-to-one call is busy, or when the group already has a call that is
    // not stale.
    QCoro::Task<bool> start(QString groupId, bool video);
    // False without an own account id, for an unknown call, while active or
    // joining, while a one-to-one call is busy, or when the call is full.
    QCoro::Task<bool> join(QString groupId);

    // A notice for the user when a call ended; taken once, none when stale.
    void setEndNotice(const QString& text);
    std::optional<QString> takeEndNotice();

private:
    bool busy() const;
    // Forgets the group's known call when it is stale (logs gossip_pruned).
    void pruneStale(const QString& groupId);
    void log(const QString& action, const Json& data) const;
    // Opens media with the joining flag set; rethrows after clearing it.
    QCoro::Task<> openMedia(bool video);

    GroupCallEngineCallbacks m_callbacks;
    MediaOpener m_openMedia;
    GroupCallPhase m_phase = GroupCallPhase::idle;
    bool m_joining = false;
    std::optional<QString> m_currentGroup;
    std::map<QString, GroupCallInfo> m_calls;
    std::optional<std::pair<QString, qint64>> m_endNotice;
};

} // namespace velkani
