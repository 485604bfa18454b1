#pragma once

// One tile's picture of a group call for QML: the leg's remote video of a
// member (or the shared screen it carries), or this device's camera for
// "self". It follows the renderer as legs come and go.

#include "app/screens/calls/renderer_feed.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class GroupTileVideo : public RendererFeed {
    Q_OBJECT
    QML_ELEMENT
    // A member's account id, or "self".
    Q_PROPERTY(QString member READ member WRITE setMember NOTIFY changed)
public:
    explicit GroupTileVideo(QObject* parent = nullptr);

    QString member() const { return m_member; }
    void setMember(const QString& member);

protected:
    VideoRenderer* pick(AppState& state) const override;

private:
    QString m_member;
};

} // namespace velkani
