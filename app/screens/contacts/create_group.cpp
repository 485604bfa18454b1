/*
 * A list model of the contacts that can join a new group, together with the picks and the create
 * action. State notifications refill the eligible contacts, the search narrows them to the model's
 * rows, and the picks are kept apart by account id, so a picked contact stays picked while the
 * search hides it. Creation runs as a coroutine that holds the page, the controller and the state
 * weakly, since each may go while it waits.
 */
#include "app/screens/contacts/create_group.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/groups/groups_family.h"

#include <algorithm>

namespace velkani {

CreateGroupController::CreateGroupController(QObject* parent) : QAbstractListModel(parent)
{
    // The info and no-matches lines are translated when read, so a change of language has to
    // announce them again.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &CreateGroupController::changed);
    rebuild();
}

int CreateGroupController::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : shownCount();
}

QVariant CreateGroupController::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Candidate& row = m_shown[size_t(index.row())];
    const bool selected = m_selection.contains(row.accountId);
    switch (role) {
    case AccountIdRole:
        return row.accountId;
    case DisplayRole:
        return row.display;
    case InitialsRole:
        return row.initials;
    case AvatarPathRole:
        return row.avatarPath;
    case SelectedRole:
        return selected;
    case SelectableRole:
        // A picked row stays selectable when the group is full, otherwise it could not be unpicked
        // to make room.
        return selected || !full();
    default:
        return {};
    }
}

QHash<int, QByteArray> CreateGroupController::roleNames() const
{
    return {
        { AccountIdRole, "accountId" },
        { DisplayRole, "display" },
        { InitialsRole, "initials" },
        { AvatarPathRole, "avatarPath" },
        { SelectedRole, "selected" },
        { SelectableRole, "selectable" },
    };
}

void CreateGroupController::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void CreateGroupController::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // The rows are refreshed before changed() goes out, so whoever reads shownCount on that signal
    // gets the new number.
    refreshShown();
    Q_EMIT changed();
}

bool CreateGroupController::canCreate() const
{
    return !m_name.trimmed().isEmpty() && !m_selection.isEmpty();
}

QString CreateGroupController::infoLine() const
{
    if (m_eligible.empty())
        return tx(QStringLiteral("Add :Handles first — a group needs at least one member."));
    // The numbers go in after translation, so a translated sentence may place them in its own
    // order.
    return tx(QStringLiteral("{0} selected · up to {1} members"))
        .replace(QStringLiteral("{0}"), QString::number(m_selection.size()))
        .replace(QStringLiteral("{1}"), QString::number(kMaxPicks));
}

QString CreateGroupController::noMatchesLine() const
{
    return tx(QStringLiteral("Nothing here is called “{0}”.")).replace(QStringLiteral("{0}"), m_searchText.trimmed());
}

void CreateGroupController::toggle(const QString& accountId)
{
    // Removal is tried first and is not subject to the limit. Only a new pick is: with kMaxPicks
    // ids selected, another id leaves the selection as it is and emits nothing.
    if (!m_selection.removeOne(accountId)) {
        if (full())
            return;
        m_selection.append(accountId);
    }
    // Every row's check or selectability may have changed; the rows stay.
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0), index(shownCount() - 1), { SelectedRole, SelectableRole });
    Q_EMIT changed();
}

void CreateGroupController::create(QQuickItem* page)
{
    if (m_busy || !canCreate())
        return;
    // The coroutine takes its own copies of the name and the picks, so edits made while it waits
    // do not reach the group being created.
    run(page, m_name, m_selection);
}

void CreateGroupController::rebuild()
{
    // Cleared before the state is looked up, so without a state the list ends up empty.
    m_eligible.clear();
    if (AppState* state = AppScope::maybeOf(this, &CreateGroupController::rebuild)) {
        for (const Conversation& conversation : state->groups().groupEligibleContacts()) {
            const Contact& contact = conversation.contact();
            // The account id identifies a row and a pick, so a contact without one cannot be
            // offered; the lines below also dereference it.
            if (!contact.accountId())
                continue;
            m_eligible.push_back({ *contact.accountId(), state->contacts().contactDisplay(conversation),
                contact.initials(), state->chats().peerAvatarPathFor(contact.accountId()).value_or(QString()) });
        }
    }
    refreshShown();
    Q_EMIT changed();
}

void CreateGroupController::refreshShown()
{
    // Both sides are lowercased and the match may be anywhere in the name: " An " finds "Hanna". A
    // blank search shows everyone.
    const QString query = m_searchText.trimmed().toLower();
    std::vector<Candidate> shown;
    for (const Candidate& candidate : m_eligible) {
        if (query.isEmpty() || candidate.display.toLower().contains(query))
            shown.push_back(candidate);
    }
    // Only ids and their order are compared. If b is renamed in the rows a, b, they are updated in
    // place; if the search leaves only a, the model is reset.
    const bool sameRows = std::ranges::equal(
        shown, m_shown, [](const Candidate& a, const Candidate& b) { return a.accountId == b.accountId; });
    if (!sameRows) {
        // The rows may be replaced only between these two calls, as views drop their old indexes
        // on a reset.
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
        return;
    }
    // The same contacts in the same order: update them in place, so the list
    // keeps its delegates and its scroll position.
    m_shown = std::move(shown);
    // An empty list has no last row to build an index from.
    if (!m_shown.empty())
        Q_EMIT dataChanged(index(0), index(shownCount() - 1));
}

void CreateGroupController::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> CreateGroupController::run(QPointer<QQuickItem> page, QString name, QStringList accountIds)
{
    // A restart may replace the state while it works.
    QPointer<AppState> state = AppScope::maybeOf(this, &CreateGroupController::rebuild);
    if (!state)
        co_return;
    QPointer<CreateGroupController> self = this;
    // Set before the first suspension, so a second tap already finds m_busy set and create
    // returns.
    setBusy(true);
    const std::optional<Conversation> created
        = co_await state->groups().createGroup(std::move(name), std::move(accountIds));
    // The page may have gone while the state worked: then nothing is shown.
    if (!self)
        co_return;
    // Once made, the group's page replaces this one: it stays busy until it
    // goes, so a tap while the page moves out cannot make a second group.
    if (created) {
        if (page)
            HomeRoutes::instance()->replaceWithConversation(page, created->contact().id());
        co_return;
    }
    // Only a failed creation frees the page for another try.
    self->setBusy(false);
    // The refusal text is read from the state that ran the creation, so without that state there
    // is none to show.
    if (!page || !state)
        co_return;
    const QString& refusal = state->groups().groupOpError();
    NoticeSlot::instance()->show(
        page, refusal.isEmpty() ? QStringLiteral("Could not create group.") : refusal, QStringLiteral("error"));
}

} // namespace velkani
