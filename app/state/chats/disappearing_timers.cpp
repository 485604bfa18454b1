#include "app/state/chats/disappearing_timers.h"

#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/app_state.h"
#include "app/state/chats/family/chats_family.h"
#include "app/state/chats/family/disappear_label.h"
#include "app/state/send/send_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> DisappearingTimers::set(Conversation conversation, qint64 seconds)
{
    AppState& s = *m_state;
    if (conversation.group()) {
        m_setGroupError(QString());
        if (!s.chats().groupCanSetDisappear(conversation)) {
            m_setGroupError(tx(kAdminOnly));
            s.notifyListeners();
            co_return;
        }
    }
    const QString chatId = conversation.contact().id();
    const QPointer<AppState> alive = m_state;
    if (seconds > 0)
        s.m_backed.disappearing[chatId] = seconds;
    else
        s.m_backed.disappearing.erase(chatId);
    auto saving = s._saveDisappearingMap();
    co_await std::move(saving);
    if (!alive)
        co_return;

    const QString line = seconds > 0 ? tx(u"You set disappearing messages to "_s) + tx(disappearLabel(seconds))
                                     : tx(u"You turned off disappearing messages"_s);
    if (Conversation* chat = m_state->loadedConversation(chatId)) {
        auto noting = m_state->placement().insertSystemNotice(*chat, line);
        co_await std::move(noting);
        if (!alive)
            co_return;
    }
    if (conversation.contact().accountId() || conversation.group()) {
        auto sending = m_state->send()._sendControl(conversation, Json { { "op", "disappear" }, { "sec", seconds } });
        co_await std::move(sending);
        if (!alive)
            co_return;
    }
    m_state->_log(u"msg"_s, u"disappear_set"_s, Json { { "sec", seconds } });
    m_state->notifyListeners();
}

std::map<QString, qint64> DisappearingTimers::parse(const std::optional<QString>& text)
{
    std::map<QString, qint64> timers;
    if (!text)
        return timers;
    const Json map = Json::parse(text->toStdString(), nullptr, false);
    if (!map.is_object())
        return timers;
    for (const auto& [chat, value] : map.items()) {
        const std::optional<qint64> seconds = jsonread::number(&value);
        if (seconds && *seconds > 0)
            timers[qstr(chat)] = *seconds;
    }
    return timers;
}

} // namespace velkani
