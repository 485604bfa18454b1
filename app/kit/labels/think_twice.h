#pragma once

// The pause before a flagged text goes out: when the safety nudge is on and
// the on-device abuse check flags the text, the kit's dialog asks whether
// to send it anyway or go back and edit it. The choice is logged as safety
// "send_nudge" with the act and where the text was written; texts that
// pass the check go at once and leave no entry.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace velkani {

class AppState;

// True tells the caller to send, false to keep the text for editing.
// `where` names the composer: "send", "caption", "edit", "echo_post" or
// "echo_reply". Closing the dialog without a choice counts as "Edit".
QCoro::Task<bool> thinkTwice(
    QQuickItem* context, AppState& state, QString text, QString where = QStringLiteral("send"));

// The same check for QML composers, over the state in scope.
class ThinkTwice : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Answers through `decided`; with no state in scope the text goes.
    Q_INVOKABLE void check(QQuickItem* context, const QString& text, const QString& where = QStringLiteral("send"));

Q_SIGNALS:
    void decided(bool send, const QString& text, const QString& where);

private:
    QCoro::Task<> run(QPointer<QQuickItem> context, QString text, QString where);
};

} // namespace velkani
