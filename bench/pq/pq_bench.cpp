// Timings of the post-quantum library's entry points, and of the same
// operations in @noble/post-quantum run in the same session, with the ratio.
// Both sides are compared at steady state: every operation is warmed up for
// thousands of runs first and the medians are reported. The JavaScript side
// runs when tests/libs/pq/oracle has its node_modules. With
// VELKANI_PQ_PORTABLE=1 the library runs its portable kernels, with
// VELKANI_PQ_NO_AVX512=1 the AVX2 ones without the AVX-512VL Keccak.

#include "bench/support/bench_files.h"
#include "libs/pq/velkani_pq.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared by warmUp() and the command line in nobleTimings(), so both sides are asked for the same
// count and a change here moves them together.
constexpr int kWarmupRuns = 2000;
// The library computes a median only from two or more repetitions; with one, Collecting would find
// no aggregate and the final table would have no rows.
constexpr int kRepetitions = 9;

std::vector<uint8_t> filled(size_t n, uint8_t v)
{
    return std::vector<uint8_t>(n, v);
}

// One parameter set as data, so the same three benchmarks serve both sizes. Outputs come first in
// each call: keypair(pk, sk, seed), enc(ct, ss, pk), dec(ss, ct, sk).
struct Kem {
    int32_t (*keypair)(uint8_t*, uint8_t*, const uint8_t*);
    int32_t (*enc)(uint8_t*, uint8_t*, const uint8_t*);
    int32_t (*dec)(uint8_t*, const uint8_t*, const uint8_t*);
    // Buffer sizes in bytes. The functions take bare pointers, so a value too small here means
    // writes past the end of a vector.
    size_t pk, sk, ct;
};
const Kem kKem768 { mlkem768_keypair_derand, mlkem768_enc, mlkem768_dec, 1184, 2400, 1088 };
const Kem kKem1024 { mlkem1024_keypair_derand, mlkem1024_enc, mlkem1024_dec, 1568, 3168, 1568 };

void kemKeygen(benchmark::State& state, const Kem& k)
{
    // The fixed 64-byte seed makes every iteration derive the same key pair.
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(k.keypair(pk.data(), sk.data(), seed.data()));
}

void kemEncaps(benchmark::State& state, const Kem& k)
{
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7), ct = filled(k.ct, 0), ss = filled(32, 0);
    // Encapsulation needs a real public key; making it before the loop keeps key generation out of
    // the measured time.
    k.keypair(pk.data(), sk.data(), seed.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(k.enc(ct.data(), ss.data(), pk.data()));
}

void kemDecaps(benchmark::State& state, const Kem& k)
{
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7), ct = filled(k.ct, 0), ss = filled(32, 0);
    k.keypair(pk.data(), sk.data(), seed.data());
    // The ciphertext belongs to this key pair, so the loop times decapsulation of a matching
    // ciphertext.
    k.enc(ct.data(), ss.data(), pk.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(k.dec(ss.data(), ct.data(), sk.data()));
}

// ML-DSA-65 buffers plus a valid key pair and signature, ready before any loop starts, so
// dsaVerify need not sign anything itself.
struct DsaKeys {
    std::vector<uint8_t> pk = filled(1952, 0), sk = filled(4032, 0), sig = filled(3309, 0), msg = filled(32, 1);
    DsaKeys()
    {
        auto seed = filled(32, 9);
        mldsa65_keypair_internal(pk.data(), sk.data(), seed.data());
        size_t len = 0;
        mldsa65_signature(sig.data(), &len, msg.data(), msg.size(), nullptr, 0, sk.data());
    }
};

void dsaKeygen(benchmark::State& state)
{
    DsaKeys k;
    auto seed = filled(32, 9);
    for (auto _ : state)
        benchmark::DoNotOptimize(mldsa65_keypair_internal(k.pk.data(), k.sk.data(), seed.data()));
}

void dsaSign(benchmark::State& state)
{
    DsaKeys k;
    size_t len = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mldsa65_signature(k.sig.data(), &len, k.msg.data(), k.msg.size(), nullptr, 0, k.sk.data()));
}

void dsaVerify(benchmark::State& state)
{
    // Verification passes the same empty context (nullptr, 0) the constructor signed with; a
    // different one would make the signature invalid.
    DsaKeys k;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mldsa65_verify(k.sig.data(), k.sig.size(), k.msg.data(), k.msg.size(), nullptr, 0, k.pk.data()));
}

// Collects each benchmark's time per iteration in microseconds.
class Collecting : public benchmark::ConsoleReporter {
public:
    // Keyed by the registered name alone, such as "mlkem768_keygen", without the repetition
    // suffix; main looks up the oracle's results under the same names.
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Keeps the normal console output, which this override would otherwise replace.
        ConsoleReporter::ReportRuns(runs);
        // Times arrive in the run's own unit, and the multiplier is that unit's count per second:
        // 25000 ns * 1e6 / 1e9 = 25 us.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                micros[r.run_name.function_name]
                    = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
};

