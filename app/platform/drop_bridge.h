#pragma once

// Files dragged from the desktop onto the window, as the host reports them on
// the channel "velkani/drop": hover and drop go to the registered zone under
// the pointer, the zone added last winning where zones overlap.

#include "channels/method_channel.h"

#include <QByteArray>
#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

// A screen area that takes drops.
struct DropZone {
    // Whether a point in logical window pixels lies inside the area while it
    // may take drops.
    std::function<bool(QPointF)> contains;
    // The pointer entered (true) or left (false) the area.
    std::function<void(bool)> onHover;
    // Files were dropped: their paths and the number of folders dropped with them.
    std::function<void(const QStringList&, int)> onDrop;
};

// One dropped file, offered like a file chosen in a file picker.
class DroppedFile {
public:
    explicit DroppedFile(QString path) : m_path(std::move(path)) { }

    const QString& path() const { return m_path; }
    // The last segment after a backslash or a forward slash.
    QString name() const;
    // The size on disk; -1 when the file cannot be read.
    qint64 length() const;
    // The content; empty when the file cannot be read.
    QByteArray readAsBytes() const;

private:
    QString m_path;
};

class DropBridge {
public:
    // The device pixel ratio of the app's first view, when there is one.
    using RatioSource = std::function<std::optional<double>()>;

    // `messenger` must outlive the object. Without `ratio`, the ratio of the
    // application's first top-level window.
    explicit DropBridge(channels::BinaryMessenger& messenger, RatioSource ratio = {});
    ~DropBridge();
    DropBridge(const DropBridge&) = delete;
    DropBridge& operator=(const DropBridge&) = delete;

    // The bridge of the app's window, set by the app's start; null before.
    static DropBridge* ofWindow();
    static void setOfWindow(DropBridge* bridge);

    // The first zone installs the channel's handler for good.
    void add(std::shared_ptr<DropZone> zone);
    // Forgets the zone; a hovered zone is not told that the pointer left.
    void remove(const std::shared_ptr<DropZone>& zone);

    // Serves one host call; the answer goes back to the host.
    channels::EncodableValue handle(const channels::MethodCall& call);

private:
    channels::EncodableValue dispatch(const channels::MethodCall& call);
    std::optional<QPointF> point(const channels::EncodableValue& x, const channels::EncodableValue& y) const;
    std::shared_ptr<DropZone> zoneAt(const std::optional<QPointF>& point) const;
    void hover(const std::shared_ptr<DropZone>& zone);

    channels::MethodChannel m_channel;
    RatioSource m_ratio;
    std::vector<std::shared_ptr<DropZone>> m_zones;
    std::shared_ptr<DropZone> m_hovered;
    bool m_handlerInstalled = false;
};

} // namespace velkani
