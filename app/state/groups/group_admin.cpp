/*
 * Applies the user's changes to a group and passes them on. A change starts in guarded, which
 * clears the error and finds the state's own chat, then checks its own conditions, edits that
 * group in place and ends in finish. The edit must come first, because finish copies the group and
 * that copy is what gets stored and broadcast. Creation goes through GroupCreation instead and
 * takes over its error. A false result with an empty error is a silent refusal.
 */
#include "app/state/groups/group_admin.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/group_change_sources.h"
#include "app/state/groups/group_creation.h"
#include "app/state/groups/group_metadata.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The store reports its own failures in detail; this names the write.
QCoro::Task<> storeQuietly(QCoro::Task<> write)
{
    // Callers here drop the returned task, so a failed write has nobody to report to and is logged
    // at this point.
    try {
        co_await std::move(write);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"group_store"_s, error);
    }
}

} // namespace

GroupAdmin::GroupAdmin(const GroupChangeSources& sources, GroupCreation& creation, GroupAdoption& adoption)
    : m_sources(sources), m_creation(creation), m_adoption(adoption)
{
}

QCoro::Task<std::optional<Conversation>> GroupAdmin::create(QString name, QStringList accountIds)
{
    m_error.clear();
    // The admin may be destroyed while the creation is awaited. The watch tells whether the error
    // member can still be written; the result lives in the coroutine and can be returned either
    // way.
    const LifeToken::Watch life = m_life.watch();
    // A refusal completes at once, so the sentence is here before the caller looks.
    auto creating = m_creation.create(std::move(name), std::move(accountIds));
    std::optional<Conversation> created = co_await std::move(creating);
    if (!life.gone())
        m_error = m_creation.error();
    co_return created;
}

// Empty when no account is known, a case guarded turns away.
QString GroupAdmin::me() const
{
    return m_sources.ownAccountId().value_or(QString());
}

QString GroupAdmin::label(const QString& accountId) const
{
    return m_sources.senderLabel(accountId);
}

// Looks the group up by id, so edits reach the state's own group and not the caller's copy.
Conversation* GroupAdmin::chatOf(const Conversation& conversation) const
{
    QList<Conversation>* all = m_sources.conversations();
    if (!all || !conversation.group())
        return nullptr;
    Conversation* chat = GroupMetadata::groupConvo(*all, conversation.group()->id());
    return chat && chat->group() ? chat : nullptr;
}

// The chat must have a group, which chatOf ensures for the chats it returns.
bool GroupAdmin::isAdmin(const Conversation& chat) const
{
    return chat.group()->isAdmin(me());
}

// Returns false so that an operation can store its sentence and leave in one statement.
bool GroupAdmin::refuse(QString sentence)
{
    m_error = std::move(sentence);
    return false;
}

Conversation* GroupAdmin::guarded(const Conversation& conversation, WhenEnded ended, const QString& adminSentence)
{
    m_error.clear();
    Conversation* chat = chatOf(conversation);
    if (!chat || me().isEmpty())
        return nullptr;
    // Checked before the admin rights, so an ended group is refused silently even to a member who
    // is no admin.
    if (ended == WhenEnded::refused && chat->group()->ended())
        return nullptr;
    if (!adminSentence.isEmpty() && !isAdmin(*chat)) {
        m_error = adminSentence;
        return nullptr;
    }
    return chat;
}

// Expects the group to be edited already. Its true result means the change was applied here; the
// store write and the broadcast are only started.
bool GroupAdmin::finish(Conversation& chat, Change change)
{
    Group& group = *chat.group();
    group.setEpoch(group.epoch() + 1);
    // Copied after the epoch is raised, so storage, log and broadcast agree: a group at epoch 4 is
    // written, logged and sent as 5, whatever listeners do to the live group meanwhile.
    const Group changed = group;
    auto storing = storeQuietly(m_sources.messageStore().upsertGroup(changed));
    Q_UNUSED(storing);
    for (const QString& line : change.lines) {
        // The notice is placed now; its store write runs on by itself.
        auto noting = m_sources.insertSystemNotice(chat, line);
        Q_UNUSED(noting);
    }
    // The change's own fields join the epoch, so adding two members at epoch 5 logs e 5 and n 2.
    Json data { { "e", changed.epoch() } };
    data.update(change.data);
    logState(u"group", change.action, data);
    m_sources.notify();
    auto broadcasting = m_sources.broadcastMeta(changed, change.op, change.alsoTo);
    Q_UNUSED(broadcasting);
    return true;
}

