// The screens' searches and older pages over 100,000 stored messages in 50
// chats, each beside the store query it is built on: a chat's search
// (searchChat beside MessageStore::searchMessages), the search over all
// chats (searchAllChats beside searchAllMessages) and one older page
// (loadOlderMessages beside MessageStore::loadOlderMessages at the same
// cursor). The state's own work is the difference; each ratio is bounded.
//   search_bench [runs]   (default 1; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/models/message_clock.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;
using velkani::bench::take;

namespace {

constexpr int kChats = 50;
constexpr int kPerChat = 2000;
// Every 25th message holds the search term.
constexpr int kNeedleEvery = 25;
// Searches per timed sample, so one sample is long enough to measure.
constexpr int kSearchRepeats = 20;
// Chats paged per run; each chat is paged once in the whole benchmark.
constexpr int kPagedPerRun = 10;
constexpr double kBound = 1.2;

QString chatId(int c)
{
    return u"c%1"_s.arg(c);
}

struct Pair {
    std::vector<double> store;
    std::vector<double> state;
};

// Times kSearchRepeats calls of each, alternating, and checks both found `expected` items.
template <typename Store, typename State>
void timeSearch(Pair& pair, bool counted, int expected, Store storeCall, State stateCall)
{
    double storeMs = 0;
    double stateMs = 0;
    for (int i = 0; i < kSearchRepeats; ++i) {
        // Which goes first alternates, so neither always finds the caches warm.
        std::optional<qsizetype> byStore, byState;
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Steady::now();
            if ((turn == 0) == (i % 2 == 0)) {
                byStore = take(storeCall()).size();
                storeMs += msSince(start);
            } else {
                byState = take(stateCall()).size();
                stateMs += msSince(start);
            }
        }
        if (*byStore != expected || *byState != expected)
            bench::fail("a search found the wrong number of messages");
    }
    if (counted) {
        pair.store.push_back(storeMs);
        pair.state.push_back(stateMs);
    }
}

double report(const char* name, const Pair& pair)
{
    const double a = median(pair.store);
    const double s = median(pair.state);
    std::printf("  %-18s store %8.1f ms   state %8.1f ms   ratio %5.2f  (bound %.2f)\n", name, a, s, s / a, kBound);
    return s / a;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    const int runs = std::clamp(argc > 1 ? std::atoi(argv[1]) : 1, 1, kChats / kPagedPerRun - 1);
    account.seed(velkani::bench::benchHistory(kChats, kPerChat, [](int i) {
        return i % kNeedleEvery == 0 ? u"bring the needle and thread"_s : u"see you at the station at eight"_s;
    }));

    AppState s(StateRole::headless);
    settle(s.initStore());
    // The checks the opening started end before anything is timed.
    databaseThread().drain();
    QCoreApplication::processEvents();
    MessageStore& store = s.messageStore();
    const QString term = u"needle"_s;
    const int perChatHits = std::min<int>(kPerChat / kNeedleEvery, MessageStore::kSearchLimit);
    const int allHits = std::min<int>(kChats * kPerChat / kNeedleEvery, MessageStore::kSearchAllLimit);

    Pair chatSearch, allSearch, olderPage;
    for (int run = 0; run <= runs; ++run) {
        // Run 0 warms the database's caches; it is not counted.
        const bool counted = run > 0;
        const Conversation chat = *s.loadedConversation(chatId(run));
        timeSearch(
            chatSearch, counted, perChatHits, [&] { return store.searchMessages(chatId(run), term); },
            [&] { return s.messages().searchChat(chat, term); });
        timeSearch(
            allSearch, counted, allHits, [&] { return store.searchAllMessages(term); },
            [&] { return s.messages().searchAllChats(term); });

        double storeMs = 0;
        double stateMs = 0;
        for (int k = 0; k < kPagedPerRun; ++k) {
            const QString id = chatId(run * kPagedPerRun + k);
            const Message first = s.loadedConversation(id)->messages().first();
            qsizetype page = 0;
            int added = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const auto start = Steady::now();
                if ((turn == 0) == (k % 2 == 0)) {
                    page = take(
                        store.loadOlderMessages(id, MessageClock::keyOf(first, MessageOrder::sent), first.id(), false))
                               .size();
                    storeMs += msSince(start);
                } else {
                    added = take(s.chats().loadOlderMessages(id));
                    stateMs += msSince(start);
                }
            }
            if (page != MessageStore::kOlderPageSize || added != MessageStore::kOlderPageSize)
                bench::fail("an older page came short");
        }
        if (counted) {
            olderPage.store.push_back(storeMs);
            olderPage.state.push_back(stateMs);
        }
    }

    std::printf("medians of %d runs (%d searches or %d pages per sample)\n", runs, kSearchRepeats, kPagedPerRun);
    const double ratios[] = { report("searchChat", chatSearch), report("searchAllChats", allSearch),
        report("loadOlderMessages", olderPage) };
    settle(s.messageStore().close());
    return std::all_of(std::begin(ratios), std::end(ratios), [](double r) { return r <= kBound; }) ? 0 : 1;
}
