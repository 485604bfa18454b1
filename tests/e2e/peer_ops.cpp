/*
 * Answers a test's JSON requests by driving the app state. answer() matches the request's "op"
 * against its own names first, then asks the helper classes in turn whether they handle it.
 * Requests about a chat go through chatOf, which returns a pointer into the loaded conversation
 * list, so code that needs the chat after a wait looks it up again. Most ops use the peer's own
 * state; "app" shuts that state down and opens the window's app, and servingState then picks the
 * app's state for own-device, sync and call ops.
 */
#include "tests/e2e/peer_ops.h"

#include "tests/e2e/peer_backup_ops.h"
#include "tests/e2e/peer_discovery_ops.h"
#include "tests/e2e/peer_echo_ops.h"
#include "tests/e2e/peer_flash_ops.h"
#include "tests/e2e/peer_own_device_ops.h"
#include "tests/e2e/peer_private_echo_ops.h"
#include "tests/e2e/peer_restore_ops.h"
#include "tests/e2e/peer_share_ops.h"
#include "tests/e2e/peer_sync_ops.h"

#include "app/data/invites.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/state/account/account_family.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/safety/safety_family.h"
#include "app/state/send/send_family.h"
#include "tests/e2e/peer_call_ops.h"
#include "tests/e2e/peer_face_ops.h"
#include "tests/e2e/peer_inbound_ops.h"
#include "tests/e2e/peer_json.h"
#include "tests/e2e/peer_pay_ops.h"
#include "tests/e2e/peer_presence_ops.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// The longest onboard() waits for the channel to go live before it reports a failure.
constexpr auto kLiveWait = 60s;

Json noChat()
{
    return failure(u"no such conversation"_s);
}

} // namespace

