// The admission of a received sync delta against this device's whole
// history: what it already holds, buried or cleared stays out, and what is
// let in takes this device's chat and message ids.

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/state/backup/backup_family.h"
#include "app/state/common/state_log.h"
#include "app/sync/sync_admission.h"
#include "app/util/clock.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<Json> BackupFamily::_syncAdmit(Json document, MediaPaths* mediaPaths)
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = _fullHistory();
    const ChatHistory history = co_await std::move(reading);
    life.check();
    std::map<QString, const QList<Message>*> historyOf;
    for (const auto& [chatId, messages] : history)
        historyOf[chatId] = &messages;

    SyncLocalState local;
    if (const QList<Conversation>* chats = m_hooks.conversations()) {
        for (const Conversation& chat : *chats) {
            const QString& id = chat.contact().id();
            const std::optional<QString>& account = chat.contact().accountId();
            if (id.startsWith(u"f:") || (account && OfficialAccount::isOfficial(*account)))
                continue;
            const std::optional<QString> key = MessageStore::syncKeyFor(id, account);
            if (!key)
                continue;
            local.localIds[*key] = id;
            QSet<QString>& wires = local.held[*key];
            const auto full = historyOf.find(id);
            for (const Message& message : full != historyOf.end() ? *full->second : chat.messages()) {
                if (message.wireId() && !message.wireId()->isEmpty())
                    wires.insert(*message.wireId());
            }
        }
    }
    auto marking = m_hooks.messageStore().syncTombstones();
    const MessageStore::SyncMarks marks = co_await std::move(marking);
    life.check();
    local.cleared = marks.cleared;
    local.tombs = marks.tombs;

    // Chat ids are not among what reseeds the local counter, so a fresh one
    // may name a chat this device already holds: the delta's chat would then
    // land in that chat.
    QSet<QString> chatIds;
    if (const QList<Conversation>* chats = m_hooks.conversations()) {
        for (const Conversation& chat : *chats)
            chatIds.insert(chat.contact().id());
    }
    const auto newChatId = [this, &chatIds] {
        QString id;
        do {
            id = m_hooks.nextLocalId(u"c");
        } while (chatIds.contains(id));
        chatIds.insert(id);
        return id;
    };
    const auto newMessageId = [this] { return m_hooks.nextLocalId(u"m"); };
    SyncAdmitted admitted = syncAdmit(document, local, mediaPaths, newChatId, newMessageId, Clock::instance().nowMs());
    for (const QString& path : admitted.discard)
        QFile::remove(path);
    if (mediaPaths)
        *mediaPaths = std::move(admitted.media);
    logState(u"sync", u"admit", Json { { "kept", admitted.kept }, { "dropped", admitted.dropped } });
    Json result = std::move(admitted.document);
    co_return result;
}

} // namespace velkani