// {"name": micros, ...} from the oracle's one-line JSON answer.
std::map<std::string, double> nobleTimings()
{
    std::map<std::string, double> out;
    // A missing folder or node_modules stops the && chain before node starts; the output is then
    // empty, and so is the returned map.
    const std::string cmd = std::string("cd '") + velkani::bench::pqOracleFolder()
        + "' && [ -d node_modules ] && node oracle.mjs bench " + std::to_string(kWarmupRuns) + " 1000 2>/dev/null";
    // The deleter closes the pipe and waits for the child on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe.get()))
        text += buf;
    // A minimal scan, not a JSON parser: each quoted string is taken as a name and the number
    // after the next colon as its value. From {"a":31.5,"b":9} it stores a = 31.5, then resumes
    // after the name's closing quote and finds b. String values would be mistaken for names.
    size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string::npos) {
        const size_t end = text.find('"', pos + 1);
        if (end == std::string::npos)
            break;
        const std::string key = text.substr(pos + 1, end - pos - 1);
        out[key] = std::strtod(text.c_str() + text.find(':', end) + 1, nullptr);
        pos = end + 1;
    }
    return out;
}

// Runs every operation kWarmupRuns times before anything is timed.
void warmUp()
{
    // Sized for ML-KEM-1024, which also holds the smaller ML-KEM-768 values.
    std::vector<uint8_t> pk(1568), sk(3168), ct(1568), ss(32), seed = filled(64, 7);
    for (const Kem* k : { &kKem768, &kKem1024 })
        for (int i = 0; i < kWarmupRuns; ++i) {
            k->keypair(pk.data(), sk.data(), seed.data());
            k->enc(ct.data(), ss.data(), pk.data());
            k->dec(ss.data(), ct.data(), sk.data());
        }
    DsaKeys d;
    size_t len = 0;
    for (int i = 0; i < kWarmupRuns; ++i) {
        // Replaces the constructor's keys; the signing and verifying below then use this new pair.
        mldsa65_keypair_internal(d.pk.data(), d.sk.data(), seed.data());
        mldsa65_signature(d.sig.data(), &len, d.msg.data(), d.msg.size(), nullptr, 0, d.sk.data());
        mldsa65_verify(d.sig.data(), len, d.msg.data(), d.msg.size(), nullptr, 0, d.pk.data());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::pair<const char*, void (*)(benchmark::State&, const Kem&)> kemOps[]
        = { { "keygen", kemKeygen }, { "encaps", kemEncaps }, { "decaps", kemDecaps } };
    const std::pair<const char*, const Kem*> kemSets[] = { { "mlkem768", &kKem768 }, { "mlkem1024", &kKem1024 } };
    for (const auto& [set, kem] : kemSets)
        for (const auto& [op, fn] : kemOps)
            benchmark::RegisterBenchmark((std::string(set) + "_" + op).c_str(), fn, *kem)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
    using DsaOp = void (*)(benchmark::State&);
    const std::pair<const char*, DsaOp> dsaOps[]
        = { { "mldsa65_keygen", dsaKeygen }, { "mldsa65_sign", dsaSign }, { "mldsa65_verify", dsaVerify } };
    for (const auto& [name, fn] : dsaOps)
        benchmark::RegisterBenchmark(name, fn)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    // Set, non-empty and not starting with '0': "1" counts as on, "0" and "" as off.
    const auto switchedOn = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value && *value != '0';
    };
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    // Only a label: the first matching case wins, and nothing here selects the kernels.
    std::printf("kernels: %s\n",
        switchedOn("VELKANI_PQ_PORTABLE")        ? "portable (VELKANI_PQ_PORTABLE)"
            : !__builtin_cpu_supports("avx2")    ? "portable (no AVX2)"
            : switchedOn("VELKANI_PQ_NO_AVX512") ? "AVX2 (VELKANI_PQ_NO_AVX512)"
            : avx512                             ? "AVX2 with the AVX-512VL Keccak"
                                                 : "AVX2");
    warmUp();
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Runs after the library's own benchmarks, so the two sides don't compete for the processor.
    const auto noble = nobleTimings();
    if (noble.empty()) {
        std::printf("\n@noble/post-quantum timings unavailable (npm ci in tests/libs/pq/oracle)\n");
        return 0;
    }
    std::printf("\nmedians at steady state\n%-18s %12s %14s %8s\n", "operation", "ours (us)", "noble (us)", "ratio");
    // The map yields rows sorted by name, not in run order; operations the oracle didn't report
    // are skipped.
    for (const auto& [name, ours] : reporter.micros) {
        const auto it = noble.find(name);
        // The ratio is noble over ours, so above 1 the library is faster: 500 us against 25 us
        // prints 20.0x.
        if (it != noble.end())
            std::printf("%-18s %12.1f %14.1f %7.1fx\n", name.c_str(), ours, it->second, it->second / ours);
    }
    return 0;
}
