#pragma once

// The ambient background's motion: the effective glow strength and the
// phase of its 48 s cycle, advanced by a 100 ms tick on the app's clock.
// The tick runs only while the app is in the foreground, the backdrop can
// be seen, the theme has a glow, calm is off, and this is no test run. Calm sets the phase back to
// its start, so the calm picture shows the particles where they begin.

#include "app/util/clock.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

// True when the test harness marked this process as a test run; read once.
bool ambientTestRun();

class AmbientMotion : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool calm READ calm WRITE setCalm NOTIFY calmChanged)
    // False while something opaque covers the whole backdrop: a page that
    // paints the window. The phase holds, as in the background.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The theme's glow strength; above 0 enables the effect.
    Q_PROPERTY(double glow READ glow WRITE setGlow NOTIFY strengthChanged)
    // The glow strength to paint with: the theme's, times 0.28 in calm.
    Q_PROPERTY(double strength READ strength NOTIFY strengthChanged)
    // 0 up to (never reaching) 1.
    Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    static constexpr std::chrono::milliseconds kTick { 100 };
    static constexpr double kStep = 1.0 / 480;
    static constexpr double kCalmFactor = 0.28;

    explicit AmbientMotion(QObject* parent = nullptr) : AmbientMotion(ambientTestRun(), parent) { }
    AmbientMotion(bool underTest, QObject* parent);
    ~AmbientMotion() override;

    bool calm() const { return m_calm; }
    void setCalm(bool calm);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    double glow() const { return m_glow; }
    void setGlow(double glow);
    double strength() const { return m_calm ? m_glow * kCalmFactor : m_glow; }
    double phase() const { return m_phase; }
    bool running() const { return m_tick != nullptr; }
    // The app came to the foreground (true) or left it.
    void setResumed(bool resumed);

    void classBegin() override { m_building = true; }
    void componentComplete() override;

Q_SIGNALS:
    void calmChanged();
    void shownChanged();
    void strengthChanged();
    void phaseChanged();
    void runningChanged();

private:
    // Starts or stops the tick by the rule.
    void sync();
    void schedule();
    void tick();

    const bool m_underTest;
    bool m_building = false;
    bool m_resumed = true;
    bool m_calm = false;
    bool m_shown = true;
    double m_glow = 0;
    double m_phase = 0;
    std::unique_ptr<ScheduledCall> m_tick;
    // The call that fired last, kept while its own function runs.
    std::unique_ptr<ScheduledCall> m_fired;
};

} // namespace velkani
