/*
 * Presents one group to its info page: the members as model rows, the title, rights and footer as
 * properties, and the actions the page offers. rebuild() derives all of it from the conversation
 * that shown() finds for the current contact id, and runs again on state notifications. Each
 * action method starts a coroutine that takes the conversation by value, asks the user where
 * needed, calls the groups state and shows a notice. These coroutines copy what they need into
 * locals before the first wait and read no member afterwards, since the controller may be
 * destroyed in the meantime.
 */
#include "app/screens/groups/group_info.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/chats/root_navigator.h"
#include "app/screens/conversation/page_pop.h"
#include "app/screens/groups/group_flows.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/photo_pick.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/groups/groups_family.h"
#include "app/state/peers/peers_family.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The first letter of a member's label without its signs, upper case.
QString initialOf(const QString& label)
{
    // All colons go, not just leading ones: "::ana" gives "A", and a label of nothing but colons
    // gives "?".
    QString bare = label;
    bare.remove(u':');
    bare = bare.trimmed();
    return bare.isEmpty() ? u"?"_s : bare.left(1).toUpper();
}

// Accepts a null page because coroutines call it with guarded pointers that may have been cleared.
void showNotice(QQuickItem* page, const QString& text, const QString& kind)
{
    if (page)
        showVelkaniSnack(page, NoticeArgs { .text = text, .kind = kind });
}

} // namespace

GroupInfoController::GroupInfoController(QObject* parent) : QAbstractListModel(parent)
{
    // countLine() translates each time it is read, so announcing the properties is enough to
    // refresh it and the rows need no rebuild.
    connect(&Lang::instance(), &Lang::revisionChanged, this, &GroupInfoController::changed);
    rebuild();
}

int GroupInfoController::rowCount(const QModelIndex& parent) const
{
    // A flat list, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GroupInfoController::data(const QModelIndex& index, int role) const
{
    // After this check the row number lies within m_rows, and the cast to the vector's unsigned
    // index cannot wrap.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case AccountIdRole:
        return row.accountId;
    case LabelRole:
        return row.label;
    case InitialRole:
        return row.initial;
    case AvatarPathRole:
        return row.avatarPath;
    case AdminRole:
        return row.admin;
    case OpenableRole:
        return row.openable;
    default:
        return {};
    }
}

QHash<int, QByteArray> GroupInfoController::roleNames() const
{
    return {
        { AccountIdRole, "accountId" },
        { LabelRole, "label" },
        { InitialRole, "initial" },
        { AvatarPathRole, "avatarPath" },
        { AdminRole, "admin" },
        { OpenableRole, "openable" },
    };
}

void GroupInfoController::setContactId(const QString& contactId)
{
    // QML sets the id after construction, so this call is the one that first fills the page; the
    // constructor's rebuild has no id to look for yet.
    if (contactId == m_contactId)
        return;
    m_contactId = contactId;
    rebuild();
}

QString GroupInfoController::initials() const
{
    return m_group ? Contact::initialsOf(m_group->name()) : QString();
}

QString GroupInfoController::avatarPath() const
{
    return m_group ? m_group->avatarPath().value_or(QString()) : QString();
}

QString GroupInfoController::countLine() const
{
    if (!m_group)
        return {};
    // A group of 5 gives "5 members · end-to-end encrypted". The number is put in front of a
    // translated text that begins with a space.
    return QString::number(m_group->members().size()) + tx(u" members · end-to-end encrypted"_s);
}

QString GroupInfoController::footer() const
{
    // Checked first because an ended group reads "ended" whether or not the user is still a
    // member. Otherwise "leave" is for a member and "gone" for someone who no longer is.
    if (ended())
        return u"ended"_s;
    return m_member ? u"leave"_s : u"gone"_s;
}

// Returns a copy so that an action can hold it across its waits while the state replaces its own
// conversations. Empty when there is no state, the id is not loaded or the conversation is not a
// group; a result therefore also proves that m_state and the group exist.
std::optional<Conversation> GroupInfoController::shown() const
{
    const Conversation* conversation = m_state ? m_state->loadedConversation(m_contactId) : nullptr;
    if (!conversation || !conversation->group())
        return std::nullopt;
    return *conversation;
}

