/*
 * An engine's send callback ends in deliver, which records the signal with its planned recipients,
 * lets the test's filter refuse it, and otherwise queues one handleCtl call per recipient. What an
 * engine logs or records goes straight into its GroupMember through a raw pointer, so members must
 * keep their addresses while the engines run. Tests read the outcome back from those records and
 * from `sent`.
 */
#include "tests/calls/support/group_bridge.h"

#include "tests/support/await.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velkani::test {

std::vector<Json> GroupMember::logged(const QString& action) const
{
    std::vector<Json> found;
    for (const GroupLogged& event : log) {
        if (event.action == action)
            found.push_back(event.data);
    }
    return found;
}

std::vector<qint64> GroupMember::loggedAt(const QString& action, qint64 sinceMs) const
{
    std::vector<qint64> found;
    for (const GroupLogged& event : log) {
        // Entries older than `sinceMs` are kept and come out negative: one logged at 900 with
        // `sinceMs` 1000 gives -100.
        if (event.action == action)
            found.push_back(event.atMs - sinceMs);
    }
    return found;
}

GroupMember& GroupBridge::add(const QString& account, MediaEngine* media)
{
    // Appending to a deque leaves references to its elements valid, so the `self` captured below
    // survives later calls of add; a vector could move the members away.
    GroupMember& member = m_members.emplace_back();
    member.account = account;
    member.fakes = std::make_unique<FakeMediaEngine>();
    MediaEngine* engine = media ? media : member.fakes.get();
    GroupMember* self = &member;
    member.engine = std::make_unique<GroupCallEngine>([]() -> QCoro::Task<Json> { co_return Json::array(); },
        [self](const QString& category, const QString& action, const Json& data) {
            self->log.push_back({ category, action, data, Clock::instance().nowMs() });
        },
        [account]() -> std::optional<QString> { return account; },
        [this, account](QString, Json signal, std::optional<QString> wake) -> QCoro::Task<> {
            deliver(account, signal, wake);
            co_return;
        },
        [engine]() -> MediaEngine& { return *engine; });
    member.engine->onCallRecord = [self](const GroupCallRecord& record) { self->records.push_back(record); };
    return member;
}

GroupMember& GroupBridge::member(const QString& account)
{
    for (GroupMember& member : m_members) {
        if (member.account == account)
            return member;
    }
    throw std::out_of_range("no such member");
}

std::vector<Json> GroupBridge::sentBy(const QString& account, const QString& kind) const
{
    std::vector<Json> found;
    for (const GroupSent& item : sent) {
        if (item.from == account && item.signal.value("kind", std::string()) == kind.toStdString())
            found.push_back(item.signal);
    }
    return found;
}

void GroupBridge::deliver(const QString& from, const Json& signal, const std::optional<QString>& wake)
{
    GroupMember& sender = member(from);
    QStringList others;
    for (const GroupMember& member : m_members) {
        if (member.account != from)
            others.append(member.account);
    }
    // The plan uses what the sender knows of the call at this moment, not at delivery; with no
    // known call both sets are empty.
    const std::optional<GroupCallInfo> call = sender.engine->infoFor(kGid);
    GroupSent item { from, signal,
        planGroupCallFanOut(
            signal, call ? call->everSeen : QSet<QString>(), others, call ? call->members : QSet<QString>(), wake) };
    sent.push_back(item);
    // A refused signal is already in `sent`, so sentBy tells what an engine tried to send, not
    // what arrived.
    if (passes && !passes(item))
        return;
    for (const GroupCallFan& fan : item.fans) {
        for (const QString& to : fan.recipients) {
            // The lambda owns copies of the names and the signal, since deliver's references may
            // be gone when the event loop runs it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, from, to, signal] {
                    for (GroupMember& member : m_members) {
                        if (member.account == to && member.engine) {
                            auto handling = member.engine->handleCtl(from, signal);
                            // Dropping the task does not cancel it: a QCoro coroutine runs on to
                            // its end without its handle.
                            Q_UNUSED(handling);
                        }
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

void GroupBridge::shutdownAll()
{
    for (GroupMember& member : m_members) {
        if (member.engine)
            await(member.engine->shutdown());
    }
}

} // namespace velkani::test
