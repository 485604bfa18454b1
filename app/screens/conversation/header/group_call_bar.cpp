#include "app/screens/conversation/header/group_call_bar.h"

#include "app/calls/call_engine.h"
#include "app/calls/group_call_engine.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"

#include <QCoro/QCoroTask>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

GroupCallBarController::GroupCallBarController(QObject* parent) : ConversationFollower(parent)
{
}

void GroupCallBarController::setPage(QQuickItem* page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT changed();
}

QString GroupCallBarController::groupId() const
{
    const Conversation* c = m_controller ? m_controller->conversation() : nullptr;
    return c && c->group() && !c->group()->ended() ? c->group()->id() : QString();
}

QString GroupCallBarController::groupName() const
{
    const Conversation* c = m_controller ? m_controller->conversation() : nullptr;
    return c && c->group() ? c->group()->name() : QString();
}

bool GroupCallBarController::inThisCall() const
{
    AppState* s = m_controller ? m_controller->state() : nullptr;
    const QString gid = groupId();
    return s && !gid.isEmpty() && s->chats().inGroupCall(gid);
}

bool GroupCallBarController::engineJoining() const
{
    AppState* s = m_controller ? m_controller->state() : nullptr;
    return s && s->groupCallEngine().entering();
}

QString GroupCallBarController::buttonLabel() const
{
    return m_inCall ? u"Return"_s : u"Join"_s;
}

bool GroupCallBarController::busy() const
{
    return !m_inCall && (m_joining || m_engineJoining);
}

void GroupCallBarController::rebuild()
{
    AppState* s = m_controller ? m_controller->state() : nullptr;
    const QString gid = groupId();
    const std::optional<GroupCallInfo> call = s && !gid.isEmpty() ? s->chats().groupCallInfoFor(gid) : std::nullopt;
    const bool shown = call.has_value();
    const bool video = call && call->video;
    const QString line = call
        ? (video ? u"Video"_s : u"Voice"_s) + u" call · "_s + QString::number(call->members.size()) + u" in the call"_s
        : QString();
    const bool inCall = inThisCall();
    const bool engineBusy = engineJoining();
    if (shown != m_shown || video != m_video || line != m_line || inCall != m_inCall || engineBusy != m_engineJoining) {
        m_shown = shown;
        m_video = video;
        m_line = line;
        m_inCall = inCall;
        m_engineJoining = engineBusy;
        Q_EMIT changed();
    }
    if (!gid.isEmpty() && !m_checksQueued) {
        m_checksQueued = true;
        QMetaObject::invokeMethod(this, &GroupCallBarController::afterFrameChecks, Qt::QueuedConnection);
    }
}

void GroupCallBarController::afterFrameChecks()
{
    m_checksQueued = false;
    AppState* s = m_controller ? m_controller->state() : nullptr;
    const QString gid = groupId();
    if (!s || gid.isEmpty())
        return;
    // Taken once: a rebuild afterwards finds nothing pending.
    if (s->chats().wantsGroupCallScreen(gid) && s->chats().takeGroupCallScreenInChat(gid))
        joinGroupCall();
    if (!s->groupCallEngine().active()) {
        if (const std::optional<QString> ended = s->groupCallEngine().takeEndNotice())
            notice(*ended);
    }
}

bool GroupCallBarController::alive(const QString& contactId) const
{
    return m_controller && m_controller->contactId() == contactId && m_controller->conversation();
}

void GroupCallBarController::notice(const QString& text, bool error)
{
    if (m_page)
        showVelkaniSnack(m_page, NoticeArgs { .text = text, .kind = error ? u"error"_s : u"info"_s });
}

void GroupCallBarController::openCallScreen(const QString& name)
{
    if (m_page)
        HomeRoutes::instance()->pushPage(m_page, u"GroupCallScreen"_s, { { u"callName"_s, name } });
}

void GroupCallBarController::join()
{
    joinGroupCall();
}

void GroupCallBarController::start(bool video)
{
    startGroupCall(video);
}

QCoro::Task<> GroupCallBarController::joinGroupCall()
{
    const QPointer<GroupCallBarController> self = this;
    AppState* s = m_controller ? m_controller->state() : nullptr;
    const QString gid = groupId();
    if (!s || gid.isEmpty())
        co_return;
    const QString contactId = m_controller->contactId();
    const QString name = groupName();
    if (inThisCall()) {
        s->chats().takeGroupCallScreenInChat(gid);
        openCallScreen(name);
        co_return;
    }
    if (m_joining || engineJoining())
        co_return;
    const std::optional<GroupCallInfo> call = s->chats().groupCallInfoFor(gid);
    if (!call) {
        notice(u"That call has ended."_s);
        co_return;
    }
    const bool video = call->video;
    m_joining = true;
    Q_EMIT changed();
    bool joined = false;
    bool failed = false;
    try {
        auto joining = s->groupCallEngine().join(gid);
        joined = co_await std::move(joining);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"gcall"_s, error);
        failed = true;
    }
    if (!self)
        co_return;
    m_joining = false;
    Q_EMIT changed();
    if (!alive(contactId))
        co_return;
    s = m_controller->state();
    if (joined) {
        openCallScreen(name);
    } else if (failed) {
        notice(video ? u"Could not join the call — check the microphone and camera permission and your connection, "
                       u"then try again."_s
                     : u"Could not join the call — check the microphone permission and your connection, then try "
                       u"again."_s,
            true);
    } else if (const std::optional<GroupCallInfo> now = s->chats().groupCallInfoFor(gid); !now) {
        notice(u"That call has ended."_s);
    } else if (s->groupCallEngine().active() || !s->callEngine().idle()) {
        notice(u"You are already in another call — leave it to join this one."_s);
    } else if (s->groupCallEngine().isFull(*now)) {
        notice(u"This call is full."_s);
    } else {
        notice(u"Could not join the call. Try again."_s, true);
    }
}

QCoro::Task<> GroupCallBarController::startGroupCall(bool video)
{
    const QPointer<GroupCallBarController> self = this;
    AppState* s = m_controller ? m_controller->state() : nullptr;
    const QString gid = groupId();
    if (!s || gid.isEmpty())
        co_return;
    const QString contactId = m_controller->contactId();
    const QString name = groupName();
    bool started = false;
    bool failed = false;
    try {
        auto starting = s->groupCallEngine().start(gid, video);
        started = co_await std::move(starting);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"gcall"_s, error);
        failed = true;
    }
    if (!self || !alive(contactId))
        co_return;
    s = m_controller->state();
    if (started)
        openCallScreen(name);
    else if (failed)
        notice(video ? u"Could not start the call — check the microphone and camera permission, then try again."_s
                     : u"Could not start the call — check the microphone permission, then try again."_s,
            true);
    else if (!s->callEngine().idle() || s->groupCallEngine().active())
        notice(u"You are already in a call — leave it to start this one."_s);
    else
        notice(u"A call is already running — join it from the banner"_s);
}

} // namespace velkani
