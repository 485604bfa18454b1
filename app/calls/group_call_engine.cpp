#include "app/calls/group_call_engine.h"

#include "app/util/clock.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

GroupCallEngine::GroupCallEngine(GroupCallEngineCallbacks callbacks, QObject* parent)
    : ChangeNotifier(parent), m_callbacks(std::move(callbacks))
{
}

std::optional<GroupCallInfo> GroupCallEngine::infoFor(const QString& groupId)
{
    pruneStale(groupId);
    const auto it = m_calls.find(groupId);
    return it == m_calls.end() ? std::nullopt : std::optional<GroupCallInfo>(it->second);
}

bool GroupCallEngine::isFull(const GroupCallInfo& info) const
{
    const std::optional<QString> me = m_callbacks.myAccountId ? m_callbacks.myAccountId() : std::nullopt;
    const qsizetype others = info.members.size() - (me && info.members.contains(*me) ? 1 : 0);
    return others >= (info.video ? kVideoCap : kVoiceCap);
}

void GroupCallEngine::noteCall(const QString& groupId, GroupCallInfo info)
{
    m_calls[groupId] = std::move(info);
    notifyListeners();
}

void GroupCallEngine::callEnded(const QString& groupId)
{
    if (m_calls.erase(groupId) == 0)
        return;
    if (m_currentGroup == groupId) {
        m_currentGroup.reset();
        m_phase = GroupCallPhase::idle;
    }
    notifyListeners();
}

void GroupCallEngine::pruneStale(const QString& groupId)
{
    if (active() && m_currentGroup == groupId)
        return;
    const auto it = m_calls.find(groupId);
    if (it == m_calls.end())
        return;
    const qint64 ageS = Clock::instance().nowMs() / 1000 - it->second.startedAt;
    if (ageS <= kStaleCallS)
        return;
    m_calls.erase(it);
    log(u"gossip_pruned"_s, Json { { "age_s", ageS } });
}

bool GroupCallEngine::busy() const
{
    return active() || m_joining || (m_callbacks.oneToOneInProgress && m_callbacks.oneToOneInProgress());
}

void GroupCallEngine::log(const QString& action, const Json& data) const
{
    if (m_callbacks.log)
        m_callbacks.log(u"gcall"_s, action, data);
}

QCoro::Task<> GroupCallEngine::openMedia(bool video)
{
    m_joining = true;
    notifyListeners();
    std::exception_ptr failure;
    try {
        if (!m_openMedia)
            throw GroupCallMediaError();
        auto opening = m_openMedia(video);
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    m_joining = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<bool> GroupCallEngine::start(QString groupId, bool video)
{
    const std::optional<QString> me = m_callbacks.myAccountId ? m_callbacks.myAccountId() : std::nullopt;
    if (!me || busy())
        co_return false;
    pruneStale(groupId);
    if (m_calls.contains(groupId))
        co_return false;
    auto opening = openMedia(video);
    co_await std::move(opening);
    GroupCallInfo call { QUuid::createUuid().toString(QUuid::WithoutBraces), video, { *me } };
    m_calls[groupId] = call;
    m_currentGroup = groupId;
    m_phase = GroupCallPhase::active;
    log(u"start"_s, Json { { "video", video } });
    if (m_callbacks.announce)
        m_callbacks.announce(groupId, call);
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> GroupCallEngine::join(QString groupId)
{
    const std::optional<QString> me = m_callbacks.myAccountId ? m_callbacks.myAccountId() : std::nullopt;
    const std::optional<GroupCallInfo> call = infoFor(groupId);
    if (!me || !call || busy())
        co_return false;
    if (isFull(*call)) {
        log(u"join_refused"_s, Json { { "why", "full" }, { "n", call->members.size() } });
        co_return false;
    }
    auto opening = openMedia(call->video);
    co_await std::move(opening);
    // The call may have ended while media opened.
    const auto it = m_calls.find(groupId);
    if (it == m_calls.end())
        co_return false;
    it->second.members.insert(*me);
    m_currentGroup = groupId;
    m_phase = GroupCallPhase::active;
    log(u"join"_s, Json { { "video", it->second.video } });
    notifyListeners();
    co_return true;
}

void GroupCallEngine::setEndNotice(const QString& text)
{
    m_endNotice = std::make_pair(text, Clock::instance().nowMs());
}

std::optional<QString> GroupCallEngine::takeEndNotice()
{
    if (!m_endNotice)
        return std::nullopt;
    const auto [text, at] = *m_endNotice;
    m_endNotice.reset();
    if (Clock::instance().nowMs() - at > kEndNoticeMs)
        return std::nullopt;
    return text;
}

} // namespace velkani
