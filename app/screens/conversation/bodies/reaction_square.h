#pragma once

// ReactionSquare: a square item that draws one reaction through the
// reaction view, filling the item. The tray's tiles and preview and the
// chat's reaction bubble say what it shows; `play` and `radius` pass on.

#include "app/expressive/mm_assets.h"
#include "app/expressive/mm_identity.h"
#include "app/expressive/mm_pack.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class MmComposite;

class ReactionSquare : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool play READ play WRITE setPlay NOTIFY playChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // A reaction is set.
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
public:
    explicit ReactionSquare(QQuickItem* parent = nullptr);

    bool play() const;
    void setPlay(bool play);
    qreal radius() const;
    void setRadius(qreal radius);
    bool showing() const { return m_showing; }

    // What the view shows; a new identity alone only repaints.
    void show(std::shared_ptr<MmAssets> assets, const MmPack& pack, const MmTemplate& tmpl,
        std::shared_ptr<const MmIdentity> face);
    MmComposite* view() const { return m_view; }

Q_SIGNALS:
    void playChanged();
    void radiusChanged();
    void showingChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    MmComposite* m_view;
    bool m_showing = false;
};

} // namespace velkani
