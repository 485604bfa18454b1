/*
 * Turns arriving messages into one notification per chat, and updates or withdraws it as messages
 * are retracted or chats are read. Each chat has a fixed id, a count, its recent lines and a
 * generation number, all found by the key from keyOf(). A notification is first recorded in that
 * state, then snapshotted into a per-chat queue that a coroutine delivers one at a time. Delivery
 * suspends, so a post carries the generation it was made under and is dropped if that has changed
 * by the time it would be shown.
 */
#include "app/state/road/message_notifications.h"

#include "app/desktop/phone_push.h"
#include "app/desktop/push_service.h"
#include "app/desktop/window_front.h"
#include "app/l10n/lang.h"
#include "app/safety/abuse_guard.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/road/notification_avatar.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

Json from(const QString& key)
{
    return Json { { "from", key } };
}

} // namespace

MessageNotifications::MessageNotifications(AppState& state) : m_state(state)
{
}

// Without an account id only a group has a key. For any other contact the result is none, and
// maybeNotify() and retract() then leave the notification state alone.
std::optional<QString> MessageNotifications::keyOf(const Contact& contact)
{
    if (contact.accountId())
        return contact.accountId();
    if (contact.isGroup())
        return contact.id();
    return std::nullopt;
}

void MessageNotifications::maybeNotify(
    const Conversation& conversation, std::optional<QString> preview, bool edit, std::optional<QString> wireId)
{
    // Comes before every test below, so a message that is muted or suppressed still counts for the
    // chat a wake tap opens.
    noteWakeLanding(conversation);
    if (m_state.values().lostPhase != LostPhase::none)
        return;
    const UserSettings& settings = m_state.settings();
    if (preview && settings.safety.blur && AbuseGuard::instance().flags(*preview))
        preview.reset();
    const Contact& contact = conversation.contact();
    const QString who = contact.accountId().value_or(contact.id());
    const bool resumed = appWindowInFront();
    const QString& policy = settings.notify.policy;
    // The first matching reason wins. With "all", a window in front suppresses only the chat that
    // is open in it; with "bg" it suppresses every chat. A policy value not named here suppresses
    // nothing.
    std::optional<QString> why;
    if (policy == u"off")
        why = u"policy_off"_s;
    else if (policy == u"bg" && resumed)
        why = u"resumed_bg_only"_s;
    else if (policy == u"all" && resumed && m_state.openChatId() == contact.id())
        why = u"active_chat"_s;
    if (why) {
        m_state._log(u"notif"_s, u"suppressed"_s, Json { { "why", *why }, { "from", who } });
        return;
    }
    if (m_state.isMutedChat(contact.id()))
        return;
    if (m_state.isRequest(contact.accountId()))
        preview.reset();
    const std::optional<QString> key = keyOf(contact);
    if (!key)
        return;
    // The size is read before the insertion, so the first chat gets kFirstId, the second kFirstId
    // + 1. A known key keeps its id, which makes later posts of the chat use the same one.
    const int id = m_ids.try_emplace(*key, kFirstId + int(m_ids.size())).first->second;
    const int count = ++m_counts[*key];
    std::vector<Line>& lines = m_lines[*key];
    // Reached only when this message will be posted, so a suppressed or muted one leaves the wake
    // notification standing.
    auto cancelling = PushService::cancelById(PushService::kWakeId);
    Q_UNUSED(cancelling);
    // An empty preview is treated like a hidden one, so the text falls back to the general wording
    // instead of being blank.
    if (!settings.notify.messagePreviews || (preview && preview->isEmpty()))
        preview.reset();
    QString text;
    if (!edit)
        text = preview.value_or(tx(u"New message"_s));
    else
        text = preview ? tx(u"Edited: "_s) + *preview : tx(u"Edited a message"_s);
    // Edits add a line and raise the count as new messages do. The lines are capped at kMaxLines
    // while the count is not, so the count can be the larger of the two.
    lines.push_back(Line { wireId, text });
    if (lines.size() > kMaxLines)
        lines.erase(lines.begin());
    post(conversation, *key, id, count, text, edit ? wireId : std::nullopt, false);
}

