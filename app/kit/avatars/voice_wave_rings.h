#pragma once

// VoiceWaveRings: paints the two voice-wave rings, stroked with the living
// gradient across the box, each in a layer composited at its opacity.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class VoiceWaveRings : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY wavesChanged)
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY wavesChanged)
    // The living gradient's two stops.
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY wavesChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY wavesChanged)
public:
    explicit VoiceWaveRings(QQuickItem* parent = nullptr);

    double phase() const { return m_phase; }
    void setPhase(double phase);
    double level() const { return m_level; }
    void setLevel(double level);
    QColor startColor() const { return m_start; }
    void setStartColor(const QColor& colour);
    QColor endColor() const { return m_end; }
    void setEndColor(const QColor& colour);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void wavesChanged();

private:
    void changed();

    double m_phase = 0;
    double m_level = 0;
    QColor m_start = Qt::transparent;
    QColor m_end = Qt::transparent;
};

} // namespace velkani