// The request is taken by value so that it stays in the coroutine's frame across waits. The
// branches run in order and the first match answers, so an op named here never reaches a helper
// that would also claim it.
QCoro::Task<Json> PeerOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "onboard") {
        auto onboarding = onboard();
        co_return co_await std::move(onboarding);
    }
    if (op == "add") {
        auto adding = add(qstr(request.value("invite", "")));
        co_return co_await std::move(adding);
    }
    if (op == "group") {
        QStringList members;
        for (const Json& member : request.value("members", Json::array()))
            members.append(qstr(member.get<std::string>()));
        auto creating = createGroup(qstr(request.value("name", "")), std::move(members));
        co_return co_await std::move(creating);
    }
    // Answers as soon as the message is in the list, without waiting for delivery; a test follows
    // the status through "list" or "conversation".
    if (op == "send")
        co_return send(request, qstr(request.value("text", "")));
    if (op == "poll") {
        auto creating = poll(std::move(request));
        co_return co_await std::move(creating);
    }
    if (op == "list") {
        auto listing = list(std::move(request));
        co_return co_await std::move(listing);
    }
    if (op == "conversation")
        co_return conversation(request);
    if (op == "read")
        co_return markRead(request);
    if (op == "typing")
        co_return typing(request, request.value("on", false));
    if (op == "shell") {
        auto saving = saveShellSettings(std::move(request));
        co_return co_await std::move(saving);
    }
    if (op == "pings") {
        Json pings = Json::array();
        for (const Ping& ping : m_state->chats().pings())
            pings.push_back(
                Json { { "id", ping.id.toStdString() }, { "name", ping.name.toStdString() }, { "done", ping.done } });
        co_return Json { { "pings", pings } };
    }
    if (op == "chats")
        co_return chats();
    if (op == "report") {
        auto reporting = report(request);
        co_return co_await std::move(reporting);
    }
    if (op == "log")
        co_return Json { { "log", EventLog::instance().exportText().toStdString() } };
    if (op == "loggedAt")
        co_return loggedAt(qstr(request.value("cat", "")), qstr(request.value("action", "")));
    if (op == "pin") {
        // The account PIN, and with it the app PIN, as PIN setup keeps them.
        auto setting = m_state->ownAccount().setVelkaniPin(qstr(request.value("pin", "")));
        // A value here is the text of a refusal; an empty optional means the PIN was accepted.
        const std::optional<QString> refusal = co_await std::move(setting);
        co_return refusal ? failure(*refusal) : Json { { "ok", true } };
    }
    if (op == "appLock") {
        // The app lock as its settings switch turns it on; it needs the app PIN.
        auto switching = m_state->ownAccount().setAppLockEnabled(request.value("on", true));
        co_await std::move(switching);
        co_return Json { { "ok", true } };
    }
    if (op == "words")
        co_return Json { { "words", m_state->phraseWords().join(u' ').toStdString() } };
    if (op == "appPinIs") {
        // Whether `pin` opens the app in the window, as its lock screen
        // checks it.
        AppState* app = AppScope::instance().state();
        // This is the state of the app in the window, not the peer's m_state, so it can be missing
        // while the peer itself runs normally.
        if (!app)
            co_return failure(u"no app in the window"_s);
        auto checking = app->ownAccount().verifyAppPin(qstr(request.value("pin", "")));
        const bool matches = co_await std::move(checking);
        co_return Json { { "matches", matches } };
    }
    if (op == "appLogOut") {
        // The window's app logs out of its account, as the settings' log-out
        // does: it remembers the account for the chooser and starts again.
        AppState* app = AppScope::instance().state();
        if (!app)
            co_return failure(u"no app in the window"_s);
        auto leaving = app->ownAccount().logOut();
        const std::optional<QString> refusal = co_await std::move(leaving);
        co_return refusal ? failure(*refusal) : Json { { "ok", true } };
    }
    if (PeerMediaOps::handles(op)) {
        // "to" is used when present, otherwise "with". chatOf puts a "group" key before either of
        // them.
        const Conversation* chat = chatOf(request, request.contains("to") ? "to" : "with");
        if (!chat)
            co_return noChat();
        // The handler takes its own Conversation by value, so a change to the loaded list during
        // its waits cannot leave it with a dangling pointer. m_media is a member, not a local like
        // most helpers below, because its recorded progress has to last from one request to the
        // next.
        auto answering = m_media.answer(std::move(request), *chat);
        co_return co_await std::move(answering);
    }
    if (PeerCardOps::handles(op)) {
        const Conversation* chat = chatOf(request, request.contains("to") ? "to" : "with");
        // This handler answers without suspending, so the pointer into the list can be
        // dereferenced directly.
        co_return chat ? m_cards.answer(request, *chat) : noChat();
    }
    if (PeerFaceOps::handles(op)) {
        const Conversation* chat = chatOf(request);
        if (!chat)
            co_return noChat();
        // The helper sits in this coroutine's frame and so outlives the awaited answer, which runs
        // as a member of it. Returning the task without awaiting it would destroy the helper too
        // early. The same holds for the other local helpers below.
        PeerFaceOps faces(*m_state);
        auto answering = faces.answer(std::move(request), *chat);
        co_return co_await std::move(answering);
    }
    if (PeerPayOps::handles(op)) {
        const Conversation* chat = chatOf(request);
        if (!chat)
            co_return noChat();
        PeerPayOps pay(*m_state);
        // Only the contact's id is passed on, so the wait does not depend on the list entry
        // staying in place.
        auto answering = pay.answer(std::move(request), chat->contact().id());
        co_return co_await std::move(answering);
    }
    if (PeerDiscoveryOps::handles(op)) {
        PeerDiscoveryOps discovery(*m_state);
        auto answering = discovery.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerEchoOps::handles(op)) {
        PeerEchoOps echoes(*m_state);
        auto answering = echoes.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerFlashOps::handles(op)) {
        PeerFlashOps flashes(*m_state);
        auto answering = flashes.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerPrivateEchoOps::handles(op)) {
        PeerPrivateEchoOps echoes(*m_state);
        auto answering = echoes.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerRestoreOps::handles(op)) {
        PeerRestoreOps restores(*m_state);
        auto answering = restores.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerShareOps::handles(op)) {
        PeerShareOps shares(*m_state);
        auto answering = shares.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerBackupOps::handles(op)) {
        PeerBackupOps backups(*m_state);
        auto answering = backups.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerOwnDeviceOps::handles(op)) {
        // After "app" has run, the peer's own state is shut down, so these ops have to go to the
        // state that is now running.
        AppState* serving = servingState();
        if (!serving)
            co_return failure(u"no app in the window"_s);
        PeerOwnDeviceOps ownDevices(*serving);
        auto answering = ownDevices.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    if (PeerInboundOps::handles(op)) {
        // The chat is looked up before the request is moved away. Finding none is no failure here:
        // the handler gets an empty optional instead.
        const Conversation* chat = chatOf(request, "to");
        PeerInboundOps inbound(*m_state);
        auto answering = inbound.answer(std::move(request), chat ? std::optional(*chat) : std::nullopt);
        co_return co_await std::move(answering);
    }
    if (PeerPresenceOps::handles(op))
        co_return PeerPresenceOps(*m_state).answer(request);
    if (PeerSyncOps::handles(op)) {
        AppState* serving = servingState();
        if (!serving)
            co_return failure(u"no app in the window"_s);
        PeerSyncOps syncs(*serving);
        // The chat is looked up only when the request has "with"; a request with "group" alone
        // passes null.
        auto answering = syncs.answer(request, request.contains("with") ? chatOf(request) : nullptr);
        co_return co_await std::move(answering);
    }
    if (op == "app") {
        // The app builds its own state over this profile: the peer's gives way.
        auto stopping = m_state->shutdown();
        // The shutdown must finish before the window opens, or two states would work on the same
        // profile at once.
        co_await std::move(stopping);
        co_return m_window.openApp(request);
    }
    if (PeerCallOps::handles(op)) {
        AppState* calling = servingState();
        if (!calling)
            co_return failure(u"no app in the window"_s);
        PeerCallOps calls(*calling);
        auto answering = calls.answer(std::move(request));
        co_return co_await std::move(answering);
    }
    // A missing chat is passed on as null instead of being refused, so window requests that name
    // no chat still reach the handler.
    if (PeerWindowOps::handles(op))
        co_return m_window.answer(request, chatOf(request));
    co_return failure(u"unknown op"_s);
}

