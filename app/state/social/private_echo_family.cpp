/*
 * Handles joining, running and fading from echoes, which are group conversations whose group
 * carries echo metadata. A join sends the key to the Conductor's account; there _onEchoAttune
 * checks it, adds the sender, raises the epoch and broadcasts the group. A cascade notice in
 * another group leads to the same request, marked with the group it came through. Key and topic
 * changes pass through conducted, which checks the role, and then changeEcho. The saved opt-out
 * set keeps cascades from bringing back an echo the user faded from, so it has to be loaded before
 * cascades are handled.
 */
#include "app/state/social/private_echo_family.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/models/echo_meta.h"
#include "app/models/json_read.h"
#include "app/social/echo/echo_topics.h"
#include "app/state/common/state_log.h"
#include "app/state/groups/echo_cascade.h"
#include "app/state/groups/group_echo_links.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/groups/groups_family.h"
#include "app/state/wire/message_payload.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A member that yields no text becomes an empty string and outer spaces are dropped, so callers
// need only test for emptiness.
QString ctlText(const Json& ctl, const char* key)
{
    return jsonread::text(jsonread::member(ctl, key)).value_or(QString()).trimmed();
}

} // namespace

PrivateEchoFamily::PrivateEchoFamily(PrivateEchoHooks hooks) : m_hooks(std::move(hooks))
{
}

// Points into the live list, so writes through it change the state. The pointer may go stale when
// the list changes; look it up again after an await.
Conversation* PrivateEchoFamily::conversation(const QString& id) const
{
    QList<Conversation>* all = m_hooks.conversations();
    if (!all)
        return nullptr;
    for (Conversation& chat : *all)
        if (chat.contact().id() == id)
            return &chat;
    return nullptr;
}

// A non-null answer has both a group and echo metadata, so callers may use group() and echo()
// without testing them.
Conversation* PrivateEchoFamily::echoConversation(const QString& groupId) const
{
    QList<Conversation>* all = m_hooks.conversations();
    Conversation* chat = all ? GroupMetadata::groupConvo(*all, groupId) : nullptr;
    return chat && chat->group() && chat->group()->echo() ? chat : nullptr;
}

bool PrivateEchoFamily::echoConsented() const
{
    return m_hooks.consented();
}

QCoro::Task<> PrivateEchoFamily::loadOptOut()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = m_hooks.settings->readEchoOptOut();
    const std::optional<QString> stored = co_await std::move(reading);
    if (life.gone())
        co_return;
    const Json list = parseJson(stored.value_or(QString()));
    // Ids are added to the set, not put in its place, so a fade made while the read was under way
    // is kept. Anything but an array changes nothing, and entries that are not strings are
    // skipped.
    if (list.is_array())
        for (const Json& id : list)
            if (id.is_string())
                m_optOut.insert(id.get<QString>());
}

QCoro::Task<> PrivateEchoFamily::saveOptOut()
{
    // The full set is written each time, from a list finished before the await.
    Json list = Json::array();
    for (const QString& id : m_optOut)
        list.push_back(id);
    auto saving = m_hooks.settings->saveEchoOptOut(qstr(list.dump()));
    co_await std::move(saving);
}

std::optional<EchoKey> PrivateEchoFamily::echoKeyFor(const Conversation& conversation) const
{
    return conversation.group() ? echoShareKey(*conversation.group()) : std::nullopt;
}

