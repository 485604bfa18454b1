#pragma once

// MessageListFit: the message list's height. While the chat is short
// (shrink-wrapped) the list is as tall as its rows, so they sit directly
// under the header; otherwise it is as tall as the area this item fills.
// The height is written in the polish phase before a frame, never from
// inside a change notification: writing it lays the list out again, which
// builds and destroys rows, and doing that while Qt is still notifying the
// bindings of the change that led to it (the area's resize, a row's new
// height, the screen being built) frees bindings that are still to be told.
// The layout may change the rows' height again; each change asks for one
// more pass in the same polish phase, up to kMaxPasses in a row. An event
// handler that must see the fitted list at once (a send scrolling to the
// end) calls fitNow().

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class MessageListFit : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The ListView whose height this item keeps.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)
    Q_PROPERTY(bool shrinkWrapped READ shrinkWrapped WRITE setShrinkWrapped NOTIFY shrinkWrappedChanged)
public:
    static constexpr int kMaxPasses = 8;

    explicit MessageListFit(QQuickItem* parent = nullptr);

    QQuickItem* list() const { return m_list; }
    void setList(QQuickItem* list);
    bool shrinkWrapped() const { return m_shrinkWrapped; }
    void setShrinkWrapped(bool shrinkWrapped);
    // Fits the list now, laying it out after each pass; only from an event
    // handler, never from a change notification.
    void fitNow();

Q_SIGNALS:
    void listChanged();
    void shrinkWrappedChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private Q_SLOTS:
    void onContentHeightChanged();

private:
    // A change from outside the list: the passes start over.
    void refit();
    qreal wantedHeight() const;
    // One pass: true when it changed the list's height.
    bool pass();

    QPointer<QQuickItem> m_list;
    QMetaObject::Connection m_contentHeight;
    bool m_shrinkWrapped = false;
    int m_passes = 0;
};

} // namespace velkani
