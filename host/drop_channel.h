#pragma once

// The host's drop channel "velkani/drop": files and folders dragged from the
// desktop onto the window are reported to the app, which routes them to its
// drop zones. It only calls the app: "entered" and "updated" with the
// pointer [x, y], "exited", and "dropped" with {"x", "y", "paths", "dirs"};
// points are in the window's physical pixels. A drag that offers no local
// files sends nothing and cannot be dropped; only copying is offered.

#include "channels/method_channel.h"

#include <QObject>
#include <QPointer>

class QDropEvent;
class QWindow;

namespace velkani::host {

class DropChannel : public QObject {
public:
    // `messenger` (the host's end) must outlive the object. Without a window
    // the channel exists but nothing can be dropped.
    DropChannel(channels::BinaryMessenger& messenger, QWindow* window);
    ~DropChannel() override;
    DropChannel(const DropChannel&) = delete;
    DropChannel& operator=(const DropChannel&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(const QString& method, const channels::EncodableValue& arguments);
    channels::EncodableList physical(const QDropEvent& event) const;
    // Answers the drag: copying when the drag offers files and allows it.
    void answer(QDropEvent& event) const;

    channels::MethodChannel m_channel;
    QPointer<QWindow> m_window;
    bool m_accepting = false;
};

} // namespace velkani::host
