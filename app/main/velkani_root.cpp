/*
 * Builds the QML tree in two layers: Root.qml once in mount(), then App.qml with a fresh
 * VelkaniApp in build(), which restart() runs again after reloading the slot data. mount() has to
 * come first, since build() places its item inside m_item.
 */
#include "app/main/velkani_root.h"

#include "app/data/account_slots.h"
#include "app/data/velkani_storage.h"
#include "app/main/boot_hint.h"
#include "app/main/velkani_app.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace velkani {

VelkaniRoot::VelkaniRoot(QQmlEngine* engine, QObject* parent) : QObject(parent), m_engine(engine)
{
}

VelkaniRoot::~VelkaniRoot()
{
    // The item goes first because its `app` property points at m_app.
    delete m_appItem;
    delete m_app;
}

VelkaniRoot* VelkaniRoot::mounted()
{
    return s_mounted;
}

bool VelkaniRoot::mount(QQuickItem* parentItem)
{
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Main/Root.qml")));
    QObject* object = component.create();
    m_item = qobject_cast<QQuickItem*>(object);
    if (!m_item) {
        delete object;
        return false;
    }
    m_item->setParent(this);
    m_item->setParentItem(parentItem);
    s_mounted = this;
    return build();
}

QCoro::Task<> VelkaniRoot::restart()
{
    QPointer<VelkaniRoot> root = s_mounted;
    if (!root)
        co_return;
    VelkaniStorage::instance().reset();
    co_await AccountSlots::load();
    co_await BootHint::load();
    // The loads above can suspend, and the root may be gone or replaced by now.
    if (!root || root != s_mounted)
        co_return;
    // Raised before build(), which passes it on as the generation: the first restart yields
    // "boot-1".
    ++root->m_counter;
    root->build();
}

bool VelkaniRoot::build()
{
    // The old tree goes first, so its state shuts down before the new one loads.
    delete m_appItem;
    delete m_app;
    m_app = new VelkaniApp(m_counter, this);
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Velkani/Main/App.qml")));
    QObject* object = component.createWithInitialProperties(
        { { QStringLiteral("app"), QVariant::fromValue<QObject*>(m_app.data()) } });
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        delete object;
        return false;
    }
    // The QObject parent owns the item; the item parent set next only places it in the scene.
    item->setParent(m_app);
    item->setParentItem(m_item);
    m_appItem = item;
    return true;
}

} // namespace velkani
