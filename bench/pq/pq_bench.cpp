// Timings of the post-quantum library's entry points, and of the same
// operations in @noble/post-quantum run in the same session, with the ratio.
// The JavaScript side runs when tests/libs/pq/oracle has its node_modules.

#include "libs/pq/velkani_pq.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> filled(size_t n, uint8_t v)
{
    return std::vector<uint8_t>(n, v);
}

struct Kem {
    int32_t (*keypair)(uint8_t*, uint8_t*, const uint8_t*);
    int32_t (*enc)(uint8_t*, uint8_t*, const uint8_t*);
    int32_t (*dec)(uint8_t*, const uint8_t*, const uint8_t*);
    size_t pk, sk, ct;
};
const Kem kKem768 { mlkem768_keypair_derand, mlkem768_enc, mlkem768_dec, 1184, 2400, 1088 };
const Kem kKem1024 { mlkem1024_keypair_derand, mlkem1024_enc, mlkem1024_dec, 1568, 3168, 1568 };

void kemKeygen(benchmark::State& state, const Kem& k)
{
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(k.keypair(pk.data(), sk.data(), seed.data()));
}

void kemEncaps(benchmark::State& state, const Kem& k)
{
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7), ct = filled(k.ct, 0), ss = filled(32, 0);
    k.keypair(pk.data(), sk.data(), seed.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(k.enc(ct.data(), ss.data(), pk.data()));
}

void kemDecaps(benchmark::State& state, const Kem& k)
{
    auto pk = filled(k.pk, 0), sk = filled(k.sk, 0), seed = filled(64, 7), ct = filled(k.ct, 0), ss = filled(32, 0);
    k.keypair(pk.data(), sk.data(), seed.data());
    k.enc(ct.data(), ss.data(), pk.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(k.dec(ss.data(), ct.data(), sk.data()));
}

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
    DsaKeys k;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mldsa65_verify(k.sig.data(), k.sig.size(), k.msg.data(), k.msg.size(), nullptr, 0, k.pk.data()));
}

// Collects each benchmark's time per iteration in microseconds.
class Collecting : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            micros[r.benchmark_name()] = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
};

// {"name": micros, ...} from the oracle's one-line JSON answer.
std::map<std::string, double> nobleTimings()
{
    std::map<std::string, double> out;
    const std::string cmd = std::string("cd '") + VELKANI_PQ_ORACLE_DIR
        + "' && [ -d node_modules ] && node oracle.mjs bench 30 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe.get()))
        text += buf;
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

} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("mlkem768_keygen", kemKeygen, kKem768);
    benchmark::RegisterBenchmark("mlkem768_encaps", kemEncaps, kKem768);
    benchmark::RegisterBenchmark("mlkem768_decaps", kemDecaps, kKem768);
    benchmark::RegisterBenchmark("mlkem1024_keygen", kemKeygen, kKem1024);
    benchmark::RegisterBenchmark("mlkem1024_encaps", kemEncaps, kKem1024);
    benchmark::RegisterBenchmark("mlkem1024_decaps", kemDecaps, kKem1024);
    benchmark::RegisterBenchmark("mldsa65_keygen", dsaKeygen);
    benchmark::RegisterBenchmark("mldsa65_sign", dsaSign);
    benchmark::RegisterBenchmark("mldsa65_verify", dsaVerify);
    benchmark::Initialize(&argc, argv);
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto noble = nobleTimings();
    if (noble.empty()) {
        std::printf("\n@noble/post-quantum timings unavailable (npm ci in tests/libs/pq/oracle)\n");
        return 0;
    }
    std::printf("\n%-18s %12s %14s %8s\n", "operation", "ours (us)", "noble (us)", "ratio");
    for (const auto& [name, ours] : reporter.micros) {
        const auto it = noble.find(name);
        if (it != noble.end())
            std::printf("%-18s %12.1f %14.1f %7.1fx\n", name.c_str(), ours, it->second, it->second / ours);
    }
    return 0;
}
