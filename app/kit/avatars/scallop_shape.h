#pragma once

// ScallopShape: the scalloped circle of an avatar, filled (the plate) or
// stroked (the outline, just inside the clip) in the item's size.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class ScallopShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor NOTIFY shapeChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY shapeChanged)
    // Strokes the outline instead of filling the plate.
    Q_PROPERTY(bool outline READ outline WRITE setOutline NOTIFY shapeChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth NOTIFY shapeChanged)
public:
    explicit ScallopShape(QQuickItem* parent = nullptr);

    QColor fillColor() const { return m_fill; }
    void setFillColor(const QColor& colour);
    QColor strokeColor() const { return m_stroke; }
    void setStrokeColor(const QColor& colour);
    bool outline() const { return m_outline; }
    void setOutline(bool outline);
    // The outline's width for the item's size.
    double strokeWidth() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();

private:
    QColor m_fill = Qt::transparent;
    QColor m_stroke = Qt::transparent;
    bool m_outline = false;
};

} // namespace velkani
