// The post-quantum self-test: its three outcomes, the diagnoses of broken
// vector files and libraries, and the process-wide result.

#include "app/crypto/pq/pq_kat.h"
#include "app/util/json.h"
#include "tests/libs/pq/pq_test_libs.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace velkani;
using velkani::pq::test::fakeLibraryPath;
using velkani::pq::test::realLibraryPath;

namespace {

// The index matters: vectorCopy and the table of broken files select a file by its position here.
const char* const kFiles[] = { "mlkem768_kat.json", "mlkem1024_kat.json", "mldsa65_kat.json" };

// The implementations of one library build.
struct Build {
    explicit Build(const QString& path) : lib(path) { }
    // Members are initialised in declaration order, so the library must stay ahead of the objects
    // built from it, and dsaBinding ahead of dsa. Destruction runs the other way round.
    NativePqLibrary lib;
    MlKemNativeKem kem768 { kPqParams768, lib };
    MlKemNativeKem kem1024 { kPqParams1024, lib };
    MLDSAImpl dsaBinding = MLDSAImpl::forLibrary(lib);
    MlDsaNativeSig dsa { dsaBinding };
};

// A copy of the packaged vectors with one file changed.
QString vectorCopy(QTemporaryDir& dir, int file, const std::function<void(Json&)>& change)
{
    // The copy repeats the layout of the Qt resources, where ":" is the root, so a run can be
    // given either root.
    QDir(dir.path()).mkpath(QStringLiteral("assets/pq"));
    for (int i = 0; i < 3; ++i) {
        QFile in(QStringLiteral(":/assets/pq/") + QLatin1StringView(kFiles[i]));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray text = in.readAll();
        // Only the chosen file goes through the JSON parser; the other two are copied byte for
        // byte.
        if (i == file) {
            Json j = Json::parse(text.toStdString());
            change(j);
            text = QByteArray::fromStdString(j.dump(1));
        }
        QFile out(dir.path() + QStringLiteral("/assets/pq/") + QLatin1StringView(kFiles[i]));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    // The directory belongs to the caller's QTemporaryDir and vanishes with it, so that object
    // must outlive the run.
    return dir.path();
}

// Takes the ML-KEM and ML-DSA implementations from separate builds, so a test can pair a faulty
// half with a working one and know which of them caused the result.
PqKatResult runOn(const Build& kems, const Build& dsa, const QString& root)
{
    return velkani::test::await(PqKat::runWith(&kems.kem768, &kems.kem1024, &dsa.dsa, root));
}

// Groups of hex digits with blanks and line breaks between them.
std::string spaced(const std::string& hex)
{
    // A separator follows every eighth digit, and every eighth separator is a line break: a blank
    // after digit 8, a newline after digit 64.
    std::string out;
    for (size_t i = 0; i < hex.size(); ++i) {
        out += hex[i];
        if (i % 8 == 7)
            out += (i % 64 == 63) ? "\n" : " ";
    }
    return out;
}

} // namespace

TEST(PqKat, working_library_and_packaged_vectors_pass)
{
    const Build real(realLibraryPath());
    const PqKatResult r = runOn(real, real, QStringLiteral(":"));
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.code, QStringLiteral("kat_ok"));
    EXPECT_EQ(r.detail, QStringLiteral("FIPS 203 (ML-KEM-768, ML-KEM-1024) and FIPS 204 (ML-DSA-65) vectors verified"));
}

TEST(PqKat, missing_library_fails_in_the_first_stage)
{
    // Both halves lack a library, yet the report must name ML-KEM-768, the first stage. Only the
    // prefix is compared, which leaves the wording of the load error open.
    const Build missing(QStringLiteral("/nonexistent/libvelkani_pq.so"));
    const PqKatResult r = runOn(missing, missing, QStringLiteral(":"));
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.code, QStringLiteral("kat_fail"));
    EXPECT_TRUE(r.detail.startsWith(QStringLiteral("ML-KEM-768 self-test: "))) << r.detail.toStdString();
}

TEST(PqKat, missing_vector_files_give_novectors_after_structural_checks)
{
    const Build real(realLibraryPath());
    QTemporaryDir empty;
    // The directory exists but has no assets/pq in it. The result is still a failure, with a code
    // of its own that sets absent vectors apart from wrong ones.
    const PqKatResult r = runOn(real, real, empty.path());
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.code, QStringLiteral("kat_novectors"));
    EXPECT_EQ(r.detail, QStringLiteral("NIST vectors absent and required"));

    // Valid JSON whose top level is an array counts as no vectors, not as a mismatch. The two
    // ML-KEM files are intact here, so one unusable file is enough.
    QTemporaryDir notObject;
    vectorCopy(notObject, 2, [](Json& j) { j = Json::array({ 1, 2 }); });
    EXPECT_EQ(runOn(real, real, notObject.path()).code, QStringLiteral("kat_novectors"));
}

