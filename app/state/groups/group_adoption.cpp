/*
 * Applies group metadata received with messages to the local chats. One version at a time is
 * parsed into an Incoming and sent down one of four paths: own leave, removal, creation or update.
 * Each path waits for m_metadata to verify the version, then looks the chat up again before
 * writing, because chats and epochs can change during the wait. The group in memory changes first,
 * the store follows, then notices and handles, and the notify call comes last. m_avatars holds the
 * photo references, shared with the admin side through avatars() and restoreAvatars().
 */
#include "app/state/groups/group_adoption.h"

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/models/json_read.h"
#include "app/state/common/state_saves.h"
#include "app/state/groups/group_log.h"
#include "app/state/groups/group_sender_label.h"
#include "app/state/groups/outside_ids.h"
#include "app/util/clock.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// An absent value and one that is not an array both give an empty list, so callers cannot tell
// them apart; apply therefore tests pins for an array itself.
QStringList textsOf(const Json* list)
{
    QStringList texts;
    if (list && list->is_array()) {
        for (const Json& item : *list)
            texts.append(jsonread::textForm(&item));
    }
    return texts;
}

// Drops order and repeats so that mayChange compares by content: [A, B, A] and [B, A] give equal
// sets.
QSet<QString> setOf(const QStringList& items)
{
    return QSet<QString>(items.begin(), items.end());
}

// A photo reference names a valid blob id and a key text.
bool isAvatarRef(const Json* av)
{
    if (!av || !av->is_object() || !jsonread::text(jsonread::member(*av, "key")))
        return false;
    // The id is checked before the reference is recorded or downloaded. On false, create and apply
    // carry on without touching the photo.
    const std::optional<QString> blob = jsonread::text(jsonread::member(*av, "blobId"));
    return blob && isValidBlobId(*blob);
}

QString quoted(const QString& name)
{
    return u"\u201C"_s + name + u"\u201D"_s;
}

} // namespace

// The metadata and echo objects are held by reference, so both must outlive this object.
GroupAdoption::GroupAdoption(GroupAdoptionSources sources, GroupMetadata& metadata, GroupEchoLinks& echo)
    : m_sources(std::move(sources)), m_metadata(metadata), m_echo(echo)
{
}

// Reads the fields that every path needs. Missing texts become empty strings and missing lists
// become empty lists, which the paths take as "not stated" rather than as an order to clear
// something.
GroupAdoption::Incoming GroupAdoption::read(
    QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig)
{
    Incoming in { std::move(from), std::move(gid), epoch, std::move(meta), std::move(sig) };
    in.op = jsonread::text(jsonread::member(in.meta, "op")).value_or(QString());
    in.actor = jsonread::text(jsonread::member(in.meta, "by")).value_or(QString());
    in.name = jsonread::text(jsonread::member(in.meta, "name")).value_or(QString()).trimmed();
    // A reserved name is dropped but the rest of the version still counts: create falls back to
    // "Group" and apply keeps the current name.
    if (!in.name.isEmpty() && OfficialAccount::isReservedName(in.name)) {
        logState(u"security", u"reserved_group_name_refused", Json { { "op", in.op } });
        in.name.clear();
    }
    in.members = textsOf(jsonread::member(in.meta, "members"));
    in.admins = textsOf(jsonread::member(in.meta, "admins"));
    return in;
}

QCoro::Task<> GroupAdoption::adopt(QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig)
{
    // The id is checked before gid is moved into the Incoming below.
    QList<Conversation>* conversations = m_sources.conversations();
    if (!conversations || !m_sources.store() || !isValidGroupId(gid))
        co_return;
    Incoming in = read(std::move(from), std::move(gid), epoch, std::move(meta), std::move(sig));
    const std::optional<QString> me = m_sources.ownAccountId();
    try {
        // A member list without the own account means the user is out, whether or not the group is
        // known here, so such a version can never create a chat. An empty list says nothing about
        // membership and goes on to create or update, as does any list while the own id is
        // unknown.
        if (me && !in.members.isEmpty() && !in.members.contains(*me)) {
            if (in.op == u"leave" && in.actor == *me)
                co_await followOwnLeave(std::move(in));
            else
                co_await followRemoval(std::move(in));
        } else if (!GroupMetadata::groupConvo(*conversations, in.gid)) {
            co_await create(std::move(in));
        } else {
            co_await update(std::move(in));
        }
    } catch (const std::exception& error) {
        logState(u"error", u"group_adopt_fail", Json { { "err", error.what() } });
    }
}

