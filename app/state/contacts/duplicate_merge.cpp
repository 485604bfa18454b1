#include "app/state/contacts/duplicate_merge.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

std::vector<DuplicateMerge::Fold> DuplicateMerge::plan(
    const QList<Conversation>& conversations, const QSet<QString>& renamed)
{
    QStringList accounts;
    QHash<QString, QList<const Conversation*>> byAccount;
    for (const Conversation& c : conversations) {
        const auto& account = c.contact().accountId();
        if (c.contact().isGroup() || !account || account->isEmpty())
            continue;
        if (!byAccount.contains(*account))
            accounts.append(*account);
        byAccount[*account].append(&c);
    }
    std::vector<Fold> folds;
    for (const QString& account : std::as_const(accounts)) {
        QList<const Conversation*> group = byAccount.value(account);
        if (group.size() < 2)
            continue;
        std::stable_sort(group.begin(), group.end(), [&renamed](const Conversation* a, const Conversation* b) {
            const bool aRenamed = renamed.contains(a->contact().id());
            const bool bRenamed = renamed.contains(b->contact().id());
            if (aRenamed != bRenamed)
                return aRenamed;
            return a->messages().size() > b->messages().size();
        });
        Fold fold { account, group.front()->contact().id(), {} };
        for (qsizetype i = 1; i < group.size(); ++i)
            fold.merged.append(group[i]->contact().id());
        folds.push_back(std::move(fold));
    }
    return folds;
}

QCoro::Task<> DuplicateMerge::run()
{
    if (!m_state || !m_state->m_conversations)
        co_return;
    const std::vector<Fold> folds = plan(*m_state->m_conversations, m_state->m_collections.renamedContacts);
    int merges = 0;
    for (const Fold& fold : folds) {
        for (const QString& from : fold.merged) {
            qint64 moved = -1;
            try {
                auto merging = m_state->m_messages->mergeContactRows(from, fold.survivor);
                moved = co_await std::move(merging);
            } catch (const std::exception&) {
                // Counted as a failed fold below.
            }
            if (!m_state)
                co_return;
            if (moved < 0) {
                m_state->_log(u"error"_s, u"dup_merge_failed"_s, Json { { "acct", fold.accountId } });
                continue;
            }
            m_state->m_collections.renamedContacts.remove(from);
            m_state->m_conversations->removeIf([&from](const Conversation& c) { return c.contact().id() == from; });
            m_state->_log(u"contact"_s, u"dup_merged"_s, Json { { "acct", fold.accountId }, { "moved", moved } });
            ++merges;
        }
    }
    if (merges == 0)
        co_return;
    const auto store = m_state->m_store;
    auto saving = saveQuietly(store->saveRenamedContacts(idListText(m_state->m_collections.renamedContacts)));
    co_await std::move(saving);
    if (!m_state)
        co_return;
    // The survivors' lists now hold the moved messages too.
    const bool byReceived = m_state->m_placement.order == MessageOrder::received;
    try {
        auto loading = m_state->m_messages->loadConversations(byReceived);
        QList<Conversation> reloaded = co_await std::move(loading);
        if (!m_state)
            co_return;
        m_state->m_conversations = std::move(reloaded);
    } catch (const std::exception&) {
        // The next start loads them; the folded conversations are gone already.
    }
    if (!m_state)
        co_return;
    const auto convos = static_cast<qint64>(m_state->m_conversations->size());
    m_state->_log(u"contact"_s, u"dup_merge_done"_s, Json { { "rows", merges }, { "convos", convos } });
}

} // namespace velkani