TEST(PqKat, broken_vector_files_are_diagnosed)
{
    const Build real(realLibraryPath());
    // One change to one vector file, with the exact diagnosis it must produce.
    struct Row {
        const char* name;
        int file;
        std::function<void(Json&)> change;
        QString detail; // empty: the run must pass
    };
    const Row rows[] = {
        { "other parameter set", 0, [](Json& j) { j["parameterSet"] = "ML-KEM-1024"; },
            QStringLiteral("FIPS 203 vectors: vector file is ML-KEM-1024, wanted ML-KEM-768") },
        { "empty encap list", 1, [](Json& j) { j["encap"] = Json::array(); },
            QStringLiteral("FIPS 203 vectors: ML-KEM-1024 vector file incomplete") },
        { "wrong dk", 0,
            [](Json& j) {
                // Swaps the first digit for another valid one, so the value keeps its length and
                // still decodes; only the comparison of dk can fail.
                std::string& dk = j["keygen"][0]["dk"].get_ref<std::string&>();
                dk[0] = dk[0] == '0' ? '1' : '0';
            },
            QStringLiteral("FIPS 203 vectors: ML-KEM-768 keygen tc1: dk mismatch") },
        { "wrong decap secret", 0, [](Json& j) { j["decap"][1]["k"] = std::string(64, '0'); },
            QStringLiteral(
                "FIPS 203 vectors: ML-KEM-768 decap tc2 (modified ciphertext (implicit rejection)): k mismatch") },
        { "dsa other set", 2, [](Json& j) { j["parameterSet"] = "ML-DSA-87"; },
            QStringLiteral("FIPS 204 vectors: vector file is ML-DSA-87, wanted ML-DSA-65") },
        { "dsa short seed", 2, [](Json& j) { j["keygen"][0]["seed"] = "00112233"; },
            QStringLiteral("FIPS 204 vectors: ML-DSA keygen seed must be 32 bytes") },
        { "valid case marked invalid", 2, [](Json& j) { j["sigver"][0]["passed"] = false; },
            QStringLiteral("FIPS 204 vectors: ML-DSA-65 sigver tc1 (valid signature): got valid") },
        { "only invalid signatures", 2,
            [](Json& j) {
                // Keeps just the cases expected to fail. A verifier that rejects everything would
                // satisfy such a list, so the self-test must demand at least one valid signature.
                Json kept = Json::array();
                for (const Json& c : j["sigver"])
                    if (!c["passed"].get<bool>())
                        kept.push_back(c);
                j["sigver"] = kept;
            },
            QStringLiteral("FIPS 204 vectors: ML-DSA-65 sigver: no positive case") },
        { "hex with blanks and line breaks", 0,
            [](Json& j) {
                // Changes the layout but not the digits, so this row must pass.
                for (Json& c : j["keygen"])
                    c["ek"] = spaced(c["ek"].get<std::string>());
            },
            QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory for each row, so no change carries over into the next one.
        QTemporaryDir dir;
        const QString root = vectorCopy(dir, row.file, row.change);
        const PqKatResult r = runOn(real, real, root);
        if (row.detail.isEmpty()) {
            EXPECT_EQ(r.code, QStringLiteral("kat_ok")) << r.detail.toStdString();
        } else {
            EXPECT_EQ(r.code, QStringLiteral("kat_fail"));
            EXPECT_EQ(r.detail, row.detail);
        }
    }
}

TEST(PqKat, library_reading_seed_as_z_then_d_gets_the_swap_hint)
{
    const Build swapped(fakeLibraryPath());
    const Build real(realLibraryPath());
    // The faulty build supplies ML-KEM only. Its swapped seed still yields a working key pair, so
    // the failure appears at the first key generation vector and not in the structural stage, and
    // the detail must name the seed order as the cause.
    const PqKatResult r = runOn(swapped, real, QStringLiteral(":"));
    EXPECT_EQ(r.code, QStringLiteral("kat_fail"));
    EXPECT_EQ(r.detail,
        QStringLiteral("FIPS 203 vectors: ML-KEM-768 keygen tc1: ek mismatch "
                       "(binding wants z\u2016d, not d\u2016z \u2014 swap in MlKemNativeKem)"));
}

TEST(PqKat, signature_check_that_accepts_everything_fails_structurally)
{
    const Build real(realLibraryPath());
    const Build lax(fakeLibraryPath());
    // Working ML-KEM lets the run reach the ML-DSA stage. The fake verifier also accepts a
    // signature under a different context, and that must be caught by the structural checks,
    // before any FIPS 204 vector is blamed.
    const PqKatResult r = runOn(real, lax, QStringLiteral(":"));
    EXPECT_EQ(r.detail, QStringLiteral("ML-DSA-65 self-test: context ignored"));
}

TEST(PqKat, hex_decoding_ignores_separators_and_a_last_odd_digit)
{
    EXPECT_EQ(PqKat::decodeHex("0a1B2c"), QByteArray::fromHex("0a1b2c"));
    EXPECT_EQ(PqKat::decodeHex(" 0a 1B\n2c\t"), QByteArray::fromHex("0a1b2c"));
    // Five digits give two bytes, and the unpaired last digit is dropped. In the next line no
    // character is a hex digit, so the result is empty.
    EXPECT_EQ(PqKat::decodeHex("0a1b2"), QByteArray::fromHex("0a1b"));
    EXPECT_EQ(PqKat::decodeHex("zz"), QByteArray());
}

TEST(PqKatProcess, concurrent_first_callers_get_the_same_kept_result)
{
    // Must come before the first call of PqKat::run, whose result is kept for the whole process.
    pq::test::useRealLibraryForProcess();
    std::optional<PqKatResult> first, second;
    // Writes through a reference held in the coroutine frame, so both optionals must outlive their
    // tasks.
    auto ask = [](std::optional<PqKatResult>& out) -> QCoro::Task<> { out = co_await PqKat::run(); };
    // QCoro tasks start when called, not when awaited, so both requests are made before either is
    // waited for.
    QCoro::Task<> a = ask(first);
    QCoro::Task<> b = ask(second);
    velkani::test::await(std::move(a));
    velkani::test::await(std::move(b));
    // Guards the dereferences below: an optional stays empty if its coroutine never finished.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->code, QStringLiteral("kat_ok")) << first->detail.toStdString();
    EXPECT_EQ(second->code, first->code);
    // Every later caller reads the kept result whole.
    for (int later = 0; later < 3; ++later) {
        const PqKatResult again = velkani::test::await(PqKat::run());
        EXPECT_EQ(again.code, first->code);
        EXPECT_EQ(again.detail, first->detail);
    }
}
