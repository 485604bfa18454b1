/*
 * Changes, reads and parses the per-chat message timers. set() updates the map in memory, saves
 * it, adds a system line to the loaded chat, sends the control and finally logs and notifies. Each
 * of these awaits may outlive the object, so the life watch is checked after every one. load()
 * hands its result to the caller and leaves the map in memory alone.
 */
#include "app/state/chats/disappearing_timers.h"

#include "app/data/secure_store.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/chats/chat_header_rules.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/common/state_log.h"
#include "app/state/common/store_backed_state.h"
#include "app/state/groups/groups_family.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> DisappearingTimers::set(Conversation conversation, qint64 seconds)
{
    if (conversation.group()) {
        GroupsFamily& groups = m_timers.groups();
        // Clears the error of an earlier attempt first, so that an allowed change does not leave
        // an old refusal standing.
        groups.setGroupOpError(QString());
        if (!groupCanSetDisappear(conversation, m_ownAccountId())) {
            groups.setGroupOpError(tx(kAdminOnly));
            m_list.notify();
            co_return;
        }
    }
    const LifeToken::Watch life = m_life.watch();
    const QString chatId = conversation.contact().id();
    std::map<QString, qint64>& timers = m_timers.backed().disappearing;
    // Only values above 0 are kept in the map; a missing entry is how "off" is represented, which
    // forChat() reports as 0.
    if (seconds > 0)
        timers[chatId] = seconds;
    else
        timers.erase(chatId);
    auto saving = m_timers.saveDisappearing();
    co_await std::move(saving);
    if (life.gone())
        co_return;

    const QString line = seconds > 0 ? tx(u"You set disappearing messages to "_s) + tx(disappearLabel(seconds))
                                     : tx(u"You turned off disappearing messages"_s);
    // Looked up after the save, because the loaded chats may have changed meanwhile. A chat that
    // is not loaded gets no line here, but the timer still applies.
    if (Conversation* chat = m_list.loadedConversation(chatId)) {
        auto noting = m_timers.insertSystemNotice(*chat, line);
        co_await std::move(noting);
        if (life.gone())
            co_return;
    }
    // A one-to-one contact without an account id gets no control; the change then stays local.
    if (conversation.contact().accountId() || conversation.group()) {
        auto sending = m_timers.sendControl(conversation, Json { { "op", "disappear" }, { "sec", seconds } });
        co_await std::move(sending);
        if (life.gone())
            co_return;
    }
    logState(u"msg", u"disappear_set", Json { { "sec", seconds } });
    m_list.notify();
}

qint64 DisappearingTimers::forChat(const QString& chatId) const
{
    const std::map<QString, qint64>& timers = m_timers.backed().disappearing;
    const auto it = timers.find(chatId);
    return it == timers.end() ? 0 : it->second;
}

QCoro::Task<std::map<QString, qint64>> DisappearingTimers::load()
{
    const std::shared_ptr<SecureStore> store = m_timers.store;
    std::optional<QString> text;
    // A failed read leaves `text` empty, which parse() turns into an empty map, so the caller sees
    // no exception from the read.
    try {
        auto reading = store->readDisappearing();
        text = co_await std::move(reading);
    } catch (const std::exception&) {
        // Unreadable: no timers.
    }
    std::map<QString, qint64> timers = parse(text);
    co_return timers;
}

std::map<QString, qint64> DisappearingTimers::parse(const std::optional<QString>& text)
{
    std::map<QString, qint64> timers;
    if (!text)
        return timers;
    const Json map = parseJson(*text);
    if (!map.is_object())
        return timers;
    // From {"a": 3600, "b": 0, "c": null} only "a" survives, which keeps the map free of entries
    // that mean "off".
    for (const auto& [chat, value] : map.items()) {
        const std::optional<qint64> seconds = jsonread::number(&value);
        if (seconds && *seconds > 0)
            timers[qstr(chat)] = *seconds;
    }
    return timers;
}

} // namespace velkani
