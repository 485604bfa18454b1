#pragma once

// Pictures of a screen for a look: when VELKANI_SHOTS_DIR names a folder,
// the window drawn in the light and the dark theme is saved there as
// "<name>-light.png" and "<name>-dark.png". Nothing happens otherwise.
// Each picture waits out the colour animations the theme switch starts
// (fills ease over 160 ms), so it shows the theme and not a blend of both.

#include "app/theme/theme_qml.h"
#include "tests/support/wait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QQuickWindow>
#include <QString>
#include <QThread>

#include <gtest/gtest.h>

namespace velkani::test {

inline constexpr int kThemeSettleMs = 400;

// Runs the event loop for `ms` of real time, letting animations finish.
inline void runAnimationsFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

inline void saveScreenShots(QQuickWindow* window, const QString& name)
{
    const QString shots = qEnvironmentVariable("VELKANI_SHOTS_DIR");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    for (const bool dark : { false, true }) {
        ThemeQml::instance()->setDark(dark);
        runAnimationsFor(kThemeSettleMs);
        const QString file
            = QDir(shots).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        EXPECT_TRUE(window->grabWindow().save(file)) << file.toStdString();
    }
    ThemeQml::instance()->setDark(false);
    runAnimationsFor(kThemeSettleMs);
}

} // namespace velkani::test
