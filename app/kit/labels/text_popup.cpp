/*
 * Runs a text popup as one coroutine from opening to closing, with a controller that holds the
 * text and the editing and saving flags QML shows. A caller's editor is only flagged while the
 * popup is open and starts once the route has closed. Editing in place goes through edit, save and
 * the saving coroutine instead. After markClosed, a save that finishes late leaves the text and
 * flags alone.
 */
#include "app/kit/labels/text_popup.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/platform/share_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> showTextPopup(QQuickItem* context, TextPopupArgs args)
{
    auto* controller = new TextPopupController(std::move(args));
    QObject* route
        = openKitRoute(context, u"TextPopup.qml"_s, { { u"controller"_s, QVariant::fromValue(controller) } });
    // Without a route the controller has no parent to delete it, so it is deleted here.
    if (!route) {
        delete controller;
        co_return;
    }
    controller->setParent(route);
    QPointer<TextPopupController> alive(controller);
    // The caller's editor outlives the route, which goes as it reports.
    const std::function<void()> onEdit = controller->args().onEdit;
    bool handOver = false;
    // The lambda writes to a local of this coroutine, so the connection is cut before the frame
    // ends.
    const QMetaObject::Connection handing = QObject::connect(
        controller, &TextPopupController::handOverRequested, controller, [&handOver] { handOver = true; });
    auto closing = routeClosed(route);
    co_await std::move(closing);
    QObject::disconnect(handing);
    if (alive)
        alive->markClosed();
    if (handOver && onEdit)
        onEdit();
}

// The text is read from m_args because args has already been moved from; this needs m_args
// declared before m_text.
TextPopupController::TextPopupController(TextPopupArgs args, QObject* parent)
    : QObject(parent), m_args(std::move(args)), m_text(m_args.body)
{
}

void TextPopupController::copy(QQuickItem* popup)
{
    QGuiApplication::clipboard()->setText(m_text);
    if (!m_closed)
        NoticeSlot::instance()->show(popup, u"Copied"_s, u"success"_s);
}

void TextPopupController::share(QQuickItem* popup)
{
    ShareRequest request;
    request.text = m_text;
    request.subject = m_args.shareSubject;
    shareThroughSheet(popup, std::move(request));
}

void TextPopupController::edit()
{
    // The caller's editor wins when both callbacks are set.
    if (m_args.onEdit) {
        Q_EMIT handOverRequested();
        return;
    }
    if (!m_args.onSaveText || m_editing)
        return;
    m_editing = true;
    Q_EMIT changed();
}

void TextPopupController::cancelEdit()
{
    if (!m_editing || m_saving)
        return;
    m_editing = false;
    Q_EMIT changed();
}

void TextPopupController::save(QQuickItem* popup, const QString& typed)
{
    if (!m_editing || m_saving)
        return;
    saving(popup, typed);
}

QCoro::Task<> TextPopupController::saving(QPointer<QQuickItem> popup, QString typed)
{
    // Set before the step starts, so a second save or a cancel is refused while it runs.
    m_saving = true;
    Q_EMIT changed();
    QPointer<TextPopupController> self = this;
    // Kept here: the controller may go with its popup while the step runs.
    const std::function<QCoro::Task<>(QString)> step = m_args.onSaveText;
    try {
        if (step) {
            auto storing = step(typed);
            co_await std::move(storing);
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"text_popup_save", error);
        // m_editing is still true, so clearing m_saving alone brings the editor back.
        if (self && !self->m_closed) {
            self->m_saving = false;
            Q_EMIT self->changed();
        }
        co_return;
    }
    if (!self || self->m_closed)
        co_return;
    self->m_text = typed;
    self->m_editing = false;
    self->m_saving = false;
    Q_EMIT self->changed();
    if (popup)
        NoticeSlot::instance()->show(popup, u"Saved"_s, u"success"_s);
}

} // namespace velkani