// Gives the app's state once the window holds an app, and the peer's own before that. Either can
// be null, the first when the scope has no state and the second when the object behind m_state is
// destroyed, so callers check the result.
AppState* PeerOps::servingState() const
{
    return m_window.holdsApp() ? AppScope::instance().state() : m_state.data();
}

Json PeerOps::loggedAt(const QString& category, const QString& action)
{
    const auto events = EventLog::instance().events();
    // Searches from the back, so the latest match wins: with matching events at 5 and 9 ms and a
    // different one at 12, the answer is 9.
    const auto newest = std::find_if(events.rbegin(), events.rend(),
        [&](const DiagEvent& event) { return event.cat == category && event.action == action; });
    // Null tells a test that nothing was logged, which a zero time would not.
    if (newest == events.rend())
        return Json { { "at", nullptr } };
    return Json { { "at", std::chrono::duration_cast<std::chrono::milliseconds>(newest->t).count() } };
}

QCoro::Task<Json> PeerOps::report(Json request)
{
    const Conversation* chat = chatOf(request);
    if (!chat)
        co_return noChat();
    auto reporting = m_state->safety().sendAbuseReport(*chat, u"spam"_s, std::nullopt, std::nullopt);
    const std::optional<AbuseReportResult> result = co_await std::move(reporting);
    // An empty result is the only failure; a report that was answered returns its figures even
    // when "kept" or "verified" says no.
    if (!result)
        co_return failure(u"the report did not reach the board"_s);
    co_return Json { { "kept", result->kept }, { "total", result->total }, { "verified", result->verified } };
}

