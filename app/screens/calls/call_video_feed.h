#pragma once

// The one-to-one call's picture for QML: the engine's remote renderer (the
// peer's camera or shared screen) or its local one (the own camera).

#include "app/screens/calls/renderer_feed.h"

#include <QtQml/qqmlregistration.h>

namespace velkani {

class CallVideoFeed : public RendererFeed {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallVideo)
    // The peer's picture (or shared screen) when true, the own camera otherwise.
    Q_PROPERTY(bool remote READ remote WRITE setRemote NOTIFY changed)
public:
    explicit CallVideoFeed(QObject* parent = nullptr);

    bool remote() const { return m_remote; }
    void setRemote(bool remote);

protected:
    VideoRenderer* pick(AppState& state) const override;

private:
    bool m_remote = true;
};

} // namespace velkani
