/*
 * Shows what an ExpressiveTray supplies in two items. Each setter ignores an unchanged value,
 * otherwise stores it, announces it and calls refresh, which the tray's facesChanged also
 * triggers, so the properties may be set in any order. The reaction hands its lookup to the
 * inherited show; the character face holds a shared face and paints it itself.
 */
#include "app/screens/conversation/composer/tray_views.h"

#include <QPainter>
#include <QPainterPath>

namespace velkani {

TrayReaction::TrayReaction(QQuickItem* parent) : ReactionSquare(parent)
{
}

void TrayReaction::setTray(ExpressiveTray* tray)
{
    if (tray == m_tray)
        return;
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    if (m_tray)
        connect(m_tray, &ExpressiveTray::facesChanged, this, &TrayReaction::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void TrayReaction::setPackId(const QString& id)
{
    if (id == m_packId)
        return;
    m_packId = id;
    Q_EMIT inputsChanged();
    refresh();
}

void TrayReaction::setTemplateId(const QString& id)
{
    if (id == m_templateId)
        return;
    m_templateId = id;
    Q_EMIT inputsChanged();
    refresh();
}

void TrayReaction::refresh()
{
    // Each lookup needs the one before; when any of them finds nothing, the view keeps what it
    // last showed.
    const MmPack* pack = m_tray ? m_tray->pack(m_packId) : nullptr;
    const MmTemplate* tmpl = pack ? pack->tmpl(m_templateId) : nullptr;
    if (tmpl)
        show(m_tray->assets(), *pack, *tmpl, m_tray->tileFace(*pack, *tmpl));
}

TrayCharacterFace::TrayCharacterFace(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TrayCharacterFace::setTray(ExpressiveTray* tray)
{
    if (tray == m_tray)
        return;
    if (m_tray)
        disconnect(m_tray, nullptr, this, nullptr);
    m_tray = tray;
    if (m_tray)
        connect(m_tray, &ExpressiveTray::facesChanged, this, &TrayCharacterFace::refresh);
    Q_EMIT inputsChanged();
    refresh();
}

void TrayCharacterFace::setCharacter(const QString& id)
{
    if (id == m_character)
        return;
    m_character = id;
    Q_EMIT inputsChanged();
    refresh();
}

void TrayCharacterFace::refresh()
{
    std::shared_ptr<const MmIdentity> face = m_tray ? m_tray->characterFace(m_character) : nullptr;
    if (face == m_face)
        return;
    // loaded() reads m_face, so its old answer is taken before the move. Swapping one face for
    // another repaints without loadedChanged.
    const bool was = loaded();
    m_face = std::move(face);
    if (was != loaded())
        Q_EMIT loadedChanged();
    update();
}

void TrayCharacterFace::paint(QPainter* painter)
{
    if (!m_face || m_face->neutral().tex.isNull())
        return;
    const QImage& image = m_face->neutral().tex;
    const QRectF disc(0, 0, width(), height());
    // Covering the disc: the shorter side of the picture fills it.
    const qreal scale = qMax(disc.width() / image.width(), disc.height() / image.height());
    // A 200x100 picture on a 50x50 disc gets scale 0.5 and is drawn 100x50 from x = -25; the clip
    // cuts the 25 spilling over on either side.
    const QSizeF drawn(image.width() * scale, image.height() * scale);
    const QRectF target(disc.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    QPainterPath clip;
    clip.addEllipse(disc);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, image);
}

} // namespace velkani
