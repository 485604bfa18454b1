#pragma once

// Where the app stands between foreground and background, as the platform
// reports it: resumed (in front and active), inactive (in front, not
// active), or in the background. Runs without a window system, and tests,
// set the state by hand. Main thread only.

#include <QObject>

#include <optional>

namespace velkani {

class AppActivity : public QObject {
    Q_OBJECT
public:
    static AppActivity& instance();

    Qt::ApplicationState state() const;
    bool resumed() const { return state() == Qt::ApplicationActive; }
    // Resumed or inactive: the app is on screen.
    bool inForeground() const { return state() != Qt::ApplicationSuspended && state() != Qt::ApplicationHidden; }
    // Replaces the platform's report until cleared with none.
    void setOverride(std::optional<Qt::ApplicationState> state);

Q_SIGNALS:
    void changed();

private:
    AppActivity();

    std::optional<Qt::ApplicationState> m_override;
};

} // namespace velkani
