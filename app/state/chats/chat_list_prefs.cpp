#include "app/state/chats/chat_list_prefs.h"

#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

ChatListPrefs::ChatListPrefs(AppState& state) : m_state(state)
{
}

void ChatListPrefs::setChatSwipe(bool archive, bool remove)
{
    ChatSwipe& swipe = m_state.m_settings.display.swipe;
    const ChatSwipe wanted { archive, remove };
    if (swipe == wanted)
        return;
    swipe = wanted;
    QStringList names;
    if (archive)
        names.append(u"archive"_s);
    if (remove)
        names.append(u"delete"_s);
    saveDetached(m_state.m_store->saveChatSwipe(names.join(u',')));
    m_state._log(u"ui"_s, u"chat_swipe"_s, Json { { "archive", archive }, { "delete", remove } });
    m_state.notifyListeners();
}

QCoro::Task<> ChatListPrefs::dismissPostRestoreNotice()
{
    m_state.m_settings.ui.postRestoreNotice = false;
    const auto store = m_state.m_store;
    auto saving = saveQuietly(store->savePostRestoreNotice(false));
    m_state._log(u"ui"_s, u"restore_notice_dismissed"_s);
    m_state.notifyListeners();
    co_await std::move(saving);
}

} // namespace velkani
