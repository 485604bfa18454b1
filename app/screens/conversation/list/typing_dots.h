#pragma once

// TypingDots: the motion of the typing bubble's three dots. One cycle of
// 1,100 ms repeats; each dot runs a fifth of a cycle behind the one before
// it, rising and falling on an ease-in-out curve.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class TypingDots : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int cycleMs READ cycleMs CONSTANT)
public:
    using QObject::QObject;

    static constexpr int kCycleMs = 1100;
    static constexpr double kLiftPx = 4.0;

    int cycleMs() const { return kCycleMs; }

    // The eased height (0 at rest, 1 at the top) of dot `index` (0 to 2) at
    // `cycle` (the position in the cycle, 0 to 1).
    static double height(double cycle, int index);
    // How far the dot is lifted, in px, and how opaque it is drawn.
    Q_INVOKABLE static double lift(double cycle, int index) { return kLiftPx * height(cycle, index); }
    Q_INVOKABLE static double opacity(double cycle, int index) { return 0.4 + 0.6 * height(cycle, index); }
};

} // namespace velkani
