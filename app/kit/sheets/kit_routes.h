#pragma once

// The kit's routes: sheets, settings panels, dialogs, prompts and the busy
// overlay, each a centred popup on the window's root overlay that reports
// the value it was closed with. Screens written in C++ await the result;
// QML screens connect to the returned route's `finished(value)`.

#include "app/kit/fields/reserved_name_check.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QJSEngine;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;
class QUrl;

namespace velkani {

// Opens the route `file` of Velkani.Kit over the window of `context`, or
// returns null when the item is in no window.
QObject* openKitRoute(QQuickItem* context, const QString& file, QVariantMap properties);
// The same for a route of any module, by its address; null also when the
// file did not load.
QObject* openRoute(QQuickItem* context, const QUrl& source, QVariantMap properties);
// The value the route closed with; invalid when it was dismissed or is gone.
QCoro::Task<QVariant> routeClosed(QObject* route);

struct ConfirmArgs {
    QString title;
    QString body;
    QString confirmLabel;
    QString icon;
    QString cancelLabel = QStringLiteral("Cancel");
    bool danger = false;
    QColor accent; // invalid: the brand colour
};

struct PromptArgs {
    QString title;
    QString icon;
    QString confirmLabel = QStringLiteral("Save");
    QString hint;
    QString initial;
    QString note;
    bool allowEmpty = false;
    bool obscure = false;
    int maxLength = 0; // 0: no limit
    int maxLines = 1;
    PromptValidator validate; // e.g. reservedNameCheck("group name")
};

struct FormArgs {
    QString title;
    QString icon;
    QString confirmLabel;
    QString note;
    QQmlComponent* fields = nullptr;
    // An error sentence, or none on success.
    std::function<QCoro::Task<std::optional<QString>>()> submit;
};

// True only when the user pressed the confirm button.
QCoro::Task<bool> velkaniConfirm(QQuickItem* context, ConfirmArgs args);
// The trimmed text when the user saved, else none.
QCoro::Task<std::optional<QString>> velkaniPrompt(QQuickItem* context, PromptArgs args);
// True only when the submit step succeeded and the sheet closed itself.
QCoro::Task<bool> velkaniFormSheet(QQuickItem* context, FormArgs args);
// A titled sheet around `content`; the value it closed with.
QCoro::Task<QVariant> showVelkaniSheet(
    QQuickItem* context, QQmlComponent* content, QString title, bool dismissible = true);
// A modal, non-dismissible spinner; the caller closes the returned route.
QObject* showBusy(QQuickItem* context);

// The same entry points for QML, as the singleton `Sheets`.
class KitSheets : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Sheets)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QObject* showSheet(
        QQuickItem* context, QQmlComponent* content, const QString& title, bool dismissible = true);
    // A sheet without a heading of its own.
    Q_INVOKABLE QObject* showModal(QQuickItem* context, QQmlComponent* content, bool dismissible = true);
    // A panel of the full panel size with its own page stack.
    Q_INVOKABLE QObject* openSettingsPage(QQuickItem* context, QQmlComponent* page);
    // `options`: title, icon, accent, body (a component), actions (a list of
    // {label, value, primary, danger}, the secondary first).
    Q_INVOKABLE QObject* dialog(QQuickItem* context, const QVariantMap& options);
    // `options`: title, body, confirmLabel, icon, cancelLabel, danger, accent,
    // extra (a component). Finishes with true only when confirmed.
    Q_INVOKABLE QObject* confirm(QQuickItem* context, const QVariantMap& options);
    // `options`: title, body (a component), label, icon, accent.
    Q_INVOKABLE QObject* notice(QQuickItem* context, const QVariantMap& options);
    // `options`: the fields of PromptArgs; `validate` a function answering an
    // error sentence or nothing, or `reservedFor` the thing named ("group
    // name") to refuse names reserved for the official account. Finishes
    // with the trimmed text when saved.
    Q_INVOKABLE QObject* prompt(QQuickItem* context, const QVariantMap& options);
    Q_INVOKABLE QObject* busy(QQuickItem* context) { return showBusy(context); }
};

} // namespace velkani
