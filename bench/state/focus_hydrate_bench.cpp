// Hydrating one Focus of 2,000 references whose sources lie among 100,000
// stored messages in 50 chats (outside the loaded windows, so each source
// comes from the store), beside the same 2,000 store lookups alone. The
// hydration's own work is the difference.
//   focus_hydrate_bench [runs]   (default 1; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;

namespace {

// Builds one list of chat and wire pairs and puts it to two uses: lookupsAlone asks the store for
// each pair, and focusOf turns the same pairs into the textless entries that hydrateFocus has to
// fill. The store is seeded before the state opens, and the Focus is added before the loop. Each
// pass times the lookups first and the hydration second, and a lost source or entry ends the run
// with status 1, as does a ratio of medians above 1.5.
constexpr int kChats = 50;
constexpr int kPerChat = 2000;
constexpr int kRefs = 2000;

QString chatId(int c)
{
    return u"c%1"_s.arg(c);
}

// Numbers run on across chats, so a wire names one message in the whole history: chat 23, message
// 47 gives 23 * 2000 + 47, hence w46047-dev. The seeded history has to number its wires the same
// way, which the count of found sources checks.
QString wireOf(int c, int i)
{
    return u"w%1-dev"_s.arg(c * kPerChat + i);
}

struct Ref {
    QString chat;
    QString key;
};

// 40 references into each chat, spread over its older messages.
std::vector<Ref> references()
{
    std::vector<Ref> refs;
    for (int r = 0; r < kRefs; ++r) {
        const int c = r % kChats;
        // Evaluated left to right: the step within the chat (0 to 39) times 47, at most 1833, then
        // the remainder, which keeps the index below the chat's last kInboxWindow messages. For r
        // = 73 the chat is 23 and the product 47.
        const int i = (r / kChats) * 47 % (kPerChat - MessageStore::kInboxWindow);
        refs.push_back({ chatId(c), wireOf(c, i) });
    }
    return refs;
}

Conversation focusOf(const std::vector<Ref>& refs)
{
    QList<Message> entries;
    qint64 t = 1767225600000;
    for (const Ref& ref : refs) {
        // The text starts empty, so text found later must have come from the hydration. The list's
        // size gives each entry its own id, and the time grows by one per entry.
        Message entry(u"mf%1"_s.arg(entries.size()), true, QString(), ++t);
        entry.setFiledFromChat(ref.chat);
        entry.setFiledFromLabel(u"Chat"_s);
        entry.setRefWire(ref.key);
        entries.append(std::move(entry));
    }
    return Conversation(Contact(u"f:bench"_s, u"Focus"_s, u"Focus"_s), entries);
}

// Asks for one source at a time, each awaited before the next. The arguments are references held
// across suspensions, so the caller's objects must outlive the task.
QCoro::Task<> lookupsAlone(MessageStore& store, const std::vector<Ref>& refs, int& found)
{
    for (const Ref& ref : refs) {
        auto asking = store.messageRef(ref.chat, ref.key);
        const MessageStore::MessageRef answer = co_await std::move(asking);
        found += answer.m ? 1 : 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    account.seed(velkani::bench::benchHistory(kChats, kPerChat));

    const std::vector<Ref> refs = references();
    AppState s(StateRole::headless);
    settle(s.initStore());
    // The checks the opening started end before anything is timed.
    databaseThread().drain();
    QCoreApplication::processEvents();
    s.conversations().prepend(focusOf(refs));
    std::vector<double> alone, hydrating;
    for (int run = 0; run <= runs; ++run) {
        const auto lookupStart = Steady::now();
        int found = 0;
        settle(lookupsAlone(s.messageStore(), refs, found));
        const double lookupMs = msSince(lookupStart);
        // A baseline with missing sources would not measure the same work as the hydration, so no
        // ratio is drawn from it.
        if (found != kRefs) {
            std::fprintf(stderr, "only %d of %d sources found\n", found, kRefs);
            return 1;
        }
        const auto hydrateStart = Steady::now();
        settle(s.messages().hydrateFocus(*s.messages().focusConvoFor(u"f:bench"_s)));
        const double hydrateMs = msSince(hydrateStart);
        // Looked up again after the hydration, so the check does not rest on a pointer taken
        // before it.
        const Conversation* focus = s.messages().focusConvoFor(u"f:bench"_s);
        if (!focus || focus->messages().size() != kRefs || focus->messages().first().text().isEmpty()) {
            std::fprintf(stderr, "the hydration lost or did not mirror references\n");
            return 1;
        }
        // Run 0 warms the database's caches; it is not counted.
        if (run == 0)
            continue;
        alone.push_back(lookupMs);
        hydrating.push_back(hydrateMs);
    }
    const double a = median(alone);
    const double h = median(hydrating);
    std::printf("medians of %d runs, ms\n", runs);
    std::printf("  %d store lookups alone   %8.1f\n", kRefs, a);
    std::printf("  hydrateFocus              %8.1f\n", h);
    std::printf("  ratio                     %8.2f  (bound 1.50)\n", h / a);
    settle(s.messageStore().close());
    SecureBackend::setInstance(nullptr);
    return h / a <= 1.5 ? 0 : 1;
}
