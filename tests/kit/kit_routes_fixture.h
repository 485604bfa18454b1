#pragma once

#include "app/kit/sheets/route_result.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/support/wait.h"

#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>

namespace velkani::test {

// How a route closed, recorded as it reports (the route goes right after).
struct RouteWatch {
    int reports = 0;
    QVariant value;

    explicit RouteWatch(QObject* route)
    {
        auto* outcome = route ? route->property("outcome").value<RouteResult*>() : nullptr;
        if (outcome)
            QObject::connect(outcome, &RouteResult::finished, [this](const QVariant& v) {
                ++reports;
                value = v;
            });
    }
};

// A window with the kit's routes at hand: components read from the
// window's properties, routes waited for until open, pixels read from a
// grab of the whole window.
class KitRoutesTest : public QmlWindowTest {
protected:
    QQmlComponent* component(const char* name) const { return m_window->property(name).value<QQmlComponent*>(); }

    static void waitOpen(QObject* route)
    {
        ASSERT_NE(route, nullptr);
        VELKANI_WAIT_TRUE(route->property("opened").toBool());
        drainEvents();
    }

    static QRectF sceneRect(const QQuickItem* item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // The visible item of that name, or null.
    QQuickItem* shown(const char* name) const
    {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>(QString::fromUtf8(name)))
            if (item->isVisible())
                return item;
        return nullptr;
    }

    // The scene rectangle of the visible item of that name (empty, with a
    // failure, when none shows).
    QRectF rectOf(const char* name) const
    {
        QQuickItem* item = shown(name);
        if (!item) {
            ADD_FAILURE() << "nothing visible is called " << name;
            return {};
        }
        return sceneRect(item);
    }

    QColor pixel(QPoint at) const { return m_window->grabWindow().pixelColor(at); }

    void click(QPoint at) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at); }
    // Clicks the centre of the visible item of that name, where the next
    // frame draws it.
    void clickOn(const char* name)
    {
        settle();
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name;
        click(sceneRect(item).center().toPoint());
    }
};

// Channels apart by at most `tolerance` (blending rounds).
inline bool sameColour(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace velkani::test
