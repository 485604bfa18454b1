#pragma once

// DropZoneAreaState: the part of the window that takes files and folders
// dragged in from the desktop. While `dropEnabled` it registers a zone with
// the window's drop bridge; the bridge reports a drag hovering over the area
// (`hovered`, which shows the veil) and hands over what was dropped
// (`dropped`). An area takes drags only while it lies on the topmost page:
// its page is the root navigator's current item (or it is under no
// navigator) and no sheet, dialog or other modal popup is open above it.
// Where areas overlap, the one registered last wins.

#include <QPointF>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velkani {

class DropBridge;
struct DropZone;

class DropZoneAreaState : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dropEnabled READ dropEnabled WRITE setDropEnabled NOTIFY dropEnabledChanged)
    // The text the veil shows while a drag hovers.
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(bool hovered READ hovered NOTIFY hoveredChanged)
public:
    explicit DropZoneAreaState(QQuickItem* parent = nullptr);
    ~DropZoneAreaState() override;

    bool dropEnabled() const { return m_dropEnabled; }
    void setDropEnabled(bool on);
    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    bool hovered() const { return m_hovered; }

    // Whether the area may take a drag now, by the rule above.
    static bool topmost(QQuickItem* item);

    // The zone's callbacks: a point in window coordinates, the drag entering
    // or leaving, and a drop.
    bool _contains(QPointF point);
    void _hover(bool on);
    void _drop(const QStringList& paths, int folders);

Q_SIGNALS:
    void dropEnabledChanged();
    void labelChanged();
    void hoveredChanged();
    void dropped(const QStringList& paths, int folders);

protected:
    void componentComplete() override;

private:
    // Registers or unregisters the zone to match `dropEnabled`.
    void _sync();

    bool m_dropEnabled = true;
    QString m_label;
    bool m_hovered = false;
    DropBridge* m_bridge = nullptr;
    std::shared_ptr<DropZone> m_zone;
};

} // namespace velkani
