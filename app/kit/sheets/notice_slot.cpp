/*
 * Keeps at most one notice as the current one. Showing a notice finds the overlay of the caller's
 * window, retires the current notice, then builds the new one from QML and stores it. A notice
 * hands itself back through done(), which clears the slot only if that notice is still current.
 * Both ways out end in remove().
 */
#include "app/kit/sheets/notice_slot.h"

#include "app/kit/kit_scopes.h"

#include <QQmlComponent>
#include <QQmlEngine>

namespace velkani {

namespace {
// Above every popup of the overlay.
constexpr double kNoticeZ = 1e6;
} // namespace

NoticeSlot* NoticeSlot::instance()
{
    static NoticeSlot* slot = new NoticeSlot;
    return slot;
}

NoticeSlot* NoticeSlot::create(QQmlEngine*, QJSEngine*)
{
    // The slot is a static that C++ callers share, so the QML engine must not delete it.
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void NoticeSlot::show(QQuickItem* context, const QString& text, const QString& kind, int durationMs,
    const QString& actionLabel, const QJSValue& onAction)
{
    show(context, NoticeArgs { text, kind, durationMs, actionLabel, onAction });
}

void NoticeSlot::show(QQuickItem* context, const NoticeArgs& args)
{
    QQuickItem* overlay = KitScopes::overlayOf(context);
    if (!overlay)
        return;
    if (m_current) {
        remove(m_current);
        m_current = nullptr;
    }
    QQmlComponent component(qmlEngine(context), QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Kit/Notice.qml")));
    // A negative duration is raised to 0, so -5 arrives as 0.
    QObject* made = component.createWithInitialProperties({ { QStringLiteral("english"), args.text },
        { QStringLiteral("kind"), args.kind }, { QStringLiteral("duration"), std::max(0, args.durationMs) },
        { QStringLiteral("actionLabel"), args.actionLabel },
        { QStringLiteral("onAction"), QVariant::fromValue(args.onAction) } });
    auto* notice = qobject_cast<QQuickItem*>(made);
    if (!notice) {
        delete made;
        return;
    }
    // The QObject parent ties the notice's lifetime to the overlay; the visual parent set below
    // puts it on screen.
    notice->setParent(overlay);
    notice->setZ(kNoticeZ);
    notice->setParentItem(overlay);
    m_current = notice;
    Q_EMIT currentChanged();
}

QQuickItem* NoticeSlot::messengerOf(QQuickItem* context)
{
    return KitScopes::windowAnchorOf(context);
}

void NoticeSlot::messengerBrandSnack(QQuickItem* messenger, const QString& text, const QString& kind)
{
    show(messenger, NoticeArgs { text, kind });
}

void NoticeSlot::done(QQuickItem* notice)
{
    // A replaced notice that reports late fails this test, so its successor stays current.
    if (notice && notice == m_current) {
        m_current = nullptr;
        Q_EMIT currentChanged();
    }
    remove(notice);
}

void NoticeSlot::remove(QQuickItem* notice)
{
    if (!notice)
        return;
    notice->setVisible(false);
    notice->setParentItem(nullptr);
    // Deferred because the notice may still be running the QML code that called done().
    notice->deleteLater();
}

} // namespace velkani
