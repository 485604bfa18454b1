#pragma once

// The sizes of the call screens that follow the window: the round control
// buttons (smaller in windows under 700 px), when a control card fits in one
// row, the height a screen keeps free for the expanded card, and the
// avatar box of the one-to-one screen. Shared by the one-to-one and the
// group call screens; QML reads them as the singleton CallLayout.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class CallLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr int kCompactBelowHeight = 700;
    // Each control takes 84 px of a one-row card, plus 46 px of margins.
    static constexpr int kSlotWidth = 84;
    static constexpr int kRowMargins = 46;

    using QObject::QObject;

    // The button's diameter in a window `windowHeight` px high.
    Q_INVOKABLE static int diameter(double windowHeight, bool big = false);
    // The controls present over all rows (a place is a control or null).
    Q_INVOKABLE static int itemsIn(const QVariantList& rows);
    Q_INVOKABLE static int oneRowWidth(int controls) { return kSlotWidth * controls + kRowMargins; }
    // A card of `controls` controls lies in one row in that width.
    Q_INVOKABLE static bool fitsOneRow(int controls, double width);
    // The height kept free for the expanded card of `rows` non-empty rows
    // and `controls` controls; the window's own size decides.
    Q_INVOKABLE static int reserve(double windowWidth, double windowHeight, int rows, int controls);
    // The one-to-one screen's avatar box for a column `columnHeight` px high.
    Q_INVOKABLE static int avatarBox(double columnHeight);
};

} // namespace velkani