void GroupInfoController::rebuild()
{
    // Has to come before shown(), which reads m_state. Handing over rebuild() is what brings later
    // state notifications back here.
    m_state = AppScope::maybeOf(this, &GroupInfoController::rebuild);
    const std::optional<Conversation> conversation = shown();
    std::vector<Row> rows;
    if (conversation) {
        m_group = conversation->group();
        m_title = m_state->contacts().contactDisplay(*conversation);
        m_me = m_state->values().accountId.value_or(QString());
        // Without an account id the user is neither admin nor member, whatever the group would
        // answer for an empty string.
        m_admin = !m_me.isEmpty() && m_group->isAdmin(m_me);
        m_member = !m_me.isEmpty() && m_group->isMember(m_me);
        for (const QString& account : m_group->members()) {
            const QString label = m_state->peers().groupSenderLabel(account);
            // The last value mirrors groupMemberEntries(): a row opens only if its sheet would
            // have an entry. The user's own row never does, and an official account's row does so
            // only for an admin.
            rows.push_back(
                { account, label, initialOf(label), m_state->chats().peerAvatarPathFor(account).value_or(QString()),
                    m_group->isAdmin(account), account != m_me && (m_admin || !OfficialAccount::isOfficial(account)) });
        }
    } else {
        // Drops the previous group's details, so a page whose group has gone shows no stale title
        // or rights.
        m_group.reset();
        m_title.clear();
        m_admin = m_member = false;
    }
    // Compares only the ids and their order. A new label or role counts as the same list, whereas
    // an added, removed or moved member does not.
    const bool sameMembers
        = std::ranges::equal(rows, m_rows, [](const Row& a, const Row& b) { return a.accountId == b.accountId; });
    if (sameMembers) {
        // The same members in the same order: the list keeps its delegates
        // and its scroll position.
        m_rows = std::move(rows);
        // With no rows the last index would be row -1, so the signal is sent only when there is
        // something to point at.
        if (!m_rows.empty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    } else {
        // The order of members differs, so the views have to start over; the rows are swapped
        // strictly between the two calls.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Sent in both cases, because the title, the rights or the footer can change while the members
    // stay the same.
    Q_EMIT changed();
}

// Works from the group and account id cached by the last rebuild, so the entries agree with the
// rows on screen. Each entry becomes a map, which QML can read by key.
QVariantList GroupInfoController::memberEntries(const QString& accountId) const
{
    QVariantList list;
    if (!m_group)
        return list;
    for (const MemberEntry& entry : groupMemberEntries(*m_group, m_me, accountId))
        list.append(
            QVariantMap { { u"key"_s, entry.key }, { u"label"_s, entry.label }, { u"danger"_s, entry.danger } });
    return list;
}

QString GroupInfoController::memberLabel(const QString& accountId) const
{
    return m_state ? m_state->peers().groupSenderLabel(accountId) : QString();
}

// Like the other actions, starts its coroutine and returns at once. The task is not awaited, so
// the outcome reaches the user only through notices and later state changes.
void GroupInfoController::memberAction(QQuickItem* page, const QString& accountId, const QString& key)
{
    runMember(page, accountId, key);
}

// Besides returning the list, shows a notice when nobody can be added, so the caller can simply
// skip its picker on an empty result. With no group to add to, the list is empty and no notice
// appears.
QVariantList GroupInfoController::addCandidates(QQuickItem* page) const
{
    QVariantList list;
    const std::optional<Conversation> conversation = shown();
    if (!conversation)
        return list;
    for (const Conversation& contact : m_state->groups().groupAddEligibleContacts(*conversation)) {
        // Members are added by account id, so a contact without one cannot be offered.
        const std::optional<QString>& account = contact.contact().accountId();
        if (!account)
            continue;
        list.append(
            QVariantMap { { u"accountId"_s, *account }, { u"display"_s, m_state->contacts().contactDisplay(contact) },
                { u"initials"_s, contact.contact().initials() },
                { u"avatarPath"_s, m_state->chats().peerAvatarPathFor(account).value_or(QString()) } });
    }
    if (list.isEmpty())
        showNotice(page, u"Everyone you can add is already a member"_s, u"info"_s);
    return list;
}

void GroupInfoController::addPicked(QQuickItem* page, const QStringList& accountIds)
{
    // Closing the picker with nothing selected must not reach the state or cause a notice.
    if (!accountIds.isEmpty())
        runAdd(page, accountIds);
}

void GroupInfoController::rename(QQuickItem* page)
{
    runRename(page);
}

void GroupInfoController::describe(QQuickItem* page)
{
    runDescribe(page);
}

void GroupInfoController::pickPhoto(QQuickItem* page)
{
    runPhoto(page);
}

void GroupInfoController::setPollRule(QQuickItem* page, bool on)
{
    runPollRule(page, on);
}

void GroupInfoController::end(QQuickItem* page)
{
    runEnd(page);
}

void GroupInfoController::leave(QQuickItem* page)
{
    runLeave(page);
}

void GroupInfoController::attune(QQuickItem* page)
{
    // The conversation is handed over by value and the state as a guarded pointer, so the flow no
    // longer depends on this controller.
    if (const std::optional<Conversation> conversation = shown())
        pickEchoForGroup(page, m_state, *conversation);
}

// Runs the entry whose key groupMemberEntries() gave out. The three changes to membership share
// one failure path at the end; reporting only opens a page.
QCoro::Task<> GroupInfoController::runMember(QPointer<QQuickItem> page, QString accountId, QString key)
{
    // A local copy of the guarded pointer: after a wait it can still be tested, while m_state may
    // have gone with the controller.
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation || !page)
        co_return;
    if (key == u"report") {
        HomeRoutes::instance()->pushPage(
            page, u"ReportSheet"_s, { { u"contactId"_s, conversation->contact().id() }, { u"member"_s, accountId } });
        co_return;
    }
    bool done = false;
    if (key == u"promote") {
        auto promoting = state->groups().groupPromote(*conversation, accountId);
        done = co_await std::move(promoting);
    } else if (key == u"demote") {
        auto demoting = state->groups().groupDemote(*conversation, accountId);
        done = co_await std::move(demoting);
    } else if (key == u"remove") {
        auto removing = state->groups().groupRemoveMember(*conversation, accountId);
        done = co_await std::move(removing);
    } else {
        // An unknown key leaves here, so it is not mistaken for a refused operation.
        co_return;
    }
    // Success shows no notice. No fallback is given either, so a failure for which the state set
    // no sentence stays silent.
    if (!done && state && page)
        showGroupRefusal(page, *state);
}

QCoro::Task<> GroupInfoController::runAdd(QPointer<QQuickItem> page, QStringList accountIds)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation)
        co_return;
    // The count is taken from the ids asked for, and the wording depends on it: "Added 1 member"
    // for one, "Added 3 members" for three.
    const qsizetype count = accountIds.size();
    auto adding = state->groups().groupAddMembers(*conversation, accountIds);
    const bool added = co_await std::move(adding);
    // The members are added even if the page has closed by now; only the notice is lost.
    if (!page || !state)
        co_return;
    if (added) {
        showNotice(page, count == 1 ? u"Added 1 member"_s : u"Added "_s + QString::number(count) + u" members"_s,
            u"success"_s);
        co_return;
    }
    showGroupRefusal(page, *state, u"Could not add members"_s);
}