// Title, lines and generation are captured now, not at delivery, so each queued post shows the
// chat as it stood when it was made.
void MessageNotifications::post(const Conversation& conversation, const QString& key, int id, int count,
    const QString& text, std::optional<QString> jumpWire, bool quiet)
{
    Post p;
    p.key = key;
    p.id = id;
    p.count = count;
    p.text = text;
    p.title = m_state.contacts().contactDisplay(conversation);
    p.lines = shownLinesOf(key);
    p.jumpWire = std::move(jumpWire);
    p.quiet = quiet;
    p.generation = generation(key);
    std::deque<Post>& queue = m_queued[key];
    queue.push_back(std::move(p));
    // A post stays at the front until its delivery has ended, so a size of 1 means no drain is
    // running for this chat. With 2 or more, the running one will reach the new post, and starting
    // another would deliver out of turn.
    if (queue.size() == 1) {
        auto draining = drain(QPointer<AppState>(&m_state), key);
        Q_UNUSED(draining);
    }
}

QCoro::Task<> MessageNotifications::drain(QPointer<AppState> state, QString key)
{
    // `this` lives exactly as long as the state it belongs to.
    for (;;) {
        auto delivering = deliver(state, m_queued[key].front());
        co_await std::move(delivering);
        // The state may have gone during the delivery, and the queues with it, so this test must
        // come before m_queued is touched.
        if (!state)
            co_return;
        const auto queue = m_queued.find(key);
        queue->second.pop_front();
        if (queue->second.empty()) {
            m_queued.erase(queue);
            co_return;
        }
    }
}

QCoro::Task<> MessageNotifications::deliver(QPointer<AppState> state, Post post)
{
    std::optional<QByteArray> avatar;
    if (state->settings().notify.avatars) {
        auto loading = state->messageNotifications().avatarFor(post.key);
        avatar = co_await std::move(loading);
    }
    if (!state)
        co_return;
    const MessageNotifications& family = state->messageNotifications();
    // Tested after the avatar, since loading it can suspend long enough for the chat to be
    // cleared. A post made under generation 4 is skipped once the chat stands at 5.
    if (family.generation(post.key) != post.generation) {
        state->_log(u"notif"_s, u"msg_stale_skip"_s, from(post.key));
        co_return;
    }
    // A count of 3 with the text "Hi" gives "Hi  ·  3 new"; a single message shows its text alone.
    const QString body = post.count == 1 ? post.text : post.text + u"  ·  "_s + QString::number(post.count) + u" new"_s;
    QString payload = u"msg:"_s + post.key;
    if (post.jumpWire)
        payload += u"#e:"_s + *post.jumpWire;
    MessageExtras extras;
    extras.avatar = avatar.value_or(QByteArray());
    extras.lines = post.lines;
    extras.quiet = post.quiet;
    // Holds its own copies and a guarded pointer, so it can be asked after this coroutine has
    // ended, and it answers false once the state is gone.
    extras.stillWanted = [state, key = post.key, generation = post.generation] {
        return state && state->messageNotifications().generation(key) == generation;
    };
    auto showing = PushService::showNewMessage(body, post.id, payload, post.title, std::move(extras));
    co_await std::move(showing);
    if (!state)
        co_return;
    // Cleared while the service was showing it: the clear found nothing to
    // cancel yet, so the notification would outlive its chat being read.
    if (state->messageNotifications().countOf(post.key) == 0) {
        auto cancelling = PushService::cancelById(post.id);
        Q_UNUSED(cancelling);
    }
    state->_log(u"notif"_s, post.quiet ? u"msg_reposted"_s : u"msg_shown"_s,
        Json { { "from", post.key }, { "n", post.count }, { "av", avatar.has_value() } });
}

// A missing entry, an unreadable picture or a failed rendering gives none, and the post is then
// shown without an avatar. m_state is used only before the first co_await, because it may be gone
// afterwards.
QCoro::Task<std::optional<QByteArray>> MessageNotifications::avatarFor(QString key) const
{
    const auto& avatars = m_state.collections().peerAvatars;
    const auto it = avatars.find(key);
    if (it == avatars.end())
        co_return std::nullopt;
    auto reading = NotificationAvatar::read(it->second);
    const std::optional<QByteArray> picture = co_await std::move(reading);
    if (!picture)
        co_return std::nullopt;
    auto rendering = NotificationAvatar::render(*picture);
    std::optional<QByteArray> avatar = co_await std::move(rendering);
    co_return avatar;
}

