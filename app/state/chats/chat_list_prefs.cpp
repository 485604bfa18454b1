/*
 * Changes two preferences in memory, starts their save and then notifies, so listeners see the new
 * value without waiting for the write. Only the notice's dismissal then waits for its save to end.
 */
#include "app/state/chats/chat_list_prefs.h"

#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/prefs/settings_values.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

void ChatListPrefs::setChatSwipe(bool archive, bool remove)
{
    ChatSwipe& swipe = m_sources.settings().display.swipe;
    const ChatSwipe wanted { archive, remove };
    // Repeating the current choice causes no write, log entry or notice.
    if (swipe == wanted)
        return;
    swipe = wanted;
    // Both flags give "archive,delete", delete alone gives "delete", and neither gives an empty
    // text.
    QStringList names;
    if (archive)
        names.append(u"archive"_s);
    if (remove)
        names.append(u"delete"_s);
    saveDetached(m_sources.store->saveChatSwipe(names.join(u',')));
    logState(u"ui", u"chat_swipe", Json { { "archive", archive }, { "delete", remove } });
    m_sources.notify();
}

QCoro::Task<> ChatListPrefs::dismissPostRestoreNotice()
{
    m_sources.settings().ui.postRestoreNotice = false;
    const auto store = m_sources.store;
    auto saving = saveQuietly(store->savePostRestoreNotice(false));
    logState(u"ui", u"restore_notice_dismissed");
    m_sources.notify();
    co_await std::move(saving);
}

} // namespace velkani
