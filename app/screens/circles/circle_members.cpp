/*
 * Builds the list of chats that can be ticked for one circle and stores the ticked set as a whole.
 * rebuild() reads the state into candidates, and rows() joins them with the search and the picks
 * each time the page reads it. The picks live apart from the candidates, so a rebuild or a new
 * search leaves the user's ticks alone. save() hands copies of the circle id and the picks to a
 * coroutine and blocks further saves until it ends.
 */
#include "app/screens/circles/circle_members.h"

#include "app/l10n/lang.h"
#include "app/screens/circles/circle_flows.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"

#include <QPointer>

#include <algorithm>

namespace velkani {

CircleMembersController::CircleMembersController(QObject* parent) : QObject(parent)
{
    // title(), pickedLine() and rows() translate when they are read, so a language change needs
    // only the signal, not a rebuild.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &CircleMembersController::changed);
    rebuild();
}

void CircleMembersController::setCircleId(const QString& id)
{
    if (id == m_circleId)
        return;
    m_circleId = id;
    // The picks belong to the previous circle; clearing the flag too lets the next build fill them
    // from the new circle's chats.
    m_picked.clear();
    m_pickedFilled = false;
    rebuild();
}

QString CircleMembersController::title() const
{
    return exists() ? m_name + tx(QStringLiteral(" :Handles")) : QString();
}

void CircleMembersController::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT changed();
}

QString CircleMembersController::pickedLine() const
{
    return QString::number(m_picked.size()) + tx(QStringLiteral(" selected"));
}

QVariantList CircleMembersController::rows() const
{
    // Matching ignores case and outer spaces: " AN " finds both "Anna" and "Dan". Chats filtered
    // out here keep their picks.
    const QString query = m_searchText.trimmed().toLower();
    QVariantList out;
    for (const Candidate& c : m_candidates) {
        if (!query.isEmpty() && !c.display.toLower().contains(query))
            continue;
        const bool picked = m_picked.contains(c.contactId);
        QString note;
        if (!c.otherCircle.isEmpty())
            note = picked ? tx(QStringLiteral("Moves here from ")) + c.otherCircle
                          : tx(QStringLiteral("In ")) + c.otherCircle;
        out.append(QVariantMap { { QStringLiteral("contactId"), c.contactId }, { QStringLiteral("display"), c.display },
            { QStringLiteral("initials"), c.initials }, { QStringLiteral("group"), c.group },
            { QStringLiteral("avatarPath"), c.avatarPath }, { QStringLiteral("accountId"), c.accountId },
            { QStringLiteral("picked"), picked }, { QStringLiteral("note"), note } });
    }
    return out;
}

void CircleMembersController::toggle(const QString& contactId)
{
    // QSet::remove answers false when the id was not in the set, so one call both tests and
    // unticks.
    if (!m_picked.remove(contactId))
        m_picked.insert(contactId);
    Q_EMIT changed();
}

void CircleMembersController::save()
{
    if (m_saving || !exists())
        return;
    // Set before the coroutine starts, so a second tap during the wait returns above.
    m_saving = true;
    Q_EMIT changed();
    store(m_circleId, m_picked);
}

void CircleMembersController::rebuild()
{
    m_candidates.clear();
    m_name.clear();
    AppState* state = AppScope::maybeOf(this, &CircleMembersController::rebuild);
    // A missing state and a missing circle end alike: no name, no candidates, and exists() turns
    // false.
    const std::optional<CircleDef> circle = state ? storedCircle(*state, m_circleId) : std::nullopt;
    if (circle) {
        m_name = circle->name();
        const auto& assigned = state->chats().circleAssignments();
        for (const Conversation& conversation : state->chats().chatConversations()) {
            if (!state->chats().circleEligible(conversation))
                continue;
            const Contact& contact = conversation.contact();
            const std::optional<QString> photo = conversation.group()
                ? conversation.group()->avatarPath()
                : state->chats().peerAvatarPathFor(contact.accountId());
            Candidate candidate { contact.id(), state->contacts().contactDisplay(conversation), contact.initials(),
                contact.isGroup(), photo.value_or(QString()), contact.accountId().value_or(QString()), {} };
            const auto found = assigned.find(contact.id());
            // Only the first successful build ticks the circle's chats; later ones would undo what
            // the user has unticked.
            if (found != assigned.end() && found->second == m_circleId && !m_pickedFilled)
                m_picked.insert(contact.id());
            if (found != assigned.end() && found->second != m_circleId) {
                // An assignment to a circle that is no longer stored leaves the note empty.
                if (const std::optional<CircleDef> other = storedCircle(*state, found->second))
                    candidate.otherCircle = other->name();
            }
            m_candidates.push_back(std::move(candidate));
        }
        // Sorted without regard to case; chats with equal names keep the order the state gave
        // them.
        std::ranges::stable_sort(m_candidates, {}, [](const Candidate& c) { return c.display.toLower(); });
        // Set after the loop, so every chat of the circle is ticked, and only when the circle was
        // found, so a build without it does not use up the fill.
        m_pickedFilled = true;
    }
    Q_EMIT changed();
}

QCoro::Task<> CircleMembersController::store(QString circleId, QSet<QString> picked)
{
    QPointer<AppState> state = AppScope::maybeOf(this, &CircleMembersController::rebuild);
    // The controller may be destroyed during the wait, so after it members are reached only
    // through this guarded pointer.
    QPointer<CircleMembersController> self = this;
    if (state) {
        auto storing = state->chats().setCircleMembers(std::move(circleId), std::move(picked));
        co_await std::move(storing);
    }
    if (!self)
        co_return;
    self->m_saving = false;
    Q_EMIT self->changed();
    Q_EMIT self->saved();
}

} // namespace velkani
