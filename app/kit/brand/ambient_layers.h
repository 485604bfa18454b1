#pragma once

// The two painted layers of the ambient background: the page colour with
// four soft glows of the brand colour, and 17 small glowing particles that
// rise, sway and twinkle with the phase. Each repaints on its own, so a tick
// repaints only the particles.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <vector>

namespace velkani {

struct AmbientParticle {
    double x = 0; // 0..1 of the width
    double y = 0; // 0..1 of the height
    double radius = 0; // px
    double rise = 0; // of the height per cycle
    double sway = 0; // of the width
    double offset = 0; // of a cycle
    QColor colour;

    // The centre at phase `t` in an area of `size`.
    QPointF centreAt(double t, QSizeF size) const;
    // The twinkle at phase `t`, 0..1.
    double twinkleAt(double t) const;
};

// The particles' colours: made once per process, at first use, from the
// brand colour of that moment; a later theme switch keeps them.
const std::array<QColor, 4>& ambientPalette(const QColor& brand);
// The 17 particles, the same at every start.
std::vector<AmbientParticle> makeAmbientParticles(const std::array<QColor, 4>& palette);

class AmbientGlowLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor pageColour MEMBER m_page WRITE setPageColour NOTIFY changed)
    Q_PROPERTY(QColor brand MEMBER m_brand WRITE setBrand NOTIFY changed)
    Q_PROPERTY(double strength MEMBER m_strength WRITE setStrength NOTIFY changed)
public:
    explicit AmbientGlowLayer(QQuickItem* parent = nullptr);

    void setPageColour(const QColor& colour);
    void setBrand(const QColor& colour);
    void setStrength(double strength);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_page;
    QColor m_brand;
    double m_strength = 0;
};

class AmbientParticleLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double phase MEMBER m_phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double strength MEMBER m_strength WRITE setStrength NOTIFY changed)
    // The brand colour the palette is made from, when it is first needed.
    Q_PROPERTY(QColor brand MEMBER m_brand NOTIFY changed)
public:
    explicit AmbientParticleLayer(QQuickItem* parent = nullptr);

    void setPhase(double phase);
    void setStrength(double strength);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    double m_phase = 0;
    double m_strength = 0;
    QColor m_brand;
    std::vector<AmbientParticle> m_particles;
};

} // namespace velkani