// Nullopt means there is nothing to tell the user: the request was handed over, or the object went
// away meanwhile. It does not mean the user is a member yet, as that is up to the Conductor's
// device. Any other answer is a sentence to show.
QCoro::Task<std::optional<QString>> PrivateEchoFamily::attuneWithKey(EchoKey key, std::optional<QString> via)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.ownAccountId();
    if (!me || !m_hooks.channelUp())
        co_return tx(u"Connect to the relay first."_s);
    if (key.conductorId == *me)
        co_return tx(u"That is your own Echo's key."_s);
    // Holding the conversation is not enough to refuse; someone who is no longer in its member
    // list may ask again.
    if (const Conversation* held = echoConversation(key.groupId); held && held->group()->isMember(*me))
        co_return tx(u"You are already attuned to :::%1."_s).arg(key.handle);
    GroupEchoLinks& links = m_hooks.links();
    links.faded.remove(key.groupId);
    // Without `via` the user asked directly, which overrides an earlier fade: the opt-out is
    // lifted, and saved only if it was set. A cascade leaves the opt-out alone and notes the group
    // it came through.
    if (!via) {
        links.pendingAttune.erase(key.groupId);
        if (m_optOut.remove(key.groupId)) {
            auto saving = saveOptOut();
            co_await std::move(saving);
            if (life.gone())
                co_return std::nullopt;
        }
    } else {
        links.pendingAttune[key.groupId] = *via;
    }
    MessagePayload request;
    request.set("grp", Json { { "id", key.groupId }, { "e", 0 } });
    // The key is what the Conductor's device compares in _onEchoAttune; the handle below is added
    // only when the user has one.
    request.set("ctl", Json { { "op", "echo_attune" }, { "key", key.key } });
    if (const QString handle = m_hooks.ownHandle(); !handle.isEmpty())
        request.set("h", handle);
    auto sending = m_hooks.sealToAccount(key.conductorId, request.encode());
    const bool handed = co_await std::move(sending);
    if (life.gone())
        co_return std::nullopt;
    logState(u"echo"_s, u"attune_sent"_s, Json { { "ok", handed }, { "via", via.has_value() } });
    // When the hand-over fails, the changes to the links and the opt-out above stay, and trying
    // again simply repeats them.
    if (handed)
        co_return std::nullopt;
    co_return tx(u"Could not reach the Conductor right now — try again."_s);
}

QCoro::Task<> PrivateEchoFamily::_onEchoAttune(QString sender, QString conversationId, Json ctl)
{
    Conversation* chat = conversation(conversationId);
    const std::optional<QString> me = m_hooks.ownAccountId();
    // Only a device whose account is an admin of a running echo answers. Every other request is
    // dropped without a log line.
    if (!chat || !chat->group() || !chat->group()->echo() || !me || !chat->group()->isAdmin(*me)
        || chat->group()->ended())
        co_return;
    Group& group = *chat->group();
    const QString offered = jsonread::text(jsonread::member(ctl, "key")).value_or(QString());
    // An empty offer is refused on its own, so a request without a key can never match by both
    // sides being empty. After a rotation, requests with the old key end here.
    if (offered.isEmpty() || offered != group.echo()->key()) {
        logState(u"echo"_s, u"attune_reject"_s, Json { { "why", "key" } });
        co_return;
    }
    // A member who asks again changes neither the roster nor the epoch, but the group is still
    // broadcast below.
    if (group.isMember(sender)) {
        logState(u"echo"_s, u"attune_restate"_s);
    } else {
        // The limit is tested before adding: with kMaxMembers - 1 members one more fits, with
        // kMaxMembers the request is refused.
        if (group.members().size() >= kMaxMembers) {
            logState(u"echo"_s, u"attune_reject"_s, Json { { "why", "full" } });
            co_return;
        }
        QStringList members = group.members();
        members.append(sender);
        group.setMembers(members);
        // Each roster change takes the next epoch, say 4 to 5, and is stored before the broadcast
        // carries it out.
        group.setEpoch(group.epoch() + 1);
        m_hooks.storeGroup(group);
        m_hooks.insertSystemNotice(*chat, m_hooks.senderLabel(sender) + u" attuned"_s);
        logState(u"echo"_s, u"attuned"_s, Json { { "n", group.members().size() }, { "e", group.epoch() } });
        m_hooks.notify();
    }
    // The broadcast works on a copy held by this task, as the conversation may move or vanish in
    // the list during the await.
    const Group changed = *chat->group();
    auto broadcasting = m_hooks.broadcastMeta(changed, u"add"_s);
    co_await std::move(broadcasting);
}

