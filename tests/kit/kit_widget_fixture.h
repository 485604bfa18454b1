#pragma once

// QmlWindowTest for widgets built by repeaters, list views and popups: their
// items hang in the item tree without a QObject parent, so lookups walk the
// item tree (popups included, they live in the window's overlay), and fall
// back to the object tree for objects that are no items.

#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/wait.h"

#include <QList>

namespace velkani::test {

class KitWidgetTest : public QmlWindowTest {
protected:
    // Every item under `root` (the window's content item by default) that is
    // a T, in tree order.
    template <typename T = QQuickItem> QList<T*> all(const char* name = nullptr, QQuickItem* root = nullptr) const
    {
        QList<T*> found;
        collect(root ? root : m_window->contentItem(), name ? QString::fromUtf8(name) : QString(), found);
        return found;
    }

    template <typename T = QQuickItem> T* find(const char* name, QQuickItem* root = nullptr) const
    {
        const QList<T*> found = all<T>(name, root);
        if (!found.isEmpty())
            return found.first();
        return root ? nullptr : m_window->findChild<T*>(QString::fromUtf8(name));
    }

    QString text(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }

    // Clicks the item's centre once the window's layout has settled, so a
    // freshly filled menu or list is clicked where it is drawn.
    void click(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        settle();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void click(const char* name) { click(find(name)); }

private:
    template <typename T> static void collect(QQuickItem* item, const QString& name, QList<T*>& found)
    {
        if (auto* typed = qobject_cast<T*>(item); typed && (name.isNull() || item->objectName() == name))
            found.append(typed);
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }
};

} // namespace velkani::test