bool GroupAdmin::rename(const Conversation& conversation, const QString& name)
{
    Conversation* chat = guarded(conversation, WhenEnded::allowed, u"Only an admin can rename the group."_s);
    if (!chat)
        return false;
    Group& group = *chat->group();
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return refuse(u"Give the group a name."_s);
    // An unchanged name stops here, so " Team " for a group called "Team" raises no epoch and
    // sends nothing.
    if (trimmed == group.name())
        return false;
    if (OfficialAccount::isReservedName(trimmed))
        return refuse(OfficialAccount::reservedMessage(group.echo() ? u"Echo title"_s : u"group name"_s));
    group.setName(trimmed);
    auto renaming = storeQuietly(m_sources.messageStore().renameContact(chat->contact().id(), trimmed));
    Q_UNUSED(renaming);
    // Rebuilt from the group after its name is set, so that the chat's contact follows the new
    // name.
    chat->setContact(GroupMetadata::groupContact(group));
    return finish(*chat,
        { .lines = { u"You renamed the group to \u201C"_s + trimmed + u"\u201D"_s },
            .action = u"rename"_s,
            .op = u"rename"_s });
}

bool GroupAdmin::leave(const Conversation& conversation)
{
    // The empty sentence skips the admin check, as an ordinary member may leave too, even from an
    // ended group.
    Conversation* chat = guarded(conversation, WhenEnded::allowed, QString());
    if (!chat || !chat->group()->isMember(me()))
        return false;
    // Read before leaving, while the chat reference is known to be good; finish notifies listeners
    // on the way.
    const bool echo = chat->group()->echo().has_value();
    const QString gid = chat->group()->id();
    leaveChat(*chat);
    if (echo)
        return true;
    // Echoes attuned through this group (a link kept on this device only).
    QStringList linked;
    // The ids are gathered first and the chats left afterwards, because leaving edits groups and
    // notifies listeners, which should not happen while the list is being walked. Each chat is
    // then looked up afresh by id.
    for (const Conversation& other : *m_sources.conversations()) {
        const std::optional<Group>& group = other.group();
        if (group && group->id() != gid && group->echo() && group->echo()->via() == gid && group->isMember(me()))
            linked.append(group->id());
    }
    QList<Conversation>& all = *m_sources.conversations();
    for (const QString& echoId : linked) {
        if (Conversation* other = GroupMetadata::groupConvo(all, echoId))
            leaveChat(*other);
    }
    return true;
}

bool GroupAdmin::leaveChat(Conversation& chat)
{
    Group& group = *chat.group();
    const QString own = me();
    QStringList members = group.members();
    members.removeAll(own);
    QStringList admins = group.admins();
    admins.removeAll(own);
    // A group with members left keeps an admin: if a leaves members [a, b, c] with admins [a], b
    // takes over. If nobody is left, both lists are empty.
    if (admins.isEmpty() && !members.isEmpty())
        admins = QStringList { members.front() };
    group.setMembers(members);
    group.setAdmins(admins);
    Change change { .action = u"leave"_s, .op = u"leave"_s };
    if (group.echo()) {
        change.lines = { u"You faded from :::"_s + group.echo()->handle() };
        change.data["echo"] = true;
    } else {
        change.lines = { u"You left the group"_s };
    }
    return finish(chat, std::move(change));
}

// Sets a flag and keeps the members, so the broadcast still has its receivers. Ending an ended
// group is refused silently.
bool GroupAdmin::dissolve(const Conversation& conversation)
{
    Conversation* chat = guarded(conversation, WhenEnded::refused, u"Only an admin can end the group."_s);
    if (!chat)
        return false;
    chat->group()->setEnded(true);
    return finish(*chat, { .lines = { u"You ended the group"_s }, .action = u"dissolve"_s, .op = u"dissolve"_s });
}

bool GroupAdmin::setPollsAdminsOnly(const Conversation& conversation, bool on)
{
    Conversation* chat = guarded(conversation, WhenEnded::refused, u"Only an admin can change who creates polls."_s);
    // Choosing the setting already in force changes nothing, so it must not raise the epoch or add
    // a line.
    if (!chat || chat->group()->pollsAdminsOnly() == on)
        return false;
    chat->group()->setPollsAdminsOnly(on);
    return finish(*chat,
        { .lines = { on ? u"You limited polls to admins"_s : u"You allowed every member to create polls"_s },
            .action = u"polls"_s,
            .data = Json { { "admins_only", on } },
            .op = u"polls"_s });
}

bool GroupAdmin::removeMember(const Conversation& conversation, const QString& accountId)
{
    Conversation* chat = guarded(conversation, WhenEnded::allowed, u"Only an admin can remove members."_s);
    if (!chat)
        return false;
    // Since the actor must be an admin and cannot be the one removed, at least one admin is left
    // after a removal.
    if (accountId == me())
        return refuse(u"Use \u201CLeave group\u201D to remove yourself."_s);
    Group& group = *chat->group();
    if (!group.isMember(accountId))
        return false;
    QStringList members = group.members();
    members.removeAll(accountId);
    QStringList admins = group.admins();
    admins.removeAll(accountId);
    group.setMembers(members);
    group.setAdmins(admins);
    // The removed member's devices learn of it too.
    return finish(*chat,
        { .lines = { u"You removed "_s + label(accountId) },
            .action = u"remove"_s,
            .op = u"remove"_s,
            .alsoTo = { accountId } });
}