QCoro::Task<> PrivateEchoFamily::_onEchoCascade(QString sender, QString groupConversationId, Json ctl)
{
    const QString gid = ctlText(ctl, "g");
    const QString conductor = ctlText(ctl, "c");
    const QString key = ctlText(ctl, "k");
    const QString handle = EchoMeta::normalizeHandle(ctlText(ctl, "hd")).value_or(QString());
    // A handle that does not normalize has become empty above, so it drops the notice just as a
    // missing id, conductor or key does. The "n" member is not required.
    if (gid.isEmpty() || conductor.isEmpty() || key.isEmpty() || handle.isEmpty())
        co_return;
    const QString intro = m_hooks.senderLabel(sender) + u" attuned this group to :::"_s + handle;
    // Finds the conversation anew on each call and still notifies when it is gone.
    const auto line = [&](const QString& rest) {
        if (Conversation* group = conversation(groupConversationId))
            m_hooks.insertSystemNotice(*group, intro + rest);
        m_hooks.notify();
    };
    // The order decides what the user sees: missing consent is reported first, then an earlier
    // fade, and an echo already joined ends silently. None of the three sends a request.
    if (!echoConsented()) {
        logState(u"echo"_s, u"cascade_noconsent"_s);
        line(
            u" — you have not agreed to Echoes yet, so nothing changed for you. Open the Echoes tab to read how it works."_s);
        co_return;
    }
    if (m_optOut.contains(gid)) {
        logState(u"echo"_s, u"cascade_optout"_s);
        line(u" — you had faded from it, so nothing changed for you."_s);
        co_return;
    }
    const std::optional<QString> me = m_hooks.ownAccountId();
    if (const Conversation* held = echoConversation(gid); held && me && held->group()->isMember(*me))
        co_return;
    line(u" · it is attuning on your device too. Open Echoes to fade from it any time."_s);
    // Looked up after the notice was inserted and listeners ran, so no older pointer is reused.
    // The conversation id stands in when there is no group to name.
    Conversation* group = conversation(groupConversationId);
    const QString via = group && group->group() ? group->group()->id() : groupConversationId;
    auto attuning = attuneWithKey(EchoKey { gid, conductor, key, handle, ctlText(ctl, "n") }, via);
    // The answer is dropped, so a refusal or a failed send adds no second line to the group.
    co_await std::move(attuning);
}

Conversation* PrivateEchoFamily::conducted(const Conversation& conversation, const QString& refusal)
{
    // Clears the last error first, so an old refusal does not outlive a new attempt. A new one is
    // set only for a user who is not an admin; an unknown echo or account gives null without a
    // message.
    m_hooks.setGroupError(QString());
    Conversation* chat = conversation.group() ? echoConversation(conversation.group()->id()) : nullptr;
    const std::optional<QString> me = m_hooks.ownAccountId();
    if (!chat || !me)
        return nullptr;
    if (!chat->group()->isAdmin(*me)) {
        m_hooks.setGroupError(refusal);
        return nullptr;
    }
    return chat;
}

// Expects a chat from conducted, since the group is used without a test and the role is not
// checked again. The new metadata and epoch are stored before the notice, the listeners and the
// broadcast.
void PrivateEchoFamily::changeEcho(Conversation& chat, EchoMeta echo, const EchoChange& change)
{
    Group& group = *chat.group();
    group.setEcho(std::move(echo));
    group.setEpoch(group.epoch() + 1);
    m_hooks.storeGroup(group);
    m_hooks.insertSystemNotice(chat, change.line);
    Json data = change.data;
    // Null data asks for the default, the new epoch: a key rotation from epoch 4 logs e as 5,
    // while a topic change logs its own count.
    if (data.is_null())
        data = Json { { "e", group.epoch() } };
    logState(u"echo"_s, change.action, data);
    m_hooks.notify();
    // Started after the group changed in memory, so it carries the change.
    auto broadcasting = m_hooks.broadcastMeta(group, change.op);
    // The broadcast is not awaited, so the callers answer true once the change is stored here,
    // whatever becomes of the sending.
    Q_UNUSED(broadcasting);
}

QCoro::Task<bool> PrivateEchoFamily::echoRotateKey(Conversation conversation)
{
    Conversation* chat = conducted(conversation, tx(u"Only the Conductor can rotate the Acoustic Key."_s));
    if (!chat)
        co_return false;
    // A reference into the group's current metadata. The replacement is fully built from it before
    // changeEcho overwrites it; don't read it after that call.
    const EchoMeta& echo = *chat->group()->echo();
    // Only the key is new; handle, topics and origin carry over. Members stay, as the key is
    // compared when someone asks to attune.
    changeEcho(*chat, EchoMeta(echo.handle(), GroupsFamily::_newGid(), echo.topics(), echo.via()),
        EchoChange { tx(u"You rotated the Acoustic Key — older links no longer work"_s), u"key_rotated"_s, Json(),
            u"echo_key"_s });
    co_return true;
}

