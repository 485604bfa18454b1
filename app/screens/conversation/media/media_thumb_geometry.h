#pragma once

// The sizes of photo and video thumbnails in a bubble and the tiles of an
// album grid. A thumbnail starts at a default height and settles once the
// decode reports the picture's proportions; only the ratio of the reported
// sides counts (the decode is 100 px wide).

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class Message;

// A photo of reported `reportedWidth` by `reportedHeight` (0 while unknown)
// in a box `width` wide, or sized by its proportions when no width is given.
QSizeF photoThumbSize(double reportedWidth, double reportedHeight, std::optional<double> width);
// A video thumbnail's height at `width`: the fixed height when given, else
// from the poster's proportions when known, else 9/16 of the width, held to
// 140..320.
double videoThumbHeight(double width, std::optional<double> fixedHeight, double reportedWidth, double reportedHeight);

struct AlbumTile {
    QRectF rect;
    // The local id of the message at this position; empty while it has not
    // arrived.
    QString messageId;
    // The number of items beyond the fourth, on the fourth tile; else 0.
    int overflow = 0;

    bool operator==(const AlbumTile&) const = default;
};

// The tiles of an album of `announced` items of which `present` arrived
// (in list order), in a square of `side`.
QList<AlbumTile> albumTiles(const QList<Message>& present, int announced, double side);

// The same rules for the bubble's QML.
class MediaThumbGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Width 0: none given.
    Q_INVOKABLE QSizeF photoSize(double reportedWidth, double reportedHeight, double width) const;
    // Fixed height 0: none given.
    Q_INVOKABLE double videoHeight(double width, double fixedHeight, double reportedWidth, double reportedHeight) const;
    // The album grid's side for a window `windowWidth` wide.
    Q_INVOKABLE double albumSide(double windowWidth) const;
    // {x, y, width, height, messageId, overflow} per tile of the album of
    // the message `messageId` in `contactId`.
    Q_INVOKABLE QVariantList albumTiles(const QString& contactId, const QString& messageId, double side) const;
};

} // namespace velkani
