/*
 * Checks a request for a new group, then puts the group at the top of the chat list before its
 * database writes have finished. Member ids are cleaned ahead of the checks, which therefore count
 * the other members without the creator. The screens are told and the metadata is sent before the
 * writes are awaited. A caller can get no conversation with an empty error, as when the chats are
 * not loaded yet.
 */
#include "app/state/groups/group_creation.h"

#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/group_change_sources.h"
#include "app/state/groups/group_metadata.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Owns the write in its own frame and turns a std::exception into a log line, so whoever awaits
// the result carries on after a failed write.
QCoro::Task<> logFailure(QCoro::Task<> write, QString what)
{
    try {
        co_await std::move(write);
    } catch (const std::exception& error) {
        EventLog::instance().logError(what, error);
    }
}

} // namespace

GroupCreation::GroupCreation(const GroupChangeSources& sources) : m_sources(sources)
{
}

QString GroupCreation::newGroupId()
{
    // 16 bytes make 24 base64 characters, the last two of them padding, so an id is 22 characters
    // long.
    constexpr std::size_t kIdBytes = 16;
    return QString::fromLatin1(
        randomBytes(kIdBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// With "b" present, the ids " a ", "a", "" and "b" give just "a": the comparison is exact, after
// trimming.
QStringList GroupCreation::newMembers(const QStringList& ids, const QStringList& present)
{
    QStringList out;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !present.contains(trimmed) && !out.contains(trimmed))
            out.append(trimmed);
    }
    return out;
}

QString GroupCreation::limitRefusal()
{
    return u"A group can have up to "_s + QString::number(kMaxMembers) + u" members (including you)."_s;
}

QList<Conversation> GroupCreation::eligibleContacts() const
{
    QList<Conversation> out;
    const QList<Conversation>* all = m_sources.conversations();
    if (!all)
        return out;
    for (const Conversation& conversation : *all) {
        const Contact& contact = conversation.contact();
        const std::optional<QString>& account = contact.accountId();
        if (account && !account->isEmpty() && !contact.demo() && !contact.isGroup()
            && !OfficialAccount::isOfficial(*account) && !m_sources.isBlocked(account))
            out.append(conversation);
    }
    return out;
}

std::optional<QString> GroupCreation::refusal(const QString& name, const QStringList& members) const
{
    const std::optional<QString> me = m_sources.ownAccountId();
    if (!me || me->isEmpty())
        return u"Connect to the relay before creating a group."_s;
    if (name.isEmpty())
        return u"Give the group a name."_s;
    if (OfficialAccount::isReservedName(name))
        return OfficialAccount::reservedMessage(u"group name"_s);
    if (members.isEmpty())
        return u"Pick at least one contact to add."_s;
    // The creator is not in this list, hence the added one: 63 others make 64 and pass, 64 others
    // are refused.
    if (members.size() + 1 > kMaxMembers)
        return limitRefusal();
    return std::nullopt;
}

QCoro::Task<std::optional<Conversation>> GroupCreation::create(QString name, QStringList accountIds)
{
    m_error.clear();
    name = name.trimmed();
    const QString me = m_sources.ownAccountId().value_or(QString());
    const QStringList others = newMembers(accountIds, QStringList { me });
    if (const std::optional<QString> refused = refusal(name, others)) {
        m_error = *refused;
        co_return std::nullopt;
    }
    QList<Conversation>* conversations = m_sources.conversations();
    if (!conversations)
        co_return std::nullopt;

    // The creator is the first member and sole admin. Epoch 1 matters on the inbound road, where
    // senders outside the member list are dropped once the epoch is above 0.
    const Group group(newGroupId(), name, QStringList { me } + others, QStringList { me }, 1, me);
    const qint64 now = Clock::instance().nowMs();
    const Contact contact = GroupMetadata::groupContact(group);
    conversations->prepend(Conversation(contact, {}, 0, true, group, now));
    MessageStore& store = m_sources.messageStore();
    auto storingGroup = logFailure(store.upsertGroup(group), u"group_create_store"_s);
    auto storingContact = store.upsertContact(contact, now, 0);
    const QString n = QString::number(group.members().size());
    auto noting = m_sources.insertSystemNotice(conversations->front(),
        u"You created \u201C"_s + name + u"\u201D \u00B7 "_s + n + u" members. End-to-end encrypted, quantum-safe."_s);
    // Copied before the first wait, as the list may change while the writes run.
    const Conversation created = conversations->front();
    logState(u"group", u"created", Json { { "n", group.members().size() } });
    m_sources.notify();
    auto broadcasting = m_sources.broadcastMeta(group, u"create"_s, {});
    Q_UNUSED(broadcasting);

    // Watched before the first wait: this object may be destroyed during the writes, and then none
    // is returned.
    const LifeToken::Watch life = m_life.watch();
    co_await std::move(storingGroup);
    co_await std::move(storingContact);
    co_await std::move(noting);
    if (life.gone())
        co_return std::nullopt;
    co_return created;
}

} // namespace velkani
