/*
 * Builds the picker's rows once, in the constructor. Nothing signals a later change, so newer
 * groups or names need a new object; without a state the list stays empty.
 */
#include "app/screens/media/admin_group_rows.h"

#include "app/models/conversation.h"
#include "app/screens/media/photo_reuse.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

AdminGroupRows::AdminGroupRows(QObject* parent) : QObject(parent)
{
    AppState* state = AppScope::instance().state();
    if (!state)
        return;
    // Each entry must be a group, since its group data is read directly.
    for (const Conversation& group : avatarGroupsFor(*state)) {
        m_rows.append(QVariantMap { { u"id"_s, group.contact().id() },
            { u"label"_s, state->contacts().contactDisplay(group) }, { u"name"_s, group.contact().nickname() },
            { u"avatarPath"_s, group.group()->avatarPath().value_or(QString()) } });
    }
}

} // namespace velkani