// Admins may demote themselves as long as another remains. Demoting the first admin of an Echo
// also makes the next one the Conductor in its share key.
bool GroupAdmin::demote(const Conversation& conversation, const QString& accountId)
{
    Conversation* chat = guarded(conversation, WhenEnded::refused, u"Only an admin can change admins."_s);
    if (!chat)
        return false;
    Group& group = *chat->group();
    if (!group.isAdmin(accountId))
        return false;
    // The account is known to be an admin here, so a count of one means it is the last: with [a]
    // the demotion is refused, with [a, b] demoting a leaves [b].
    if (group.admins().size() == 1)
        return refuse(u"A group needs at least one admin."_s);
    QStringList admins = group.admins();
    admins.removeAll(accountId);
    group.setAdmins(admins);
    return finish(*chat,
        { .lines = { u"You removed "_s + label(accountId) + u" as admin"_s },
            .action = u"demote"_s,
            .op = u"demote"_s });
}

bool GroupAdmin::promote(const Conversation& conversation, const QString& accountId)
{
    Conversation* chat = guarded(conversation, WhenEnded::allowed, u"Only an admin can promote members."_s);
    if (!chat)
        return false;
    Group& group = *chat->group();
    if (!group.isMember(accountId) || group.isAdmin(accountId))
        return false;
    // Appended at the end, so the first admin, whom echoShareKey names as Conductor, stays the
    // same.
    group.setAdmins(group.admins() + QStringList { accountId });
    return finish(*chat,
        { .lines = { u"You made "_s + label(accountId) + u" an admin"_s },
            .action = u"promote"_s,
            .op = u"promote"_s });
}

bool GroupAdmin::addMembers(const Conversation& conversation, const QStringList& accountIds)
{
    Conversation* chat = guarded(conversation, WhenEnded::allowed, u"Only an admin can add members."_s);
    if (!chat)
        return false;
    Group& group = *chat->group();
    const QStringList added = GroupCreation::newMembers(accountIds, group.members());
    if (added.isEmpty())
        return refuse(u"Those contacts are already members."_s);
    // The batch is accepted or refused as a whole: 3 members and 2 new ones are checked as 5, and
    // nobody is added if that exceeds the limit.
    if (group.members().size() + added.size() > GroupCreation::kMaxMembers)
        return refuse(GroupCreation::limitRefusal());
    group.setMembers(group.members() + added);
    // The batch is one change with one epoch and one broadcast, though the chat gets a line for
    // each new member.
    Change change { .action = u"add"_s, .data = Json { { "n", added.size() } }, .op = u"add"_s };
    for (const QString& id : added)
        change.lines.append(u"You added "_s + label(id));
    return finish(*chat, std::move(change));
}

bool GroupAdmin::setDescription(const Conversation& conversation, const QString& text)
{
    Conversation* chat = guarded(conversation, WhenEnded::refused, u"Only an admin can edit the description."_s);
    if (!chat)
        return false;
    // Blank text trims to an empty description, which removes the present one.
    const QString trimmed = text.trimmed();
    if (trimmed == chat->group()->description())
        return false;
    chat->group()->setDescription(trimmed);
    return finish(*chat,
        { .lines
            = { trimmed.isEmpty() ? u"You removed the group description"_s : u"You updated the group description"_s },
            .action = u"desc"_s,
            .op = u"desc"_s });
}

bool GroupAdmin::pin(const Conversation& conversation, const Message& message, bool on)
{
    // The admin sentence is left out here so that a message without a wire id is refused silently
    // first; the rights are checked right after.
    Conversation* chat = guarded(conversation, WhenEnded::refused, QString());
    if (!chat || !message.wireId() || message.wireId()->isEmpty())
        return false;
    if (!isAdmin(*chat))
        return refuse(u"Only an admin can pin messages."_s);
    Group& group = *chat->group();
    const QString& wire = *message.wireId();
    QStringList pins = group.pins();
    // Equal means nothing to do: pinning what is pinned already, or unpinning what is not.
    if (pins.contains(wire) == on)
        return false;
    if (on) {
        pins.append(wire);
        // New pins go to the end, so the oldest is at the front: an eleventh pin drops the first
        // and leaves ten.
        while (pins.size() > kMaxPins)
            pins.removeFirst();
    } else {
        pins.removeAll(wire);
    }
    group.setPins(pins);
    const QString op = on ? u"pin"_s : u"unpin"_s;
    return finish(
        *chat, { .lines = { on ? u"You pinned a message"_s : u"You unpinned a message"_s }, .action = op, .op = op });
}

QList<Conversation> GroupAdmin::addEligibleContacts(const Conversation& conversation) const
{
    QList<Conversation> eligible = m_creation.eligibleContacts();
    const Conversation* chat = chatOf(conversation);
    // Falls back to the caller's copy of the group when the state holds no chat for it.
    const std::optional<Group>& group = chat ? chat->group() : conversation.group();
    // Reads the account id without a check, so it relies on eligible contacts having one.
    if (group)
        eligible.removeIf([&](const Conversation& contact) { return group->isMember(*contact.contact().accountId()); });
    return eligible;
}

} // namespace velkani
