/*
 * Holds the shown contact id, changed only through `select`; `open` selects before emitting
 * `opened`, so its listeners already read the new id.
 */
#include "app/kit/two_pane_scope.h"

namespace velkani {

void TwoPaneScope::open(const QString& contactId, const QString& replyTo)
{
    select(contactId);
    Q_EMIT opened(contactId, replyTo);
}

void TwoPaneScope::close()
{
    select(QString());
}

void TwoPaneScope::select(const QString& contactId)
{
    if (m_selectedId == contactId)
        return;
    m_selectedId = contactId;
    Q_EMIT selectedIdChanged();
}

} // namespace velkani
