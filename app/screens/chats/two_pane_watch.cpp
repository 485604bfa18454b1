/*
 * Keeps one scope pointer in step with an item's place in the tree. A new item, a new parent or
 * window, or a change of the publisher's marker property leads to relink, which renews both
 * connections and the scope; a selection change is passed straight on as changed.
 */
#include "app/screens/chats/two_pane_watch.h"

#include "app/kit/kit_scopes.h"

#include <QMetaProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace velkani {

namespace {

constexpr char kMarker[] = "velkaniTwoPane";

QQuickItem* publisherAbove(QQuickItem* item)
{
    for (QQuickItem* at = item; at; at = at->parentItem())
        if (at->metaObject()->indexOfProperty(kMarker) >= 0)
            return at;
    return nullptr;
}

} // namespace

void TwoPaneWatch::watch(QQuickItem* item)
{
    if (m_item == item)
        return;
    if (m_item)
        disconnect(m_item, nullptr, this, nullptr);
    m_item = item;
    if (item) {
        // A delegate is made first and placed in the list afterwards.
        connect(item, &QQuickItem::parentChanged, this, &TwoPaneWatch::relink);
        connect(item, &QQuickItem::windowChanged, this, &TwoPaneWatch::relink);
    }
    relink();
}

bool TwoPaneWatch::shows(const QString& contactId) const
{
    // The empty check keeps a blank id from matching an empty selection.
    return m_scope && !contactId.isEmpty() && m_scope->selectedId() == contactId;
}

void TwoPaneWatch::relink()
{
    // The old links go first, or each run would add another connection and repeat the signal.
    disconnect(m_publisher);
    disconnect(m_selection);
    if (QQuickItem* publisher = publisherAbove(m_item)) {
        const QMetaObject* type = publisher->metaObject();
        const QMetaProperty property = type->property(type->indexOfProperty(kMarker));
        // The slot is looked up by its text, so renaming relink means changing the string too.
        if (property.hasNotifySignal())
            m_publisher = connect(
                publisher, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("relink()")));
    }
    m_scope = KitScopes::twoPaneOf(m_item);
    if (m_scope)
        m_selection = connect(m_scope, &TwoPaneScope::selectedIdChanged, this, &TwoPaneWatch::changed);
    Q_EMIT changed();
}

} // namespace velkani
