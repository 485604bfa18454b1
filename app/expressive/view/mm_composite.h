#pragma once

// MmComposite: a reaction in a square view, still (the template's first
// frame) or animated while `play` is on, with a person's face in the
// frame's oval when an identity is given. An animated view holds its
// template's frame set in the cache and gives the hold back when it stops,
// changes reaction or goes away; the animation ticks on the app's clock.

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_pack.h"
#include "app/util/clock.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <qcoro/qcorotask.h>

namespace velkani {

class MmComposite : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool play READ play WRITE setPlay NOTIFY playChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit MmComposite(QQuickItem* parent = nullptr);
    ~MmComposite() override;

    // What the view shows; a null identity draws the template frames alone.
    // A new pack or template starts over; a new identity only repaints.
    void setReaction(
        std::shared_ptr<MmAssets> assets, MmPack pack, MmTemplate tmpl, std::shared_ptr<const MmIdentity> identity);

    bool play() const { return m_play; }
    void setPlay(bool play);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void playChanged();
    void sizeChanged();
    void radiusChanged();

private:
    bool _animating() const { return m_frames && !m_frames->images.empty(); }
    void _load();
    static QCoro::Task<> _loading(QPointer<MmComposite> self, quint64 generation);
    void _startTimer();
    void _tick();
    void _stop();
    // Gives back a settled hold.
    void _giveBack();

    std::shared_ptr<MmAssets> m_assets;
    MmPack m_pack;
    MmTemplate m_template;
    std::shared_ptr<const MmIdentity> m_identity;
    bool m_play = false;
    qreal m_size = 0;
    qreal m_radius = 0;

    QImage m_first;
    MmAssets::FrameSet m_frames;
    int m_index = 0;
    std::unique_ptr<ScheduledCall> m_timer;
    bool m_holding = false; // a frame set received and held
    bool m_holdPending = false; // a frame set requested: its request gives the hold back if unwanted
    bool m_firstPending = false;
    quint64 m_generation = 0; // a new reaction makes earlier requests stale
};

} // namespace velkani
