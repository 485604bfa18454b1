/*
 * Turns a tap on a view-once row into one reveal. The entry check lets through only a received,
 * unviewed message while no other reveal runs, then the media kind picks the photo, video or text
 * path. Photo and video use local content first, fetch it under a busy overlay when there is none,
 * and hand it to a viewer whose closing resumes the coroutine. The row can disappear during such a
 * wait, so burning works from copied ids and looks the message up again.
 */
#include "app/screens/conversation/media/view_once_reveal.h"

#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/models/conversation.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace velkani {

namespace {

const QString kViewer = QStringLiteral("qrc:/qt/qml/Velkani/Screens/conversation/ViewOnceViewer.qml");

// The busy overlay goes even when the row that opened it has left.
void closeBusy(QObject* busy)
{
    if (busy)
        QMetaObject::invokeMethod(busy, "finish", Q_ARG(QVariant, QVariant()));
}

qint64 revealSeconds(const AppState& state)
{
    // Kept within 0 to 3600 seconds: a setting of 7200 gives 3600, and -5 gives 0, which
    // RevealTimers takes as no limit.
    return std::clamp<qint64>(state.settings().privacy.viewOnceRevealSec, 0, 3600);
}

} // namespace

void ViewOnceReveal::reveal(QQuickItem* context)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    run(context);
}

QCoro::Task<> ViewOnceReveal::run(QPointer<QQuickItem> context)
{
    AppState* state = AppScope::instance().state();
    const Message* message = state ? state->loadedMessage(m_contactId, m_messageId) : nullptr;
    if (m_running || !message || !message->viewOnce() || message->viewed() || message->mine())
        co_return;
    QPointer<ViewOnceReveal> self = this;
    setRunning(true);
    if (message->mediaKind() == MediaKind::image) {
        QCoro::Task<> photo = runPhoto(context);
        co_await photo;
    } else if (message->mediaKind() == MediaKind::video) {
        QCoro::Task<> video = runVideo(context);
        co_await video;
    } else {
        // Both values are copied out first, because burning changes the message this pointer
        // refers to.
        const QString text = message->text();
        const qint64 expiresAt = message->expiresAt();
        // The stored item loses its text before the copy is read.
        burn(m_contactId, m_messageId);
        Q_EMIT textRevealed(text, expiresAt, revealSeconds(*state));
    }
    // The row may have been destroyed during the wait, taking this object with it, so members are
    // touched only while the guard still holds.
    if (self)
        self->setRunning(false);
}

QCoro::Task<> ViewOnceReveal::runPhoto(QPointer<QQuickItem> context)
{
    QPointer<ViewOnceReveal> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    // A copy, since the loaded message may move or go while the coroutine is suspended.
    Message message = *state->loadedMessage(m_contactId, m_messageId);
    QCoro::Task<std::optional<QByteArray>> local = state->media().mediaBytes(message);
    std::optional<QByteArray> bytes = co_await local;
    if (!bytes && state && context) {
        QPointer<QObject> busy = showBusy(context);
        const Conversation* conversation = state->loadedConversation(m_contactId);
        if (conversation) {
            // The conversation is copied and moved into the fetch, which then does not depend on
            // the state's list staying as it is.
            Conversation chat = *conversation;
            QCoro::Task<std::optional<QByteArray>> fetched = state->media().ensureMediaBytes(std::move(chat), message);
            bytes = co_await fetched;
        }
        closeBusy(busy);
    }
    if (!self || !state)
        co_return;
    // Leaving here burns nothing, so the photo can be tapped again once the connection is back.
    if (!bytes) {
        if (context)
            NoticeSlot::instance()->show(context,
                QStringLiteral("Could not load the photo — check your connection and try again."),
                QStringLiteral("error"));
        co_return;
    }
    if (!context)
        co_return;
    // The photo viewer gets the decoded content's bytes and both time limits; the video viewer
    // below gets only the ids.
    const QVariantMap properties { { QStringLiteral("mode"), QStringLiteral("photo") },
        { QStringLiteral("contactId"), m_contactId }, { QStringLiteral("messageId"), m_messageId },
        { QStringLiteral("bytes"), *bytes }, { QStringLiteral("expiresAt"), message.expiresAt() },
        { QStringLiteral("revealSec"), revealSeconds(*state) } };
    // Copied because this object may be gone when the viewer closes; showViewer and burn are
    // static for the same reason.
    const QString contactId = m_contactId;
    const QString messageId = m_messageId;
    QCoro::Task<> shown = showViewer(context, properties);
    co_await shown;
    burn(contactId, messageId);
}

