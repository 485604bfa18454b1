#include "app/kit/covers/duress_touch_layer.h"

#include "app/state/app_state.h"
#include "app/util/clock.h"

#include <QPointerEvent>
#include <QQuickWindow>

namespace velkani {

DuressTouchLayer::DuressTouchLayer(QQuickItem* parent) : QQuickItem(parent)
{
}

void DuressTouchLayer::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    Q_EMIT recordingChanged();
}

QObject* DuressTouchLayer::appState() const
{
    return m_state;
}

void DuressTouchLayer::setAppState(QObject* state)
{
    auto* appState = qobject_cast<AppState*>(state);
    if (appState == m_state)
        return;
    m_state = appState;
    Q_EMIT appStateChanged();
}

void DuressTouchLayer::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

// The layer listens on its window rather than filtering its children's
// events: a filtering parent only hears about events headed for a child that
// takes them, so presses on empty background and releases nobody grabbed
// would be lost. The window's event filter sees every pointer event before
// the scene delivers it, and letting it pass keeps delivery untouched.
void DuressTouchLayer::watch(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool DuressTouchLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            follow(static_cast<QPointerEvent*>(event));
            break;
        default:
            break;
        }
    }
    return false;
}

void DuressTouchLayer::follow(QPointerEvent* event)
{
    const void* device = event->pointingDevice();
    if (event->type() == QEvent::TouchCancel) {
        if (const auto followed = m_tracker.followed(); followed && followed->device == device)
            m_tracker.cancel(*followed);
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    for (const QEventPoint& point : event->points()) {
        const DuressPointer pointer { device, point.id() };
        if (point.state() == QEventPoint::Pressed) {
            m_tracker.press(pointer, point.position(), now);
        } else if (point.state() == QEventPoint::Released) {
            // The keypad is read as the tap ends: the pad publishes it after
            // each frame and tells nobody.
            const QRectF keypad = m_state ? m_state->pinKeypadRect().value_or(QRectF()) : QRectF();
            const DuressTapScene scene { m_window->size(), m_recording, keypad };
            if (const auto cell = m_tracker.release(pointer, point.position(), now, scene))
                Q_EMIT tapped(cell->column, cell->row);
        }
    }
}

} // namespace velkani
