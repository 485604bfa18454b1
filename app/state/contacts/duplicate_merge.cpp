/*
 * Finds conversations that share an account id, chooses a survivor for each group and moves the
 * rows of the others into it one conversation at a time. plan() only reads and returns folds made
 * of copied ids, so run() can shorten the conversation list while it walks them. The list and the
 * renamed set belong to the hooks and are edited in place after each successful move. Saving the
 * renamed set and reloading the list happen once at the end, and only if something was merged.
 */
#include "app/state/contacts/duplicate_merge.h"

#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"

#include <QHash>

#include <algorithm>
#include <exception>

namespace velkani {

std::vector<DuplicateMerge::Fold> DuplicateMerge::plan(
    const QList<Conversation>& conversations, const QSet<QString>& renamed)
{
    // The hash keeps no useful order, so this list records accounts as they first appear and
    // decides the order of the folds.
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
        // A renamed conversation goes first whatever its size, and the stable sort leaves ties in
        // list order. With X (40 messages), Y (renamed, 3) and Z (50), the result is Y, Z, X: Y
        // survives, then Z and X are folded into it.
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
    const LifeToken::Watch life = m_life.watch();
    std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    if (!conversations)
        co_return;
    QSet<QString>& renamed = m_hooks.renamedContacts();
    const std::vector<Fold> folds = plan(*conversations, renamed);
    int merges = 0;
    for (const Fold& fold : folds) {
        for (const QString& from : fold.merged) {
            // Stays -1 when the move throws, so an exception and a negative result take the same
            // path. A move of 0 rows still counts as a merge.
            qint64 moved = -1;
            try {
                auto merging = m_hooks.messageStore().mergeContactRows(from, fold.survivor);
                moved = co_await std::move(merging);
            } catch (const std::exception&) {
                // Counted as a failed fold below.
            }
            if (life.gone())
                co_return;
            if (moved < 0) {
                logState(u"error", u"dup_merge_failed", Json { { "acct", fold.accountId } });
                continue;
            }
            // No rename is lost here: if any conversation of the group was renamed, the sort has
            // already made a renamed one the survivor.
            renamed.remove(from);
            conversations->removeIf([&from](const Conversation& c) { return c.contact().id() == from; });
            logState(u"contact", u"dup_merged", Json { { "acct", fold.accountId }, { "moved", moved } });
            ++merges;
        }
    }
    if (merges == 0)
        co_return;
    // This copy of the pointer keeps the store alive in the coroutine's frame for the whole wait.
    const std::shared_ptr<SecureStore> store = m_hooks.settings;
    auto saving = saveQuietly(store->saveRenamedContacts(idListText(renamed)));
    co_await std::move(saving);
    if (life.gone())
        co_return;
    // The survivors' lists now hold the moved messages too.
    const bool byReceived = m_hooks.listByReceived();
    try {
        auto loading = m_hooks.messageStore().loadConversations(byReceived);
        QList<Conversation> reloaded = co_await std::move(loading);
        if (life.gone())
            co_return;
        conversations = std::move(reloaded);
    } catch (const std::exception&) {
        // The next start loads them; the folded conversations are gone already.
    }
    if (life.gone())
        co_return;
    const auto convos = static_cast<qint64>(conversations->size());
    logState(u"contact", u"dup_merge_done", Json { { "rows", merges }, { "convos", convos } });
}

} // namespace velkani