void MessageNotifications::retract(const Conversation& conversation, const QString& wireId)
{
    const std::optional<QString> key = keyOf(conversation.contact());
    if (!key)
        return;
    const auto linesIt = m_lines.find(*key);
    if (linesIt == m_lines.end())
        return;
    std::vector<Line>& lines = linesIt->second;
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.wireId == wireId; });
    if (line == lines.end())
        return;
    lines.erase(line);
    const auto countIt = m_counts.find(*key);
    // A chat without a count is treated as having one message, which leads to the full clear
    // below. With a count of 3 the remaining 2 are posted again, quietly, with the newest
    // remaining line as text.
    const int n = countIt == m_counts.end() ? 1 : countIt->second;
    const auto idIt = m_ids.find(*key);
    if (n <= 1 || lines.empty() || idIt == m_ids.end()) {
        clear(*key);
        m_state._log(u"notif"_s, u"msg_retracted"_s, Json { { "left", 0 } });
        return;
    }
    m_counts[*key] = n - 1;
    // Must precede post(): posts already queued, which may still show the retracted text, become
    // stale, while the new one is stamped with the raised generation.
    raiseGeneration(*key);
    IosPush::sweepConvo(u"msg:"_s + *key);
    post(conversation, *key, idIt->second, n - 1, lines.back().text, std::nullopt, true);
    m_state._log(u"notif"_s, u"msg_retracted"_s, Json { { "left", n - 1 } });
}

// Raising the generation stops posts still waiting in the queue, and the erased count lets
// deliver() cancel one that is just being shown. The id stays in m_ids, so the chat's next
// notification uses it again.
void MessageNotifications::clear(const QString& key)
{
    m_counts.erase(key);
    m_lines.erase(key);
    raiseGeneration(key);
    if (const auto it = m_ids.find(key); it != m_ids.end()) {
        auto cancelling = PushService::cancelById(it->second);
        Q_UNUSED(cancelling);
    }
    VelkaniRing::sweepCards(key);
    sweep(key);
}

void MessageNotifications::clearAll()
{
    if (m_counts.empty())
        return;
    // Every id ever given: a notification may outlive its count.
    for (const auto& [key, id] : m_ids) {
        auto cancelling = PushService::cancelById(id);
        Q_UNUSED(cancelling);
    }
    // Runs before the maps are emptied, because the keys to raise and sweep come from m_counts.
    for (const auto& [key, count] : m_counts) {
        raiseGeneration(key);
        sweep(key);
    }
    m_counts.clear();
    m_lines.clear();
}

// A chat whose generation was never raised reads as 0, so its first posts match without an entry.
quint64 MessageNotifications::generation(const QString& key) const
{
    const auto it = m_generations.find(key);
    return it == m_generations.end() ? 0 : it->second;
}

void MessageNotifications::sweep(const QString& key)
{
    IosPush::sweepConvo(u"msg:"_s + key);
}

std::optional<int> MessageNotifications::idOf(const QString& key) const
{
    const auto it = m_ids.find(key);
    return it == m_ids.end() ? std::nullopt : std::optional<int>(it->second);
}

int MessageNotifications::countOf(const QString& key) const
{
    // Looked up without inserting: an entry made by a mere query would defeat the empty test in
    // clearAll().
    const auto it = m_counts.find(key);
    return it == m_counts.end() ? 0 : it->second;
}

QStringList MessageNotifications::linesOf(const QString& key) const
{
    QStringList texts;
    if (const auto it = m_lines.find(key); it != m_lines.end()) {
        for (const Line& line : it->second)
            texts.append(line.text);
    }
    return texts;
}

QStringList MessageNotifications::shownLinesOf(const QString& key) const
{
    const QStringList lines = linesOf(key);
    // Keeps the newest kShownLines in their order. The subtraction is done in signed numbers, so
    // with fewer lines it goes negative and is raised to 0, which returns them all.
    return lines.mid(std::max<qsizetype>(0, lines.size() - qsizetype(kShownLines)));
}

} // namespace velkani