QCoro::Task<> GroupInfoController::runRename(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation || !page)
        co_return;
    const Group& group = *conversation->group();
    // The prompt starts with the current name. An Echo is a group whose echo() is set, and the
    // reserved-name check is told which of the two kinds of name it is judging.
    auto asking = velkaniPrompt(page,
        { .title = u"Rename group"_s,
            .icon = u"edit"_s,
            .hint = u"Group name"_s,
            .initial = group.name(),
            .validate = reservedNameCheck(group.echo() ? u"Echo title"_s : u"group name"_s) });
    const std::optional<QString> answer = co_await std::move(asking);
    // A cancelled prompt and a name of nothing but spaces both become an empty string here, so
    // both end without a rename.
    const QString name = answer.value_or(QString()).trimmed();
    if (name.isEmpty() || !state || !page)
        co_return;
    // Uses the conversation copied before the prompt, so the rename applies to the group the user
    // was asked about even if the page's contact id has changed since.
    auto renaming = state->groups().groupRename(*conversation, name);
    const bool renamed = co_await std::move(renaming);
    if (!page || !state)
        co_return;
    if (renamed)
        showNotice(page, u"Renamed to ::"_s + name, u"success"_s);
    else
        showGroupRefusal(page, *state, u"Could not rename"_s);
}

