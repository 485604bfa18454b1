#include "app/kit/fields/pin_entry.h"

#include "app/data/app_pin.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"

#include <QQuickWindow>

namespace velkani {

PinEntryController::PinEntryController(QObject* parent) : QObject(parent)
{
}

PinEntryController::~PinEntryController()
{
    if (m_publishedTo)
        m_publishedTo->setPinKeypadRect(std::nullopt);
}

void PinEntryController::setLength(int length)
{
    if (length == m_length)
        return;
    m_length = length;
    Q_EMIT lengthChanged();
}

void PinEntryController::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    const bool turnedOn = enabled && !m_enabled;
    m_enabled = enabled;
    if (turnedOn)
        clear();
    Q_EMIT enabledChanged();
}

void PinEntryController::setErrorText(const QString& text)
{
    if (text == m_error)
        return;
    m_error = text;
    if (!text.isEmpty())
        clear();
    Q_EMIT errorTextChanged();
}

void PinEntryController::setResetCounter(int counter)
{
    if (counter == m_resetCounter)
        return;
    m_resetCounter = counter;
    clear();
    Q_EMIT resetCounterChanged();
}

void PinEntryController::clear()
{
    if (m_typed.isEmpty())
        return;
    m_typed.clear();
    Q_EMIT typedChanged();
}

void PinEntryController::tap(const QString& digit)
{
    if (!m_enabled || m_typed.size() >= m_length)
        return;
    Q_EMIT focusWanted();
    m_typed += digit;
    Q_EMIT typedChanged();
    if (m_typed.size() == m_length)
        Q_EMIT done(m_typed);
}

void PinEntryController::back()
{
    if (!m_enabled || m_typed.isEmpty())
        return;
    m_typed.chop(1);
    Q_EMIT typedChanged();
}

bool PinEntryController::key(int key, const QString& text)
{
    if (key == Qt::Key_Backspace) {
        back();
        return true;
    }
    if (AppPin::wellFormed(text, 1)) {
        tap(text);
        return true;
    }
    return false;
}

void PinEntryController::setKeypad(QQuickItem* keypad)
{
    if (keypad == m_keypad)
        return;
    if (m_keypad)
        disconnect(m_keypad, &QQuickItem::windowChanged, this, nullptr);
    m_keypad = keypad;
    if (m_keypad)
        connect(m_keypad, &QQuickItem::windowChanged, this, &PinEntryController::watch);
    watch(m_keypad ? m_keypad->window() : nullptr);
    Q_EMIT keypadChanged();
}

// Every frame the window draws is a frame the pad was drawn in while its
// keypad is in that window. frameSwapped may come from the render thread;
// the connection then queues it to this object's thread, where the
// geometry is read.
void PinEntryController::watch(QQuickWindow* window)
{
    if (window == m_window)
        return;
    disconnect(m_frames);
    m_window = window;
    if (m_window)
        m_frames = connect(m_window, &QQuickWindow::frameSwapped, this, &PinEntryController::publishRect);
}

void PinEntryController::publishRect()
{
    if (!m_keypad || !m_keypad->window() || m_keypad->width() <= 0 || m_keypad->height() <= 0)
        return;
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    const QRectF rect(m_keypad->mapToScene(QPointF(0, 0)), m_keypad->size());
    if (state->pinKeypadRect() != rect)
        state->setPinKeypadRect(rect);
    m_publishedTo = state;
}

} // namespace velkani