// The pointer leads into the live conversation list. Fetch it again after every co_await instead
// of keeping it, since the list may have changed by then.
Conversation* GroupAdoption::chatOf(const QString& gid) const
{
    QList<Conversation>* conversations = m_sources.conversations();
    return conversations ? GroupMetadata::groupConvo(*conversations, gid) : nullptr;
}

// Returns a copy, so a caller can still compare with the old state after the chat itself has
// changed.
std::optional<Group> GroupAdoption::localGroup(const QString& gid) const
{
    Conversation* conversation = chatOf(gid);
    return conversation ? conversation->group() : std::nullopt;
}

// Serves both ways out of a group. Only members, admins and epoch are taken; name, description,
// pins and photo stay as the user last saw them. The callers pass a copy of their Incoming because
// they still need it afterwards.
QCoro::Task<bool> GroupAdoption::takeMembership(Incoming in)
{
    if (!co_await m_metadata.verify(in.from, in.gid, in.epoch, in.meta, in.sig))
        co_return false;
    // The checks are made again: the state may have changed while the key was fetched.
    Conversation* conversation = chatOf(in.gid);
    MessageStore* store = m_sources.store();
    if (!conversation || !conversation->group() || !store || conversation->group()->epoch() >= in.epoch)
        co_return false;
    Group& group = *conversation->group();
    group.setMembers(in.members);
    if (!in.admins.isEmpty())
        group.setAdmins(in.admins);
    group.setEpoch(in.epoch);
    // The store gets a copy, as the reference points into the conversation list, which may change
    // while the write is pending.
    const Group stored = group;
    co_await store->upsertGroup(stored);
    co_return true;
}

QCoro::Task<> GroupAdoption::followOwnLeave(Incoming in)
{
    const std::optional<Group> before = localGroup(in.gid);
    // The version must come from the own account, so another sender cannot make this chat say that
    // the user left. The epoch must also be newer: with 4 stored, 4 is ignored and 5 goes on.
    if (in.from != m_sources.ownAccountId() || !before || before->epoch() >= in.epoch)
        co_return;
    if (!co_await takeMembership(in))
        co_return;
    const QStringList left { u"You left the group"_s };
    co_await addNotices(in.gid, left);
    co_await learnHandles(in.meta, before->isAdmin(in.actor));
    logGroup(u"adopt_update", Json { { "e", in.epoch }, { "op", "leave_self" } });
    m_sources.notify();
}

QCoro::Task<> GroupAdoption::followRemoval(Incoming in)
{
    const std::optional<QString> me = m_sources.ownAccountId();
    const std::optional<Group> before = localGroup(in.gid);
    // Being a member locally is required, so a later version that also omits the user adds no
    // second notice. The actor is judged by the locally stored admins, not by the list the version
    // brings.
    if (!before || !before->isMember(*me) || before->epoch() >= in.epoch || !before->isAdmin(in.actor))
        co_return;
    if (!co_await takeMembership(in))
        co_return;
    const QString notice
        = in.op == u"remove" ? label(in.actor) + u" removed you"_s : u"You are no longer a member of this group."_s;
    co_await m_metadata.remember(in.gid, in.epoch, in.meta, in.sig);
    const QStringList removed { notice };
    co_await addNotices(in.gid, removed);
    co_await learnHandles(in.meta, true);
    logGroup(u"adopt_update", Json { { "e", in.epoch }, { "op", "removed_me" } });
    m_sources.notify();
}

