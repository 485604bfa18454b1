/*
 * Decides whether a text may go out, asking the user only when the nudge setting is on and the
 * abuse check flags it. thinkTwice opens the dialog, waits for its route to close, logs the choice
 * and returns it. ThinkTwice wraps that for QML: check starts a coroutine and the answer comes
 * back through the decided signal.
 */
#include "app/kit/labels/think_twice.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/device_region.h"
#include "app/safety/abuse_guard.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/safety/safety_family.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QVariantMap nudgeDialog()
{
    const QVariantList actions {
        QVariantMap { { u"label"_s, u"Send anyway"_s }, { u"value"_s, true }, { u"key"_s, u"nudge-send"_s } },
        QVariantMap {
            { u"label"_s, u"Edit"_s }, { u"value"_s, false }, { u"primary"_s, true }, { u"key"_s, u"nudge-edit"_s } },
    };
    return { { u"title"_s, u"Send this?"_s }, { u"icon"_s, u"lock"_s },
        { u"bodyText"_s,
            u"This message may come across as hurtful. Checked on this device only — nothing left your "_s + kPhone()
                + u"."_s },
        { u"actions"_s, actions } };
}

} // namespace

QCoro::Task<bool> thinkTwice(QQuickItem* context, AppState& state, QString text, QString where)
{
    // The setting is tested first, so with the nudge off the text is not checked at all.
    if (!state.settings().safety.nudge || !AbuseGuard::instance().flags(text))
        co_return true;
    // The state may go while the dialog is open; the answer is then still returned, only the log
    // entry is skipped.
    QPointer<AppState> alive(&state);
    QObject* route = openKitRoute(context, u"DialogRoute.qml"_s, nudgeDialog());
    auto closing = routeClosed(route);
    const QVariant answer = co_await std::move(closing);
    // Only the "Send anyway" button answers true; the barrier answers nothing.
    const bool send = answer.typeId() == QMetaType::Bool && answer.toBool();
    if (alive)
        alive->safety().logSafety(Json { { "act", send ? "sent" : "edit" }, { "at", where.toStdString() } });
    co_return send;
}

void ThinkTwice::check(QQuickItem* context, const QString& text, const QString& where)
{
    run(context, text, where);
}

// Takes copies, since the caller's references may be gone by the time the dialog closes.
QCoro::Task<> ThinkTwice::run(QPointer<QQuickItem> context, QString text, QString where)
{
    QPointer<ThinkTwice> self = this;
    AppState* state = AppScope::instance().state();
    // Stays true when there is no state or no context to ask over.
    bool send = true;
    if (state && context) {
        auto asking = thinkTwice(context, *state, text, where);
        send = co_await std::move(asking);
    }
    if (self)
        Q_EMIT self->decided(send, text, where);
}

} // namespace velkani
