// The store opening over a database of 100,000 messages in 50 chats: the
// state's initStore (key derivation, opening, inbox, repairs, call log,
// stories, timers, health check, second store) beside MessageStore.open
// plus loadConversations alone. The state's passes are the difference.
//   store_opening_bench [runs]   (default 5; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/state/app_state.h"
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

constexpr int kChats = 50;
constexpr int kPerChat = 2000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString key = VelkaniIdentity::deriveDbKey(kPhrase);
    account.seed(velkani::bench::benchHistory(kChats, kPerChat));

    std::vector<double> alone, state;
    for (int run = 0; run <= runs; ++run) {
        double aloneMs = 0;
        {
            MessageStore store;
            const auto start = Steady::now();
            settle(store.open(key));
            settle(store.loadConversations(false));
            aloneMs = msSince(start);
            settle(store.close());
        }
        double stateMs = 0;
        {
            AppState s(StateRole::headless);
            const auto start = Steady::now();
            settle(s.initStore());
            stateMs = msSince(start);
            // The health check started by the opening ends before the next run.
            databaseThread().drain();
            QCoreApplication::processEvents();
            settle(s.messageStore().close());
        }
        // Run 0 warms the caches and makes store B; it is not counted.
        if (run == 0)
            continue;
        alone.push_back(aloneMs);
        state.push_back(stateMs);
    }
    const double a = median(alone);
    const double s = median(state);
    std::printf("medians of %d runs, ms\n", runs);
    std::printf("  open + loadConversations  %8.1f\n", a);
    std::printf("  initStore                 %8.1f\n", s);
    std::printf("  state's passes            %8.1f  (+%.0f%%)\n", s - a, (s - a) / a * 100);
    SecureBackend::setInstance(nullptr);
    return 0;
}
