// The PIN unlock of a locked account over a database of 100,000 messages in
// 50 chats: tryUnlockWithPin from the typed PIN to the reopened store,
// beside AppPin::verify plus initStore alone. The lock's own passes (the
// duress check, the identity, the limiter, the drain) are the difference.
//   unlock_bench [runs]   (default 3; one warm-up run more, not counted)

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/app_pin.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/state/app_state.h"
#include "app/state/own_account/own_account_family.h"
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
const QString kPin = u"582914"_s;

// Lets the opening's background passes end, then closes the store.
void closeAfter(AppState& state)
{
    databaseThread().drain();
    QCoreApplication::processEvents();
    settle(state.messageStore().close());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(velkani::bench::dbCipherLibrary());
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    account.seed(velkani::bench::benchHistory(kChats, kPerChat));
    const QString record = QCoro::waitFor(AppPin::makeRecord(kPin, QCoro::waitFor(AppPin::calibrate())));
    {
        SecureStore settings;
        settle(settings.saveAppPin(record));
        settle(settings.saveAppLock(true));
    }

    std::vector<double> alone, unlock;
    for (int run = 0; run <= runs; ++run) {
        double aloneMs = 0;
        {
            AppState s(StateRole::headless);
            const auto start = Steady::now();
            if (!QCoro::waitFor(AppPin::verify(kPin, record)))
                bench::fail("the PIN does not verify");
            settle(s.initStore());
            aloneMs = msSince(start);
            closeAfter(s);
        }
        double unlockMs = 0;
        {
            AppState s(StateRole::headless);
            s.update([](AppStateValues& v) {
                v.locked = true;
                v.onboarded = true;
                v.connected = false;
            });
            const auto start = Steady::now();
            if (!QCoro::waitFor(s.ownAccount().tryUnlockWithPin(kPin)) || !s.messageStore().isOpen())
                bench::fail("the PIN did not unlock");
            unlockMs = msSince(start);
            closeAfter(s);
        }
        // Run 0 warms the caches and makes store B; it is not counted.
        if (run == 0)
            continue;
        alone.push_back(aloneMs);
        unlock.push_back(unlockMs);
    }
    const double a = median(alone);
    const double u = median(unlock);
    std::printf("medians of %d runs, ms\n", runs);
    std::printf("  AppPin::verify + initStore  %8.1f\n", a);
    std::printf("  tryUnlockWithPin            %8.1f\n", u);
    std::printf("  ratio                       %8.2f  (at most 1.20)\n", u / a);
    return u / a <= 1.2 ? 0 : 1;
}
