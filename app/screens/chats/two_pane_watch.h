#pragma once

// Follows the desktop two-pane layout above an item: which scope is
// published there (none while the layout is narrow) and the conversation
// its pane shows. The scope lookup itself registers nothing, so this
// watches the publishing item's property and the scope's selection.

#include "app/kit/two_pane_scope.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QQuickItem;

namespace velkani {

class TwoPaneWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void watch(QQuickItem* item);
    // True inside the two-pane layout while its pane shows `contactId`.
    bool shows(const QString& contactId) const;

Q_SIGNALS:
    // The scope or its selection changed.
    void changed();

private Q_SLOTS:
    void relink();

private:
    QPointer<QQuickItem> m_item;
    QPointer<TwoPaneScope> m_scope;
    QMetaObject::Connection m_publisher;
    QMetaObject::Connection m_selection;
};

} // namespace velkani