QCoro::Task<> GroupAdoption::create(Incoming in)
{
    if (!co_await m_metadata.verify(in.from, in.gid, in.epoch, in.meta, in.sig))
        co_return;
    // There is no local admin list to judge a new group by, so the version must at least agree
    // with itself: an actor X with admins {A} is refused. When either value is missing the check
    // is passed over.
    if (!in.actor.isEmpty() && !in.admins.isEmpty() && !in.admins.contains(in.actor)) {
        logGroup(u"adopt_reject", Json { { "why", "actor_not_admin" }, { "op", in.op } });
        co_return;
    }
    QList<Conversation>* conversations = m_sources.conversations();
    MessageStore* store = m_sources.store();
    // Another version may have created the chat during the verification; without this second look
    // the group would appear twice.
    if (!conversations || !store || GroupMetadata::groupConvo(*conversations, in.gid))
        co_return;
    const std::optional<QString> me = m_sources.ownAccountId();
    QStringList members = in.members;
    // A version without members still gives a usable group, made of the user, when known, and the
    // sender.
    if (members.isEmpty()) {
        if (me)
            members.append(*me);
        members.append(in.from);
    }
    const Json& meta = in.meta;
    std::optional<EchoMeta> echo = EchoMeta::fromJson(meta.value("echo", Json()));
    if (echo) {
        // The local link is the one the user attuned with, never the sender's.
        std::optional<QString> via;
        // The pending link is used once and then erased. If there is none, via stays empty
        // whatever the version says.
        if (const auto pending = m_echo.pendingAttune.find(in.gid); pending != m_echo.pendingAttune.end()) {
            via = pending->second;
            m_echo.pendingAttune.erase(pending);
        }
        echo = EchoMeta(echo->handle(), echo->key(), echo->topics(), via);
    }
    // Missing values fall back to the sender: it becomes the one admin when no admins are listed,
    // and the creator when no actor is named.
    const Group group(in.gid, in.name.isEmpty() ? u"Group"_s : in.name, members,
        in.admins.isEmpty() ? QStringList { in.from } : in.admins, in.epoch, in.actor.isEmpty() ? in.from : in.actor,
        jsonread::text(jsonread::member(meta, "desc")).value_or(QString()).trimmed(), std::nullopt,
        jsonread::isTrue(jsonread::member(meta, "ended")), textsOf(jsonread::member(meta, "pins")),
        jsonread::number(jsonread::member(meta, "flags")).value_or(0), echo);
    if (echo)
        m_echo.cacheTag(group);
    const qint64 now = Clock::instance().nowMs();
    const Contact contact = GroupMetadata::groupContact(group);
    // The chat enters the list before the first store write, so a version arriving during those
    // writes finds it and takes the update path.
    conversations->prepend(Conversation(contact, {}, 0, true, group, now));
    const QString n = QString::number(group.members().size());
    QString notice;
    if (echo)
        notice = u"You are attuned to :::"_s + echo->handle() + u" \u00B7 "_s + quoted(group.name())
            + u". Sealed to its members \u2014 nobody outside can read it."_s;
    else if (in.op == u"add")
        notice = label(in.actor) + u" added you to "_s + quoted(group.name()) + u" \u00B7 "_s + n
            + u" members. End-to-end encrypted, quantum-safe."_s;
    else
        notice = u"You were added to "_s + quoted(group.name()) + u" \u00B7 "_s + n
            + u" members. End-to-end encrypted, quantum-safe."_s;
    const Json* av = jsonread::member(meta, "av");
    const std::optional<Json> avatar = isAvatarRef(av) ? std::optional<Json>(*av) : std::nullopt;
    co_await store->upsertGroup(group);
    co_await store->upsertContact(contact, now, 0);
    const QStringList added { notice };
    co_await addNotices(in.gid, added);
    if (avatar)
        co_await rememberAvatar(group.id(), *avatar);
    co_await m_metadata.remember(in.gid, in.epoch, in.meta, in.sig);
    // Handles are learned only if the creator is among the admins. With actor X, sender S and no
    // admins listed, the admins are {S} and the creator is X, so nothing is learned.
    co_await learnHandles(in.meta, group.isAdmin(group.createdBy()));
    logGroup(u"adopt_create", Json { { "n", group.members().size() }, { "op", in.op } });
    m_sources.notify();
}

