#pragma once

// The track of a spectrum bar: a rounded box with a 1 px edge, filled with a
// left-to-right gradient through its stops at even spacing. For two stops it
// also tells the colour at a position, interpolated in HSV.

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class SpectrumTrack : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList colours READ colours WRITE setColours NOTIFY trackChanged)
    Q_PROPERTY(QColor edgeColour READ edgeColour WRITE setEdgeColour NOTIFY trackChanged)
    // The thumb's place, 0..1; the colour there for two stops.
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY trackChanged)
    Q_PROPERTY(QColor thumbColour READ thumbColour NOTIFY trackChanged)
public:
    explicit SpectrumTrack(QQuickItem* parent = nullptr);

    QVariantList colours() const { return m_colours; }
    void setColours(const QVariantList& colours);
    QColor edgeColour() const { return m_edge; }
    void setEdgeColour(const QColor& colour);
    double position() const { return m_position; }
    void setPosition(double position);
    QColor thumbColour() const { return colourAt(m_position); }

    // The colour at `position` (clamped to 0..1) between exactly two stops;
    // transparent for any other number of stops.
    Q_INVOKABLE QColor colourAt(double position) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void trackChanged();

private:
    QVariantList m_colours;
    QColor m_edge = Qt::transparent;
    double m_position = 0;
};

} // namespace velkani