// Creates an account only when the state has none, then waits for the channel in both cases. The
// invite in the answer is the text that another peer's "add" request takes.
QCoro::Task<Json> PeerOps::onboard()
{
    // A guarded pointer in the frame: it turns null if the state is destroyed during one of the
    // sleeps, and the loop and the check after it test for that.
    const QPointer<AppState> state = m_state;
    if (!state->onboarded()) {
        auto starting = state->account().quickStart();
        if (const std::optional<QString> refusal = co_await std::move(starting))
            co_return failure(*refusal);
    }
    // A restarted peer connects by itself after its settings load.
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    while (state && !state->channelLive() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(50ms);
    // The loop also ends at the deadline or when the state is gone, so each condition is tested
    // again. The account id is checked here because the next line dereferences it.
    if (!state || !state->channelLive() || !state->values().accountId)
        co_return failure(u"the channel did not join"_s);
    const QString account = *state->values().accountId;
    const std::optional<QString> handle = state->settings().account.handle;
    const VelkaniInvite invite { account, handle, std::nullopt };
    co_return Json { { "account", account.toStdString() }, { "handle", optionalText(handle) },
        { "invite", invite.toUri().toStdString() } };
}

QCoro::Task<Json> PeerOps::add(QString invite)
{
    const std::optional<VelkaniInvite> parsed = VelkaniInvite::tryParse(invite);
    // Text that does not parse is refused before the state is touched.
    if (!parsed)
        co_return failure(u"not an invite"_s);
    auto adding = m_state->peers().addContactFromInvite(*parsed);
    if (const std::optional<QString> refusal = co_await std::move(adding))
        co_return failure(*refusal);
    co_return Json { { "ok", true } };
}

QCoro::Task<Json> PeerOps::createGroup(QString name, QStringList members)
{
    auto creating = m_state->groups().createGroup(std::move(name), std::move(members));
    const std::optional<Conversation> created = co_await std::move(creating);
    // Checking group() here makes the dereference below valid. The reason for a failure is read
    // from the state, which may have gone during the wait, hence the test of m_state.
    if (!created || !created->group())
        co_return failure(m_state ? m_state->groups().groupOpError() : u"the state is gone"_s);
    co_return Json { { "group", created->group()->id().toStdString() } };
}

// Sends text and identifies the new message by comparing the list before and after. With 4
// messages before, the list must now hold at least 5 and end with one of mine.
Json PeerOps::send(const Json& request, const QString& text)
{
    const Conversation* conversation = chatOf(request, "to");
    if (!conversation)
        return noChat();
    // Kept as a number because the send may change the list, after which the old pointer cannot be
    // relied on.
    const qsizetype before = conversation->messages().size();
    m_state->send().sendMessage(*conversation, text);
    // The send road placed the message in the list before its first wait.
    conversation = chatOf(request, "to");
    // The order matters: a size above `before` proves the list is not empty, which last()
    // requires. Checking mine() keeps a received message from being reported as the sent one.
    if (!conversation || conversation->messages().size() <= before || !conversation->messages().last().mine())
        return failure(u"the send road placed nothing"_s);
    const Message& sent = conversation->messages().last();
    return Json { { "id", sent.id().toStdString() }, { "wireId", optionalText(sent.wireId()) } };
}

QCoro::Task<Json> PeerOps::poll(Json request)
{
    const Conversation* conversation = chatOf(request);
    if (!conversation)
        co_return noChat();
    QStringList options;
    for (const Json& option : request.value("options", Json::array()))
        options.append(qstr(option.get<std::string>()));
    // Guards the lookup after the wait: chatOf dereferences m_state, so it may run only while the
    // state still exists.
    const QPointer<AppState> state = m_state;
    auto creating = state->messages().createGroupPoll(
        *conversation, qstr(request.value("question", "")), std::move(options), false, QString());
    co_await std::move(creating);
    // The list may have changed while the poll was being made, so the earlier pointer is replaced
    // before use.
    conversation = state ? chatOf(request) : nullptr;
    if (!conversation)
        co_return noChat();
    const QList<Message>& messages = conversation->messages();
    // Goes from the newest message back, because the chat may hold earlier polls of mine: in poll
    // A, a text, poll B, it finds B.
    const auto made = std::find_if(messages.rbegin(), messages.rend(),
        [](const Message& m) { return m.mine() && m.mediaKind() == MediaKind::poll; });
    if (made == messages.rend())
        co_return failure(u"no poll was made"_s);
    co_return Json { { "id", made->id().toStdString() }, { "wireId", optionalText(made->wireId()) } };
}

// Reads the rows from the message store, so it shows what was saved, while "conversation" shows
// what is loaded in memory.
QCoro::Task<Json> PeerOps::list(Json request)
{
    const Conversation* conversation = chatOf(request);
    if (!conversation)
        co_return noChat();
    // The contact id is taken before the wait, and afterwards only the returned rows are used, so
    // the conversation pointer needs no second lookup.
    auto loading = m_state->messageStore().loadAllMessages(conversation->contact().id());
    const QList<Message> stored = co_await std::move(loading);
    Json messages = Json::array();
    for (const Message& m : stored) {
        messages.push_back(
            Json { { "id", m.id().toStdString() }, { "mine", m.mine() }, { "from", optionalText(m.senderId()) },
                { "text", m.text().toStdString() }, { "wireId", optionalText(m.wireId()) },
                { "status", statusName(m.status()) }, { "reply", optionalText(m.replyToText()) } });
    }
    co_return Json { { "messages", std::move(messages) } };
}

// A snapshot of the loaded conversation, taken without waiting. It holds who is typing, which
// "list" does not report, and only the messages in memory.
Json PeerOps::conversation(const Json& request)
{
    const Conversation* conversation = chatOf(request);
    if (!conversation)
        return noChat();
    Json members = Json::array();
    for (const QString& member : conversation->typingMembers())
        members.push_back(member.toStdString());
    Json messages = Json::array();
    for (const Message& m : conversation->messages()) {
        messages.push_back(Json { { "id", m.id().toStdString() }, { "wireId", optionalText(m.wireId()) },
            { "status", statusName(m.status()) } });
    }
    return Json { { "typing", conversation->typing() }, { "typingMembers", std::move(members) },
        { "messages", std::move(messages) } };
}

Json PeerOps::markRead(const Json& request)
{
    const Conversation* conversation = chatOf(request);
    if (!conversation)
        return noChat();
    m_state->markRead(*conversation);
    // Says that the call was made, not that the other side has seen the receipt.
    return Json { { "ok", true } };
}

Json PeerOps::typing(const Json& request, bool on)
{
    const Conversation* conversation = chatOf(request);
    if (!conversation)
        return noChat();
    m_state->inbound().sendTyping(*conversation, on);
    // As with "read", this confirms the call and not its arrival; a test checks the other peer's
    // "conversation" for that.
    return Json { { "ok", true } };
}

// Writes through a store of its own and leaves the running state alone. Each key is optional, and
// an empty request succeeds without saving anything.
QCoro::Task<Json> PeerOps::saveShellSettings(Json request)
{
    SecureStore store;
    if (request.contains("theme")) {
        const QString mode = qstr(request.value("theme", ""));
        // The mode is checked before the first save, so a bad one stops the whole request:
        // {"theme": "blue", "tourSeen": true} saves neither.
        if (mode != u"light" && mode != u"dark" && mode != u"system")
            co_return failure(u"not a theme mode"_s);
        auto saving = store.saveThemeMode(mode);
        co_await std::move(saving);
    }
    if (request.contains("tourSeen")) {
        auto saving = store.saveTourSeen(request.value("tourSeen", false));
        co_await std::move(saving);
    }
    co_return Json { { "ok", true } };
}

// Finds a chat by "group" if the request has that key, otherwise by the account under `peerKey`.
// Returns null when no conversations are loaded or none matches. The pointer leads into the loaded
// list, so it must not be kept across a wait or a call that may change the list.
Conversation* PeerOps::chatOf(const Json& request, const char* peerKey) const
{
    QList<Conversation>* conversations = m_state->loadedConversations();
    if (!conversations)
        return nullptr;
    if (request.contains("group"))
        return GroupMetadata::groupConvo(*conversations, qstr(request.value("group", "")));
    return conversationWith(qstr(request.value(peerKey, "")));
}

Json PeerOps::chats() const
{
    QList<Conversation>* conversations = m_state->loadedConversations();
    // Having no list is a failure, which a test can tell from an onboarded peer with no chats:
    // that one answers with an empty array.
    if (!conversations)
        return failure(u"not onboarded"_s);
    Json rows = Json::array();
    for (const Conversation& c : *conversations) {
        const std::optional<QString>& account = c.contact().accountId();
        // A chat without an account id reports "official" as false, and the && keeps the empty
        // optional from being dereferenced.
        rows.push_back(Json { { "id", c.contact().id().toStdString() }, { "account", optionalText(account) },
            { "group", c.group().has_value() }, { "official", account && OfficialAccount::isOfficial(*account) } });
    }
    return Json { { "chats", std::move(rows) } };
}

// Finds the one-to-one chat with an account and returns the list's own entry, so changes made
// through the pointer reach the state.
Conversation* PeerOps::conversationWith(const QString& account) const
{
    QList<Conversation>* conversations = m_state->loadedConversations();
    if (!conversations)
        return nullptr;
    for (Conversation& c : *conversations) {
        // Groups are skipped because chatOf finds them by their own id. A contact without an
        // account id equals no text, not even an empty one, so a request that lacks the key does
        // not pick such a contact.
        if (!c.group() && c.contact().accountId() == account)
            return &c;
    }
    return nullptr;
}

} // namespace velkani::test
