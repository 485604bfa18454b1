/*
 * Wraps a composite view in an item that QML can size and drive. Play and radius live in the inner
 * view alone: the accessors forward to it and its change signals are passed on.
 */
#include "app/screens/conversation/bodies/reaction_square.h"

#include "app/expressive/view/mm_composite.h"

namespace velkani {

ReactionSquare::ReactionSquare(QQuickItem* parent) : QQuickItem(parent), m_view(new MmComposite(this))
{
    connect(m_view, &MmComposite::playChanged, this, &ReactionSquare::playChanged);
    connect(m_view, &MmComposite::radiusChanged, this, &ReactionSquare::radiusChanged);
}

bool ReactionSquare::play() const
{
    return m_view->play();
}

void ReactionSquare::setPlay(bool play)
{
    m_view->setPlay(play);
}

qreal ReactionSquare::radius() const
{
    return m_view->radius();
}

void ReactionSquare::setRadius(qreal radius)
{
    m_view->setRadius(radius);
}

void ReactionSquare::show(std::shared_ptr<MmAssets> assets, const MmPack& pack, const MmTemplate& tmpl,
    std::shared_ptr<const MmIdentity> face)
{
    // Without assets the call changes nothing, so a reaction already shown stays.
    if (!assets)
        return;
    m_view->setReaction(std::move(assets), pack, tmpl, std::move(face));
    // Raised after the view has its reaction, and signalled for the first one only.
    if (!m_showing) {
        m_showing = true;
        Q_EMIT showingChanged();
    }
}

void ReactionSquare::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    // The drawing size is the shorter side: 120 by 80 gives 80, while the view still fills the
    // whole item.
    m_view->setSize(qMin(now.width(), now.height()));
    m_view->setWidth(now.width());
    m_view->setHeight(now.height());
}

} // namespace velkani