QCoro::Task<> ViewOnceReveal::runVideo(QPointer<QQuickItem> context)
{
    QPointer<ViewOnceReveal> self = this;
    QPointer<AppState> state = AppScope::instance().state();
    const Message* found = state->loadedMessage(m_contactId, m_messageId);
    std::optional<QString> path = found->mediaPath();
    if (!path && context) {
        QPointer<QObject> busy = showBusy(context);
        const Conversation* conversation = state->loadedConversation(m_contactId);
        if (conversation) {
            Conversation chat = *conversation;
            Message message = *found;
            QCoro::Task<std::optional<QString>> fetched
                = state->media().ensureMediaLocal(std::move(chat), std::move(message));
            path = co_await fetched;
        }
        closeBusy(busy);
    }
    // Tested after the overlay has been closed, so an early return never leaves it standing.
    // Without a context neither the notice nor the viewer has a place to open.
    if (!self || !state || !context)
        co_return;
    if (!path) {
        NoticeSlot::instance()->show(context,
            QStringLiteral("Could not load the video — check your connection and try again."), QStringLiteral("error"));
        co_return;
    }
    const QVariantMap properties { { QStringLiteral("mode"), QStringLiteral("video") },
        { QStringLiteral("contactId"), m_contactId }, { QStringLiteral("messageId"), m_messageId } };
    const QString contactId = m_contactId;
    const QString messageId = m_messageId;
    QCoro::Task<> shown = showViewer(context, properties);
    co_await shown;
    burn(contactId, messageId);
}

QCoro::Task<> ViewOnceReveal::showViewer(QQuickItem* context, QVariantMap properties)
{
    QQuickItem* overlay = KitScopes::overlayOf(context);
    QQmlEngine* engine = qmlEngine(context);
    if (!overlay || !engine)
        co_return;
    // Passed as an initial property so the viewer already has its visual parent when its bindings
    // first run.
    properties.insert(QStringLiteral("parent"), QVariant::fromValue(overlay));
    QQmlComponent component(engine, QUrl(kViewer));
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        co_return;
    }
    QPointer<QObject> viewer = component.createWithInitialProperties(properties);
    if (!viewer) {
        qWarning().noquote() << component.errorString();
        co_return;
    }
    // The visual parent does not own the item; the QObject parent does, so the viewer goes with
    // the overlay if it is never closed.
    viewer->setParent(overlay);
    // The viewer is known only as a QObject, so its signal is connected by name and relayed
    // through a typed one that qCoro can await. The relay is the viewer's child and dies with it.
    auto* closing = new ViewerClosing(viewer);
    QObject::connect(viewer, SIGNAL(closed()), closing, SIGNAL(closed()));
    auto closed = qCoro(closing, &ViewerClosing::closed);
    co_await closed;
    // Deferred, because the coroutine may resume inside the viewer's own closed signal, where
    // deleting the sender directly would be fatal.
    if (viewer)
        viewer->deleteLater();
}

void ViewOnceReveal::burn(const QString& contactId, const QString& messageId)
{
    AppState* state = AppScope::instance().state();
    const Conversation* conversation = state ? state->loadedConversation(contactId) : nullptr;
    const Message* message = conversation ? state->loadedMessage(contactId, messageId) : nullptr;
    // Does nothing when the state, the conversation or the message is no longer loaded.
    if (message)
        state->messages().burnViewOnce(*conversation, *message);
}

void ViewOnceReveal::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

} // namespace velkani