QCoro::Task<> GroupAdoption::update(Incoming in)
{
    const std::optional<Group> local = localGroup(in.gid);
    // Old and repeated versions stop here, before the cost of a verification. An empty member list
    // is refused too, since apply would otherwise empty the group.
    if (!local || in.epoch <= local->epoch() || in.members.isEmpty())
        co_return;
    if (!co_await m_metadata.verify(in.from, in.gid, in.epoch, in.meta, in.sig))
        co_return;
    Conversation* conversation = chatOf(in.gid);
    MessageStore* store = m_sources.store();
    // The epoch is compared again because a newer version may have been applied during the
    // verification; going on would roll the group back.
    if (!conversation || !conversation->group() || !store || in.epoch <= conversation->group()->epoch())
        co_return;
    // The state before the change decides three things: whether the actor may make it, which
    // notices it leaves, and whether its handles are learned. A version therefore cannot gain
    // rights from an admin list it brings itself.
    const Group before = *conversation->group();
    if (!mayChange(before, in)) {
        logGroup(u"adopt_reject", Json { { "why", "unauthorized" }, { "op", in.op } });
        co_return;
    }
    // The changes are made on a copy and put into the chat in one assignment, with no wait in
    // between, so a half-applied group is never seen.
    Group after = before;
    const std::optional<Json> avatar = apply(after, in);
    *conversation->group() = after;
    conversation->setContact(GroupMetadata::groupContact(after));
    co_await store->upsertGroup(after);
    co_await m_metadata.remember(in.gid, in.epoch, in.meta, in.sig);
    co_await store->renameContact(after.convId(), after.name());
    const QStringList changes = notices(before, after, in);
    co_await addNotices(in.gid, changes);
    if (avatar)
        co_await rememberAvatar(after.id(), *avatar);
    co_await learnHandles(in.meta, before.isAdmin(in.actor));
    logGroup(u"adopt_update", Json { { "e", in.epoch }, { "n", after.members().size() }, { "op", in.op } });
    m_sources.notify();
}

bool GroupAdoption::mayChange(const Group& local, const Incoming& in) const
{
    // At epoch 0 the group came from a first message: only its sender, the
    // one admin it lists, may change it; naming oneself admin is not enough.
    if (local.isAdmin(in.actor))
        return true;
    // An actor who is not an admin can pass only by leaving, and at epoch 0 not even then.
    if (local.epoch() == 0 || in.op != u"leave" || !local.isMember(in.actor))
        return false;
    const QSet<QString> members = setOf(in.members);
    // With local members {A, B, C} and B leaving, only {A, C} passes. {A} or {A, C, D} is refused,
    // so a leave cannot drop or add anyone else.
    if (members != setOf(local.members()) - QSet<QString> { in.actor })
        return false;
    const QSet<QString> admins = setOf(in.admins);
    const QSet<QString> otherAdmins = setOf(local.admins()) - QSet<QString> { in.actor };
    // While admins remain, the leaver must list exactly those; an empty list is refused as well.
    if (!otherAdmins.isEmpty())
        return admins == otherAdmins;
    // With no local admins, the version may name none or one remaining member. If B leaves {A, B,
    // C}, then {} and {A} pass, while {B} and {A, C} do not.
    return admins.isEmpty() || (admins.size() == 1 && members.contains(*admins.begin()));
}

