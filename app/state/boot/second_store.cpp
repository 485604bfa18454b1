/*
 * Makes the second database and fills in the duress settings that are still absent, then, outside
 * a duress session, copies those settings into the state and turns on the mirror. ensure awaits
 * ensureSteps and swallows its exceptions, so what was saved before a failure stays and the next
 * run finds it.
 */
#include "app/state/boot/second_store.h"

#include "app/data/duress.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/weak_state.h"

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> SecondStore::ensure(QPointer<AppState> state)
{
    try {
        auto steps = ensureSteps(state);
        co_await std::move(steps);
    } catch (const std::exception&) {
        // The next opening tries again.
    }
}

QCoro::Task<> SecondStore::ensureSteps(QPointer<AppState> state)
{
    // Holding the store's own handle lets the reads below go on without touching the state.
    const auto store = alive(state).m_store;
    const QString key = co_await store->readOrCreateStoreBKey();
    auto creating = MessageStore::ensureStoreB(key);
    const bool created = co_await std::move(creating);
    // The state may have shut down while the database thread made the file:
    // its settings are then nobody's to write.
    alive(state);
    const QString salt = co_await store->readOrCreateDuressSalt();
    // Written only when none is stored, so repeated runs keep the existing check.
    if (!co_await store->readDuressCheck()) {
        auto checking = Duress::check(salt, Duress::unreachableSecret());
        const QString check = co_await std::move(checking);
        co_await store->saveDuressCheck(check);
    }
    const std::optional<QString> contact = co_await store->readDuressContact();
    if (!contact)
        co_await store->saveDuressContact(QString());
    if (!alive(state).m_values.duressActive) {
        const QStringList visible = co_await store->readDuressVisible();
        const std::optional<QString> shown = co_await store->readDuressContact();
        // Looked up again after the two reads, since the state may have gone during them.
        AppState& s = alive(state);
        s.m_backed.duressVisible = visible;
        s.m_backed.duressContact = shown.value_or(QString());
        s.m_messages->decoyVisible() = QSet<QString>(visible.begin(), visible.end());
        // An empty list leaves the mirror off.
        if (!visible.isEmpty()) {
            auto mirroring = s.m_messages->enableMirror(key);
            co_await std::move(mirroring);
        }
    }
    if (created)
        alive(state)._log(u"lifecycle"_s, u"store_b_created"_s);
}

} // namespace velkani
