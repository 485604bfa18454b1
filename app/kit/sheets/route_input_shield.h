#pragma once

// Keeps a press on an open route from reaching the pointer handlers of what
// lies beneath it. Qt Quick offers a press to the handlers of every item
// under the point, even after an item above accepted it, so without this a
// tap on a sheet's row would also tap the page's card under that row. Each
// kit route holds one shield, active while the route is open; for each press
// in that window the handlers beneath the topmost open route sit out.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class RouteInputShield : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The route's own content item: its popup is what the shield keeps open to taps.
    Q_PROPERTY(QQuickItem* content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    using QObject::QObject;
    ~RouteInputShield() override;

    QQuickItem* content() const { return m_content; }
    void setContent(QQuickItem* content);
    bool active() const { return m_active; }
    void setActive(bool active);

    // The route's popup item: the content's parent once it is shown.
    QQuickItem* routeItem() const { return m_content ? m_content->parentItem() : nullptr; }

Q_SIGNALS:
    void contentChanged();
    void activeChanged();

private:
    void attach();
    void detach();

    QPointer<QQuickItem> m_content;
    QPointer<QQuickWindow> m_window;
    bool m_active = false;
};

} // namespace velkani
