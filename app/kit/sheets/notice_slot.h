#pragma once

// The one notice on screen. A notice lies in the window's root overlay,
// above every page, panel and dialog; a new notice removes the one shown at
// once, and a notice removed that way can no longer clear the slot.

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

struct NoticeArgs {
    QString text; // English, translated when shown
    QString kind = QStringLiteral("info"); // "success", "error" or "info"
    int durationMs = 4000;
    QString actionLabel; // none: no action button
    QJSValue onAction; // runs after the button dismissed the notice
};

class NoticeSlot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QQuickItem* current READ current NOTIFY currentChanged)
public:
    static constexpr int kDefaultDurationMs = 4000;

    static NoticeSlot* instance();
    static NoticeSlot* create(QQmlEngine*, QJSEngine*);

    QQuickItem* current() const { return m_current; }

    // Shows the notice over the window of `context`; nothing when the item is
    // in no window. Never fails.
    void show(QQuickItem* context, const NoticeArgs& args);

    Q_INVOKABLE void show(QQuickItem* context, const QString& text, const QString& kind = QStringLiteral("info"),
        int durationMs = kDefaultDurationMs, const QString& actionLabel = {}, const QJSValue& onAction = {});
    // The window's notice area above `context` (null when it is in no
    // window). Flows that close their sheet or page before they report take
    // it first, so their notice outlives what started it.
    Q_INVOKABLE static QQuickItem* messengerOf(QQuickItem* context);
    // The notice through a notice area taken earlier: the default duration
    // and no action; nothing when that area is gone.
    Q_INVOKABLE void messengerBrandSnack(
        QQuickItem* messenger, const QString& text, const QString& kind = QStringLiteral("info"));
    // A notice calls this once it has slid out.
    Q_INVOKABLE void done(QQuickItem* notice);

Q_SIGNALS:
    void currentChanged();

private:
    NoticeSlot() = default;
    static void remove(QQuickItem* notice);

    QPointer<QQuickItem> m_current;
};

// The worker behind every notice of the app's screens.
inline void showVelkaniSnack(QQuickItem* context, const NoticeArgs& args)
{
    NoticeSlot::instance()->show(context, args);
}

} // namespace velkani