QCoro::Task<> GroupInfoController::runDescribe(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation || !page)
        co_return;
    // allowEmpty is what lets the user delete a description; the text is limited to 300 characters
    // and three lines.
    auto asking = velkaniPrompt(page,
        { .title = u"Group description"_s,
            .icon = u"notes"_s,
            .hint = u"What is this group about?"_s,
            .initial = conversation->group()->description(),
            .allowEmpty = true,
            .maxLength = 300,
            .maxLines = 3 });
    const std::optional<QString> text = co_await std::move(asking);
    // Only a missing answer is a cancel. Unlike in runRename(), an empty text passes and is stored
    // as the new description.
    if (!text || !state || !page)
        co_return;
    auto describing = state->groups().groupSetDescription(*conversation, *text);
    const bool described = co_await std::move(describing);
    if (!described && state && page)
        showGroupRefusal(page, *state);
}

QCoro::Task<> GroupInfoController::runPhoto(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation || !page)
        co_return;
    // Awaiting a task rethrows its exception here, so a failure in picking, cropping or storing
    // ends in the handler below instead of being lost with the unawaited task.
    try {
        auto picking = pickOnePhoto(page, state, &pickPhotoFromComputer, u"Group photo"_s);
        const std::optional<QByteArray> picked = co_await std::move(picking);
        // No picture means the user backed out, which ends the flow without a notice; the same
        // holds for the cropper below.
        if (!picked || !page)
            co_return;
        auto cropping = showAvatarCropper(page, *picked, { .title = u"Group photo"_s });
        const std::optional<QByteArray> cropped = co_await std::move(cropping);
        // The state is needed from here on, so it is tested together with the page before the
        // cropped picture is stored.
        if (!cropped || !page || !state)
            co_return;
        auto setting = state->groups().groupSetAvatar(*conversation, *cropped);
        const bool set = co_await std::move(setting);
        if (!page || !state)
            co_return;
        if (set)
            showNotice(page, u"Group photo updated"_s, u"success"_s);
        else
            showGroupRefusal(page, *state, u"Could not set the photo"_s);
    } catch (const std::exception& error) {
        // The error is logged whether or not the page still exists; showNotice() checks the page
        // itself.
        EventLog::instance().logError(u"group_photo"_s, error);
        showNotice(page, u"Could not open the photo picker"_s, u"error"_s);
    }
}

QCoro::Task<> GroupInfoController::runPollRule(QPointer<QQuickItem> page, bool on)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    // The page is not required here: nothing is asked, and it matters only for a refusal notice
    // afterwards.
    if (!state || !conversation)
        co_return;
    auto setting = state->groups().groupSetPollsAdminsOnly(*conversation, on);
    const bool set = co_await std::move(setting);
    // As with member actions, success is silent and a failure shows only what the state has to
    // say.
    if (!set && state && page)
        showGroupRefusal(page, *state);
}

QCoro::Task<> GroupInfoController::runEnd(QPointer<QQuickItem> page)
{
    QPointer<AppState> state = m_state;
    const std::optional<Conversation> conversation = shown();
    if (!state || !conversation || !page)
        co_return;
    auto asking = velkaniConfirm(page,
        { .title = u"End ::"_s + conversation->group()->name() + u'?',
            .body = u"The group becomes read-only history for every member. Nobody can send again."_s,
            .confirmLabel = u"End group"_s,
            .icon = u"cancel"_s,
            .danger = true });
    const bool yes = co_await std::move(asking);
    // The page is deliberately not tested: once confirmed, the group is ended even if the page has
    // closed, and nothing is shown over the page afterwards.
    if (!yes || !state)
        co_return;
    auto ending = state->groups().groupDissolve(*conversation);
    const bool ended = co_await std::move(ending);
    Q_UNUSED(ended);
}

// The question, the leave and its notice all belong to confirmLeaveGroup(); this adds only the
// closing of the page.
QCoro::Task<> GroupInfoController::runLeave(QPointer<QQuickItem> page)
{
    const std::optional<Conversation> conversation = shown();
    if (!conversation || !page)
        co_return;
    // The navigator is taken first: the notice and the pop outlive the page.
    QPointer<QQuickItem> navigator = rootNavigatorOf(page);
    auto leaving = confirmLeaveGroup(page, m_state, *conversation);
    const bool left = co_await std::move(leaving);
    // A declined or failed leave keeps the page open. Testing the page as well prevents a pop on
    // behalf of a page that has already closed.
    if (left && page && navigator)
        popRootPage(navigator);
}

} // namespace velkani
