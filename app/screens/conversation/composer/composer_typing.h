#pragma once

// ComposerTyping: the typing signals of the composer. Typing goes on at the
// first change that leaves text after a pause and off 1,500 ms after the
// last change, or at once when the text is emptied. The idle countdown runs
// on the app's clock and dies with its owner without sending anything.

#include "app/kit/clock_timer.h"

#include <QObject>

#include <functional>

namespace velkani {

class ComposerTyping : public QObject {
    Q_OBJECT
public:
    static constexpr int kIdleMs = 1500;

    // `send` tells the peer that the user types (true) or stopped (false).
    ComposerTyping(std::function<void(bool on)> send, QObject* parent);

    // After every change of the composer text.
    void textChanged(bool hasText);
    // Before a send: the countdown ends and typing goes off when it was on.
    void stop();
    bool on() const { return m_on; }

private:
    void off();

    std::function<void(bool)> m_send;
    ClockTimer m_idle;
    bool m_on = false;
};

} // namespace velkani