QCoro::Task<bool> PrivateEchoFamily::setEchoTopics(Conversation conversation, QStringList codes)
{
    Conversation* chat = conducted(conversation, tx(u"Only the Conductor can set the topics."_s));
    if (!chat)
        co_return false;
    const QStringList topics = EchoTopics::normalize(codes);
    // Tested after normalizing, so a list that leaves no topic is refused and the current topics
    // remain.
    if (topics.isEmpty()) {
        m_hooks.setGroupError(tx(u"Pick at least one topic."_s));
        co_return false;
    }
    const EchoMeta& echo = *chat->group()->echo();
    changeEcho(*chat, EchoMeta(echo.handle(), echo.key(), topics, echo.via()),
        EchoChange { tx(u"You set the topics: "_s) + EchoTopics::labels(topics), u"topics_set"_s,
            Json { { "n", topics.size() } }, u"echo_topics"_s });
    co_return true;
}

QCoro::Task<bool> PrivateEchoFamily::fadeEcho(Conversation conversation)
{
    const LifeToken::Watch life = m_life.watch();
    Conversation* chat = conversation.group() ? echoConversation(conversation.group()->id()) : nullptr;
    if (!chat)
        co_return false;
    // A copy, because the entry in the live list may move or be deleted during the awaits below;
    // `group` refers into this copy.
    const Conversation echo = *chat;
    const Group& group = *echo.group();
    const bool viaCascade = group.echo()->via().has_value();
    // Only an echo that came through a cascade is opted out of. The set is saved before leaving,
    // so the choice is already kept if the task ends early.
    if (viaCascade && !m_optOut.contains(group.id())) {
        m_optOut.insert(group.id());
        auto saving = saveOptOut();
        co_await std::move(saving);
        if (life.gone())
            co_return false;
    }
    const std::optional<QString> me = m_hooks.ownAccountId();
    // Leaving is skipped when the user is no longer a member or the echo has ended; the
    // conversation is deleted either way.
    if (me && group.isMember(*me) && !group.ended()) {
        auto leaving = m_hooks.groupLeave(echo);
        co_await std::move(leaving);
        if (life.gone())
            co_return false;
    }
    // Marked before the deletion is awaited, so the mark is there while the conversation goes.
    // attuneWithKey takes it off again.
    m_hooks.links().faded.insert(group.id());
    auto deleting = m_hooks.deleteConversation(echo);
    co_await std::move(deleting);
    if (life.gone())
        co_return false;
    logState(u"echo"_s, u"faded"_s, Json { { "via", viaCascade } });
    co_return true;
}

void PrivateEchoFamily::sendResonance(const Conversation& conversation, QString text, std::optional<QString> parent)
{
    // Text of spaces alone is dropped, and so is anything meant for a group that is not an echo.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !conversation.group() || !conversation.group()->echo())
        return;
    const bool reverb = parent.has_value();
    m_hooks.sendGroupText(conversation, trimmed, std::move(parent));
    logState(u"echo"_s, reverb ? u"reverb"_s : u"resonance"_s);
}

void PrivateEchoFamily::amplify(const Conversation& conversation, const Message& message)
{
    m_hooks.react(conversation, message, kAmplify);
}

QString PrivateEchoFamily::echoTagFor(const QString& groupId)
{
    if (const auto cached = m_tags.find(groupId); cached != m_tags.end())
        return cached->second;
    const VelkaniIdentity* identity = m_hooks.identity();
    // Without an identity the empty answer is not cached, so a later call can still work out the
    // tag.
    if (!identity)
        return QString();
    const QString tag = VelkaniIdentity::echoTag(identity->echoKey(), groupId);
    // Cached before the listeners run: one that asks for the same tag again finds it here and does
    // not set off another round.
    m_tags[groupId] = tag;
    m_hooks.notify();
    return tag;
}

} // namespace velkani
