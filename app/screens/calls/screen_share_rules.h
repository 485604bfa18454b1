#pragma once

// The geometry of a shared screen: its size as the renderer reports it
// (the sides swapped for a picture turned 90 or 270 degrees; none before
// the first frame), whether it is wider than high, and whether a view that
// turns wide content turns it a quarter. QML reads them as ScreenShareRules.

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class ScreenShareRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static std::optional<QSizeF> contentSize(int width, int height, int rotation);
    static bool isWide(const std::optional<QSizeF>& size) { return size && size->width() > size->height(); }

    // The content size, or an empty size for none.
    Q_INVOKABLE static QSizeF sizeOf(int width, int height, int rotation);
    Q_INVOKABLE static bool turns(int width, int height, int rotation, bool turnWide);
};

} // namespace velkani
