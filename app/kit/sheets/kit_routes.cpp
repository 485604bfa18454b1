/*
 * Opens dialogs, prompts, forms and sheets as QML routes over the overlay of a calling item, and
 * lets C++ await how they close. Each opener gathers properties and goes through `openKitRoute` to
 * `openRoute`, which creates the route, ties its life to its `RouteResult` and opens it. The
 * awaiting functions pass the route to `routeClosed` and translate the reported value; the
 * `KitSheets` methods hand the route back to the caller instead. A route that could not open is
 * null, and awaiting it gives an invalid value at once.
 */
#include "app/kit/sheets/kit_routes.h"

#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/form_submit.h"
#include "app/kit/sheets/route_result.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

namespace velkani {

namespace {

// Waits for a route's report and resumes from the event loop afterwards,
// not inside the route's own closing.
class RouteReport {
public:
    explicit RouteReport(RouteResult* outcome) : m_outcome(outcome) { }
    // Nothing to wait for when there is no route, or when it reported before anyone asked; waiting
    // then would miss a signal already sent.
    bool await_ready() const noexcept { return !m_outcome || m_outcome->reported(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Capturing `this` holds because the awaiter lives in the suspended coroutine's frame
        // until it resumes.
        m_connection = QObject::connect(m_outcome, &RouteResult::finished, [this, waiting](const QVariant& value) {
            // Cut on the first report, so a second one cannot resume the coroutine again.
            QObject::disconnect(m_connection);
            // Kept here because the route deletes itself after reporting and may be gone by the
            // time the queued resume runs.
            m_value = value;
            QMetaObject::invokeMethod(
                qApp, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
        });
    }
    // Reads the result object while it still holds a report; otherwise the copy made on the
    // signal, or an invalid value if there was no route.
    QVariant await_resume() const { return m_outcome && m_outcome->reported() ? m_outcome->value() : m_value; }

private:
    QPointer<RouteResult> m_outcome;
    QMetaObject::Connection m_connection;
    QVariant m_value;
};

// The route's QML root exposes its result as `outcome`. A null route or a root without that
// property gives null.
RouteResult* outcomeOf(QObject* route)
{
    return route ? route->property("outcome").value<RouteResult*>() : nullptr;
}

QVariantMap confirmProperties(const ConfirmArgs& args, QQmlComponent* extra)
{
    // The `value` of each action is what tells the two buttons apart; `velkaniConfirm` takes true
    // alone as consent.
    const QVariantList actions {
        QVariantMap { { QStringLiteral("label"), args.cancelLabel }, { QStringLiteral("value"), false },
            { QStringLiteral("key"), QStringLiteral("dialog-cancel") } },
        QVariantMap { { QStringLiteral("label"), args.confirmLabel }, { QStringLiteral("value"), true },
            { QStringLiteral("primary"), true }, { QStringLiteral("danger"), args.danger },
            { QStringLiteral("key"), QStringLiteral("dialog-confirm") } },
    };
    QVariantMap properties { { QStringLiteral("title"), args.title }, { QStringLiteral("icon"), args.icon },
        { QStringLiteral("bodyText"), args.body }, { QStringLiteral("actions"), actions } };
    properties.insert(QStringLiteral("danger"), args.danger);
    // Left out when unset, so an invalid colour does not replace the route's own default; the same
    // goes for `extra`.
    if (args.accent.isValid())
        properties.insert(QStringLiteral("accent"), args.accent);
    if (extra)
        properties.insert(QStringLiteral("extra"), QVariant::fromValue(extra));
    return properties;
}

QObject* openConfirm(QQuickItem* context, const ConfirmArgs& args, QQmlComponent* extra)
{
    return openKitRoute(context, QStringLiteral("DialogRoute.qml"), confirmProperties(args, extra));
}

QObject* openPrompt(QQuickItem* context, const PromptArgs& args)
{
    QObject* route = openKitRoute(context, QStringLiteral("FormRoute.qml"),
        { { QStringLiteral("prompt"), true }, { QStringLiteral("title"), args.title },
            { QStringLiteral("icon"), args.icon }, { QStringLiteral("confirmLabel"), args.confirmLabel },
            { QStringLiteral("note"), args.note }, { QStringLiteral("hint"), args.hint },
            { QStringLiteral("initial"), args.initial }, { QStringLiteral("obscure"), args.obscure },
            { QStringLiteral("maxLength"), args.maxLength }, { QStringLiteral("maxLines"), args.maxLines } });
    // The route is already open here, but `confirm` does nothing until it has a step, and the step
    // is set before control returns to the event loop.
    if (auto* form = route ? route->property("form").value<FormSubmit*>() : nullptr)
        form->setStep(promptStep(form, args.allowEmpty, args.validate));
    return route;
}

// A validator written in QML answers at once: a sentence, or nothing.
QCoro::Task<std::optional<QString>> askQmlValidator(QJSValue validate, QString text)
{
    // Any answer but a non-empty string, such as undefined, accepts the text. The coroutine form
    // is there to fit `PromptValidator`, which is awaited.
    const QJSValue answer = validate.call({ QJSValue(text) });
    if (answer.isString() && !answer.toString().isEmpty())
        co_return answer.toString();
    co_return std::nullopt;
}

} // namespace

QObject* openKitRoute(QQuickItem* context, const QString& file, QVariantMap properties)
{
    return openRoute(context, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Kit/") + file), std::move(properties));
}

QObject* openRoute(QQuickItem* context, const QUrl& source, QVariantMap properties)
{
    // The overlay is both the visual parent and the owner, so without one there is nowhere to
    // open.
    QQuickItem* overlay = KitScopes::overlayOf(context);
    if (!overlay)
        return nullptr;
    // Inserted last, so these two replace entries of the same name from the caller.
    properties.insert(QStringLiteral("parent"), QVariant::fromValue(overlay));
    properties.insert(QStringLiteral("insidePanel"), KitScopes::insidePanel(context));
    // A `qrc` source loads synchronously, so the component can be used on the next line. It may go
    // at the end of the function; the route it created does not depend on it.
    QQmlComponent component(qmlEngine(context), source);
    // Creating from a component that did not load would crash.
    if (!component.isReady()) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    QObject* route = component.createWithInitialProperties(properties);
    RouteResult* outcome = outcomeOf(route);
    // Without a result the route could not report its closing, so it would not be cleaned up and a
    // waiter would have nothing to wait for. Deleting null is harmless when creation itself
    // failed.
    if (!outcome) {
        delete route;
        return nullptr;
    }
    // The caller of `create` owns the object; the QObject parent hands it to the overlay, so it
    // goes with the overlay at the latest.
    route->setParent(overlay);
    // The route goes once it has reported how it closed.
    QObject::connect(outcome, &RouteResult::finished, route, &QObject::deleteLater);
    // Opened last, with the clean-up already connected. Even a route that reports during this call
    // stays valid for the caller, as `deleteLater` waits for the event loop.
    QMetaObject::invokeMethod(route, "open");
    return route;
}

QCoro::Task<QVariant> routeClosed(QObject* route)
{
    // The task starts at once, so the raw pointer is read while the route still exists. The wait
    // itself holds just the result, through a QPointer.
    const QVariant value = co_await RouteReport(outcomeOf(route));
    co_return value;
}

QCoro::Task<bool> velkaniConfirm(QQuickItem* context, ConfirmArgs args)
{
    QObject* route = openConfirm(context, args, nullptr);
    const QVariant value = co_await routeClosed(route);
    // A dismissal or a route that did not open gives something other than true, and so counts as a
    // refusal.
    co_return value == QVariant(true);
}

QCoro::Task<std::optional<QString>> velkaniPrompt(QQuickItem* context, PromptArgs args)
{
    QObject* route = openPrompt(context, args);
    const QVariant value = co_await routeClosed(route);
    // A missing answer differs from an empty one: with `allowEmpty` an empty string is a valid
    // answer and is returned as such.
    if (value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<bool> velkaniFormSheet(QQuickItem* context, FormArgs args)
{
    QObject* route = openKitRoute(context, QStringLiteral("FormRoute.qml"),
        { { QStringLiteral("title"), args.title }, { QStringLiteral("icon"), args.icon },
            { QStringLiteral("confirmLabel"), args.confirmLabel }, { QStringLiteral("note"), args.note },
            { QStringLiteral("fields"), QVariant::fromValue(args.fields) } });
    // Moved out last, after the other arguments have been read into the properties.
    if (auto* form = route ? route->property("form").value<FormSubmit*>() : nullptr)
        form->setStep(std::move(args.submit));
    const QVariant value = co_await routeClosed(route);
    co_return value == QVariant(true);
}

QCoro::Task<QVariant> showVelkaniSheet(QQuickItem* context, QQmlComponent* content, QString title, bool dismissible)
{
    // A mere way to reach `showSheet`: the route belongs to the overlay and not to this object.
    KitSheets sheets;
    QObject* route = sheets.showSheet(context, content, title, dismissible);
    const QVariant value = co_await routeClosed(route);
    co_return value;
}

QObject* showBusy(QQuickItem* context)
{
    // Not awaited here: the caller gets the open route itself, or null.
    return openKitRoute(context, QStringLiteral("BusyRoute.qml"), {});
}

QObject* KitSheets::showSheet(QQuickItem* context, QQmlComponent* content, const QString& title, bool dismissible)
{
    // The corner button is always there; only a click outside depends on
    // `dismissible`.
    return openKitRoute(context, QStringLiteral("SheetRoute.qml"),
        { { QStringLiteral("content"), QVariant::fromValue(content) }, { QStringLiteral("title"), title },
            { QStringLiteral("dismissible"), dismissible }, { QStringLiteral("showClose"), true } });
}

QObject* KitSheets::showModal(QQuickItem* context, QQmlComponent* content, bool dismissible)
{
    // Unlike `showSheet`, the close button follows `dismissible` too, so with false neither it nor
    // a click outside is offered.
    return openKitRoute(context, QStringLiteral("SheetRoute.qml"),
        { { QStringLiteral("content"), QVariant::fromValue(content) }, { QStringLiteral("dismissible"), dismissible },
            { QStringLiteral("showClose"), dismissible } });
}

QObject* KitSheets::openSettingsPage(QQuickItem* context, QQmlComponent* page)
{
    return openKitRoute(
        context, QStringLiteral("SettingsRoute.qml"), { { QStringLiteral("page"), QVariant::fromValue(page) } });
}

QObject* KitSheets::dialog(QQuickItem* context, const QVariantMap& options)
{
    // The options go to the route as its properties under the names given, save for the two that
    // `openRoute` sets.
    return openKitRoute(context, QStringLiteral("DialogRoute.qml"), options);
}

QObject* KitSheets::confirm(QQuickItem* context, const QVariantMap& options)
{
    // Filled by position, so the order title, body, confirm label, icon must match the fields of
    // `ConfirmArgs`.
    ConfirmArgs args { options.value(QStringLiteral("title")).toString(),
        options.value(QStringLiteral("body")).toString(), options.value(QStringLiteral("confirmLabel")).toString(),
        options.value(QStringLiteral("icon")).toString() };
    // Replaced just when given, since a missing option would read as an empty string and wipe the
    // default label.
    if (options.contains(QStringLiteral("cancelLabel")))
        args.cancelLabel = options.value(QStringLiteral("cancelLabel")).toString();
    args.danger = options.value(QStringLiteral("danger")).toBool();
    // A missing accent reads as an invalid colour, which `confirmProperties` leaves out.
    args.accent = options.value(QStringLiteral("accent")).value<QColor>();
    return openConfirm(context, args, options.value(QStringLiteral("extra")).value<QQmlComponent*>());
}

QObject* KitSheets::notice(QQuickItem* context, const QVariantMap& options)
{
    // `label` names the single button here and not a property of the dialog, so it moves from the
    // options into the action.
    QVariantMap properties = options;
    properties.remove(QStringLiteral("label"));
    properties.insert(QStringLiteral("actions"),
        QVariantList { QVariantMap { { QStringLiteral("label"), options.value(QStringLiteral("label")) },
            { QStringLiteral("primary"), true }, { QStringLiteral("key"), QStringLiteral("dialog-confirm") } } });
    return openKitRoute(context, QStringLiteral("DialogRoute.qml"), properties);
}

QObject* KitSheets::prompt(QQuickItem* context, const QVariantMap& options)
{
    PromptArgs args;
    args.title = options.value(QStringLiteral("title")).toString();
    args.icon = options.value(QStringLiteral("icon")).toString();
    // Falls back to the label `PromptArgs` starts with. Most other missing options read as empty,
    // false or 0; `maxLines` falls back to 1.
    args.confirmLabel = options.value(QStringLiteral("confirmLabel"), args.confirmLabel).toString();
    args.hint = options.value(QStringLiteral("hint")).toString();
    args.initial = options.value(QStringLiteral("initial")).toString();
    args.note = options.value(QStringLiteral("note")).toString();
    args.allowEmpty = options.value(QStringLiteral("allowEmpty")).toBool();
    args.obscure = options.value(QStringLiteral("obscure")).toBool();
    args.maxLength = options.value(QStringLiteral("maxLength")).toInt();
    args.maxLines = options.value(QStringLiteral("maxLines"), 1).toInt();
    // A callable `validate` takes precedence over `reservedFor`. With neither, the validator stays
    // empty and `promptSubmit` skips the check.
    const QJSValue validate = options.value(QStringLiteral("validate")).value<QJSValue>();
    if (validate.isCallable())
        args.validate = [validate](QString text) { return askQmlValidator(validate, std::move(text)); };
    else if (options.contains(QStringLiteral("reservedFor")))
        args.validate = reservedNameCheck(options.value(QStringLiteral("reservedFor")).toString());
    return openPrompt(context, args);
}

} // namespace velkani
