// The CPU of a group video call per member: three group call engines in one
// process on loopback (test sources, 127.0.0.1), each holding two sealed
// legs, against two one-to-one call engines in a sealed video call, each
// held for the benchmark's seconds. The process CPU divided by the members
// and the seconds gives each member's share of one core.

#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_fan_out.h"
#include "bench/calls/engine_pair.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Compares the CPU each member costs in a three-way group video call and in a one-to-one video
// call. Each benchmark first brings its call up, then passes the result to `hold`, which runs the
// event loop for the given seconds and divides the CPU of the process by the members. In the
// group, a signal sent by one engine goes through `deliver`, which asks the fan-out plan for the
// recipients and posts the signal to their engines. All engines use the one loopback media engine,
// so only a figure for the whole process can be split between members.
const QString kGroup = u"bench-group"_s;

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Holds the call for `seconds` and reports the CPU share of each of `members`.
void hold(benchmark::State& state, int members, bool up)
{
    // A call that failed to come up is reported as an error without counters, and the wait is left
    // out.
    if (!up) {
        state.SkipWithError("the call did not come up");
        return;
    }
    // Taken once the call is up, so the cost of connecting is not part of the share.
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < state.range(0) * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double cpu = cpuSeconds() - before;
    state.counters["cpu_s"] = cpu;
    // With 12 CPU seconds, 3 members and 20 s this is 12 / 3 / 20 = 0.2 of one core each.
    state.counters["cpu_share_per_member"] = cpu / members / (double(clock.elapsed()) / 1000.0);
}

// Three members whose signals reach each other queued, as the fan-out plan delivers them.
struct GroupTrio {
    // Index i here and in `engines` is the same member; `deliver` relies on this to get from an
    // account name to its engine.
    std::array<QString, 3> accounts { u"ana"_s, u"bo"_s, u"cy"_s };
    std::array<std::unique_ptr<GroupCallEngine>, 3> engines;

    GroupTrio()
    {
        for (std::size_t i = 0; i < engines.size(); ++i) {
            const QString me = accounts[i];
            // The callbacks keep `this` and the index, so a trio has to stay at the address where
            // it was built.
            engines[i] = std::make_unique<GroupCallEngine>([]() -> QCoro::Task<Json> { co_return Json::array(); },
                nullptr, [me]() -> std::optional<QString> { return me; },
                [this, i](QString, Json signal, std::optional<QString> wake) -> QCoro::Task<> {
                    deliver(i, signal, wake);
                    co_return;
                },
                []() -> MediaEngine& { return loopbackEngine(); });
            engines[i]->mediaE2eeAllowed = [] { return true; };
        }
    }

    void deliver(std::size_t from, const Json& signal, const std::optional<QString>& wake)
    {
        // Everyone but the sender: for index 0 that leaves bo and cy.
        QStringList others;
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (i != from)
                others.append(accounts[i]);
        }
        // The plan works from the sender's own view of the call. While the sender knows of none,
        // empty sets stand in for the members and for those ever seen.
        const std::optional<GroupCallInfo> call = engines[from]->infoFor(kGroup);
        for (const GroupCallFan& fan : planGroupCallFanOut(signal, call ? call->everSeen : QSet<QString>(), others,
                 call ? call->members : QSet<QString>(), wake)) {
            for (const QString& to : fan.recipients) {
                // Turns a name back into an engine: cy is at index 2. The recipients must be among
                // `accounts`, since the result of the search is used as an index directly.
                GroupCallEngine* target
                    = engines[std::find(accounts.begin(), accounts.end(), to) - accounts.begin()].get();
                // Posted instead of called, so the receiver does not run inside the sender's
                // callback. The signal is captured by value because the reference ends with this
                // call, and the target as context drops the post if that engine is gone.
                QTimer::singleShot(0, target, [target, sender = accounts[from], signal] {
                    auto handling = target->handleCtl(sender, signal);
                    Q_UNUSED(handling);
                });
            }
        }
    }

    bool up() const
    {
        // Every member has to be linked to the other two, three links in all, and to report its
        // media as sealed.
        for (const auto& engine : engines) {
            if (engine->connectedCount() != 2 || !engine->mediaSealed())
                return false;
        }
        return true;
    }

    ~GroupTrio()
    {
        // Shut down one at a time while all three engines still exist, because a signal sent on
        // leaving is looked up and delivered through the others.
        for (const auto& engine : engines)
            wait(engine->shutdown());
        spinUntil([] { return false; }, 300);
    }
};

void BM_GroupVideoCallPerMember(benchmark::State& state)
{
    for (auto _ : state) {
        GroupTrio trio;
        bool up = wait(trio.engines[0]->start(kGroup, true));
        // The other two learn of the call only from delivered signals, so they cannot join before
        // those have arrived. Each `up &&` skips the remaining steps after a failure and leaves
        // the report to `hold`.
        up = up && spinUntil([&] { return trio.engines[1]->infoFor(kGroup) && trio.engines[2]->infoFor(kGroup); });
        up = up && wait(trio.engines[1]->join(kGroup));
        // The second member is connected to the first before the third joins, so the links form in
        // the same order in each run.
        up = up && spinUntil([&] { return trio.engines[1]->connectedCount() == 1; });
        up = up && wait(trio.engines[2]->join(kGroup));
        up = up && spinUntil([&] { return trio.up(); });
        hold(state, 3, up);
    }
}
BENCHMARK(BM_GroupVideoCallPerMember)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OneToOneVideoCallPerMember(benchmark::State& state)
{
    for (auto _ : state) {
        EnginePair pair;
        // Set on both ends before the call is placed, so it already applies when the negotiation
        // starts.
        pair.caller->mediaE2eeAllowed = [] { return true; };
        pair.callee->mediaE2eeAllowed = [] { return true; };
        auto placing = pair.caller->startCall(u"bob"_s, true);
        // The wait for active is an argument and so finishes before `hold` reads its first CPU
        // figure.
        hold(state, 2, spinUntil([&] { return pair.active(); }));
        pair.end();
    }
}
BENCHMARK(BM_OneToOneVideoCallPerMember)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace velkani

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