// Fields the version leaves out mostly keep their local value; the exceptions hang on the
// operation. The group passed in is the caller's copy, and nothing is stored here.
std::optional<Json> GroupAdoption::apply(Group& group, const Incoming& in) const
{
    const Json& meta = in.meta;
    if (!in.name.isEmpty())
        group.setName(in.name);
    group.setMembers(in.members);
    if (!in.admins.isEmpty())
        group.setAdmins(in.admins);
    group.setEpoch(in.epoch);
    // A description that is present but empty clears the old one; an absent one keeps it.
    if (const auto desc = jsonread::text(jsonread::member(meta, "desc")))
        group.setDescription(desc->trimmed());
    // Ending is one way: no version can set a group back to not ended.
    if (jsonread::isTrue(jsonread::member(meta, "ended")))
        group.setEnded(true);
    // An unpin version without a pin list means that no pins are left. Under any other operation a
    // missing list keeps the pins.
    if (const Json* pins = jsonread::member(meta, "pins"); pins && pins->is_array())
        group.setPins(textsOf(pins));
    else if (in.op == u"unpin")
        group.setPins({});
    // Missing flags work the same way: they mean 0 for a polls version and no change for the rest.
    if (const auto flags = jsonread::number(jsonread::member(meta, "flags")))
        group.setFlags(*flags);
    else if (in.op == u"polls")
        group.setFlags(0);
    if (const auto echo = EchoMeta::fromJson(meta.value("echo", Json()));
        echo && !OfficialAccount::isReservedName(echo->handle())) {
        // The link stays the local one, as in create; only handle, key and topics come from the
        // version.
        const std::optional<QString> via = group.echo() ? group.echo()->via() : std::nullopt;
        group.setEcho(EchoMeta(echo->handle(), echo->key(), echo->topics(), via));
    }
    const Json* av = jsonread::member(meta, "av");
    if (!isAvatarRef(av))
        return std::nullopt;
    // A version that names the blob already recorded returns nothing, so an unrelated change such
    // as a rename does not download the photo again.
    const auto known = m_avatars.find(group.id());
    if (known != m_avatars.end() && known->second.value("blobId", Json()) == av->value("blobId", Json()))
        return std::nullopt;
    return *av;
}

QCoro::Task<> GroupAdoption::rememberAvatar(QString gid, Json avatar)
{
    // Recorded before the fetch starts, because fetchAvatar drops a photo whose blob id is no
    // longer the one in this map. The references of all groups are then saved as one JSON object
    // keyed by group id.
    m_avatars[gid] = avatar;
    Json all = Json::object();
    for (const auto& [id, ref] : m_avatars)
        all[id.toStdString()] = ref;
    co_await saveQuietly(m_sources.settings->saveGroupAvatars(qstr(all.dump())));
    // QCoro keeps a started coroutine alive when its handle is dropped.
    auto fetching = fetchAvatar(std::move(gid), std::move(avatar));
    Q_UNUSED(fetching);
}

// Takes meta by reference, so the caller must await this task while its Incoming is alive.
QCoro::Task<> GroupAdoption::learnHandles(const Json& meta, bool byLocalAdmin)
{
    const Json* handles = jsonread::member(meta, "hs");
    if (!byLocalAdmin || !handles || !handles->is_object())
        co_return;
    const std::optional<QString> me = m_sources.ownAccountId();
    // Copied first: learning changes the map read here.
    std::vector<std::pair<QString, QString>> fresh;
    for (auto it = handles->begin(); it != handles->end(); ++it) {
        const QString account = qstr(it.key());
        const auto handle = jsonread::text(&it.value());
        // Skips the own account and accounts with a known handle. While the own id is unknown, the
        // comparison with the empty optional is true and excludes nobody.
        if (handle && account != me && !m_sources.handles().contains(account))
            fresh.emplace_back(account, *handle);
    }
    for (auto& [account, handle] : fresh)
        co_await m_sources.learnHandle(account, handle);
}

QCoro::Task<> GroupAdoption::addNotices(QString gid, QStringList texts)
{
    // Every insert is started before the first wait, while the conversation reference still holds,
    // and this also puts the lines in the chat in order. Only the storing is awaited below. If the
    // chat is gone, nothing is written.
    std::vector<QCoro::Task<bool>> writes;
    if (Conversation* conversation = chatOf(gid)) {
        for (const QString& text : texts)
            writes.push_back(m_sources.insertSystemNotice(*conversation, text));
    }
    for (auto& write : writes)
        co_await std::move(write);
}

QString GroupAdoption::label(const QString& account) const
{
    // An empty list to refer to while the chats are not loaded; with it both branches below are
    // references and the chat list is not copied.
    static const QList<Conversation> none;
    const QList<Conversation>* conversations = m_sources.conversations();
    return groupSenderLabel(
        account, m_sources.ownAccountId(), m_sources.handles(), conversations ? *conversations : none);
}

} // namespace velkani
