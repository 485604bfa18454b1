#pragma once

// The splash's timeline and its one decision, when to lift. The overlay moves
// `elapsed` from 0 to 6.5 s with an animation and binds the application
// state's three flags; every change runs the dismiss check. The lift is
// decided once, logged as "lifecycle" / "splash_done", and never undone.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class LaunchTimeline : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Seconds since the splash started; kept within [0, 6.5].
    Q_PROPERTY(double elapsed READ elapsed WRITE setElapsed NOTIFY elapsedChanged)
    // The state's settings load reached its ready point.
    Q_PROPERTY(bool loaded READ loaded WRITE setLoaded NOTIFY flagsChanged)
    // The conversations have been published to the screens.
    Q_PROPERTY(bool dataReady READ dataReady WRITE setDataReady NOTIFY flagsChanged)
    Q_PROPERTY(bool onboarded READ onboarded WRITE setOnboarded NOTIFY flagsChanged)
    // Set once the fade-out is decided.
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)
    // The picture's scale: a slow swell of 2 % either way after 1.3 s.
    Q_PROPERTY(double swell READ swell NOTIFY elapsedChanged)
    Q_PROPERTY(int durationMs READ durationMs CONSTANT)
public:
    // The timeline's length, and the elapsed times the check compares with.
    static constexpr double kDuration = 6.5;
    static constexpr double kCap = 6.0;
    static constexpr double kReadyReturning = 0.9;
    static constexpr double kReadyNew = 1.2;
    static constexpr double kTapFloor = 0.4;

    using QObject::QObject;

    double elapsed() const { return m_elapsed; }
    void setElapsed(double seconds);
    bool loaded() const { return m_loaded; }
    void setLoaded(bool loaded);
    bool dataReady() const { return m_dataReady; }
    void setDataReady(bool ready);
    bool onboarded() const { return m_onboarded; }
    void setOnboarded(bool onboarded);
    bool dismissed() const { return m_dismissed; }
    double swell() const;
    int durationMs() const { return int(kDuration * 1000); }

    // A tap on the splash: remembered, so one before 0.4 s lifts it then.
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void elapsedChanged();
    void flagsChanged();
    void dismissedChanged();

private:
    void setFlag(bool& flag, bool value);
    void maybeDismiss();
    void fade(const char* why);

    double m_elapsed = 0;
    bool m_loaded = false;
    bool m_dataReady = false;
    bool m_onboarded = false;
    bool m_tapped = false;
    bool m_dismissed = false;
};

} // namespace velkani
