#pragma once

// A poster's wave mark in one Echo, read from the short tag: four letters, a
// glyph shape from the digit and a colour from a hash of the letters over a
// fixed eight-colour palette, so every device draws a tag alike. The first
// four colours are the brand colour in force when the palette is first used.

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace velkani {

struct WaveMarkParts {
    QString text4;
    int shape = 0; // 0..7
    QColor colour;
    int paletteIndex = -1; // -1: the "????" mark of a short text, in the current brand colour
};

class WaveMark {
public:
    static WaveMarkParts parse(const QString& text);
    // Built once, at the first use.
    static const std::array<QColor, 8>& palette();
};

// The marks for QML: `parse(text)` -> {text4, shape, colour}.
class WaveMarks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QVariantMap parse(const QString& text);
};

// The drawn glyph of a wave mark: a halo and one stroked shape.
class WaveGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int shape READ shape WRITE setShape NOTIFY changed)
    Q_PROPERTY(QColor colour READ colour WRITE setColour NOTIFY changed)
public:
    explicit WaveGlyph(QQuickItem* parent = nullptr);

    int shape() const { return m_shape; }
    void setShape(int shape);
    const QColor& colour() const { return m_colour; }
    void setColour(const QColor& colour);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    int m_shape = 0;
    QColor m_colour;
};

} // namespace velkani
