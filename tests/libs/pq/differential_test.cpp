// Differential tests against an independent implementation
// (@noble/post-quantum, run by tests/libs/pq/oracle/oracle.mjs) on fresh
// random inputs: identical keys, ciphertexts, secrets and deterministic
// signatures, and each side's hedged signatures verified by the other.

#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/pq_kem.h"
#include "app/util/json.h"
#include "libs/pq/mldsa.h"
#include "libs/pq/random.h"
#include "tests/libs/pq/pq_test_libs.h"
#include "tests/support/prerequisite.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Serves both as node's working directory and as the root for the probe that decides whether the
// oracle is installed.
QString oracleDir()
{
    return pq::test::sourceDir() + QStringLiteral("/tests/libs/pq/oracle");
}

// Returns n fresh bytes; n may be 0, as for the first signature case, and then gives an empty
// array. A generator failure is recorded as a test failure, but the buffer is still returned.
QByteArray random(int n)
{
    QByteArray out(n, '\0');
    EXPECT_TRUE(pq::randomBytes(reinterpret_cast<uint8_t*>(out.data()), static_cast<size_t>(n)));
    return out;
}

std::string hexOf(const QByteArray& b)
{
    return b.toHex().toStdString();
}

// Sends the whole request to one node process as JSON on standard input and parses its standard
// output as the answer. The checks are EXPECT, not ASSERT, because gtest's ASSERT macros can only
// return from void functions.
Json askOracle(const Json& request)
{
    QProcess node;
    node.setWorkingDirectory(oracleDir());
    node.start(QStringLiteral("node"), { QStringLiteral("oracle.mjs"), QStringLiteral("cases") });
    EXPECT_TRUE(node.waitForStarted(10000));
    node.write(QByteArray::fromStdString(request.dump()));
    // Ends node's standard input, so a reader that collects input until end of file can go on to
    // compute.
    node.closeWriteChannel();
    // No event loop runs here, so this wait also pushes the buffered request through the pipe. The
    // limit is two minutes for all cases together.
    EXPECT_TRUE(node.waitForFinished(120000));
    EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    return Json::parse(node.readAllStandardOutput().toStdString());
}

} // namespace

TEST(PqDifferential, keys_ciphertexts_secrets_and_signatures_match_the_independent_implementation)
{
    if (!QDir(oracleDir() + QStringLiteral("/node_modules/@noble/post-quantum")).exists())
        VELKANI_SKIP_OR_FAIL("oracle not installed (scripts/setup runs npm ci in tests/libs/pq/oracle)");

    // Declared before everything built from it, so it is destroyed last.
    NativePqLibrary lib(pq::test::realLibraryPath());
    const MlKemNativeKem kem768(kPqParams768, lib), kem1024(kPqParams1024, lib);
    const MLDSAImpl binding = MLDSAImpl::forLibrary(lib);
    const MlDsaNativeSig dsa(binding);

    // Keeps our results until the oracle has answered. The position in the vector is the only link
    // to the answer, so requests and cases must be appended in the same order.
    struct KemCase {
        const MlKemNativeKem* kem;
        QByteArray seed, m;
        PqKeyPair pair;
        PqEncapsulation enc;
        PqEncapsulation ours; // with fresh randomness, for the oracle to decapsulate
    };
    std::vector<KemCase> kemCases;
    Json request = { { "kem", Json::array() }, { "dsa", Json::array() } };
    for (int i = 0; i < 8; ++i) {
        // Even cases use ML-KEM-768 and odd ones ML-KEM-1024, four of each.
        const MlKemNativeKem* kem = i % 2 ? &kem1024 : &kem768;
        const QByteArray seed = random(64), m = random(32);
        PqKeyPair pair = kem->keygenFromSeed(seed);
        // With m given, encapsulation is deterministic, so ciphertext and secret can be compared
        // byte for byte.
        PqEncapsulation enc = kem->encaps(pair.publicKey(), m);
        PqEncapsulation ours = kem->encaps(pair.publicKey());
        // Only inputs and the ciphertext made with fresh randomness are sent. Our keys and
        // expected secrets stay here, so the oracle has to derive its own.
        request["kem"].push_back({ { "set", kem->params().parameterSet }, { "seed", hexOf(seed) }, { "m", hexOf(m) },
            { "ct", hexOf(ours.ciphertext()) } });
        // The moves come last because the request above still reads the key pair and the
        // ciphertext.
        kemCases.push_back({ kem, seed, m, std::move(pair), std::move(enc), std::move(ours) });
    }

    struct DsaCase {
        QByteArray seed, msg, ctx;
        PqSigKeyPair pair;
        QByteArray deterministic;
    };
    std::vector<DsaCase> dsaCases;
    for (int i = 0; i < 6; ++i) {
        // Message lengths run 0, 37, 74, 111, 148, 185 and context lengths 0, 3, 6, 9, 12, 255, so
        // both the empty context and the longest one FIPS 204 allows are covered.
        const QByteArray seed = random(32), msg = random(i * 37), ctx = random(i == 5 ? 255 : i * 3);
        PqSigKeyPair pair = dsa.keygenFromSeed(seed);
        QByteArray det(static_cast<qsizetype>(pq::kDsaSignatureBytes), '\0');
        const uint8_t zero[32] = {};
        // Calls the core directly to supply the randomness itself: 32 zero bytes select the
        // deterministic variant of FIPS 204, whose output can be compared exactly.
        EXPECT_TRUE(pq::mldsa65Sign(reinterpret_cast<uint8_t*>(det.data()),
            { reinterpret_cast<const uint8_t*>(msg.constData()), static_cast<size_t>(msg.size()) },
            { reinterpret_cast<const uint8_t*>(ctx.constData()), static_cast<size_t>(ctx.size()) },
            reinterpret_cast<const uint8_t*>(pair.secretKey().constData()), zero));
        // A hedged signature differs on each run, so it is not kept for comparison; it goes to the
        // oracle to be verified.
        const QByteArray hedged = dsa.sign(pair.secretKey(), msg, ctx);
        request["dsa"].push_back(
            { { "seed", hexOf(seed) }, { "msg", hexOf(msg) }, { "ctx", hexOf(ctx) }, { "sig", hexOf(hedged) } });
        dsaCases.push_back({ seed, msg, ctx, std::move(pair), std::move(det) });
    }

    const Json answer = askOracle(request);
    // Stops the test on a short answer, before the loop indexes past its end.
    ASSERT_EQ(answer["kem"].size(), kemCases.size());
    for (size_t i = 0; i < kemCases.size(); ++i) {
        SCOPED_TRACE(
            "kem case " + std::to_string(i) + " ML-KEM-" + std::to_string(kemCases[i].kem->params().parameterSet));
        const Json& o = answer["kem"][i];
        EXPECT_EQ(o["ek"], hexOf(kemCases[i].pair.publicKey()));
        EXPECT_EQ(o["dk"], hexOf(kemCases[i].pair.secretKey()));
        EXPECT_EQ(o["c"], hexOf(kemCases[i].enc.ciphertext()));
        EXPECT_EQ(o["k"], hexOf(kemCases[i].enc.sharedSecret()));
        // The other direction: the secret for the ciphertext we sent must equal the one our
        // encapsulation produced.
        EXPECT_EQ(o["kOfOurs"], hexOf(kemCases[i].ours.sharedSecret()));
    }
    ASSERT_EQ(answer["dsa"].size(), dsaCases.size());
    for (size_t i = 0; i < dsaCases.size(); ++i) {
        SCOPED_TRACE("dsa case " + std::to_string(i));
        const Json& o = answer["dsa"][i];
        const DsaCase& c = dsaCases[i];
        EXPECT_EQ(o["pk"], hexOf(c.pair.publicKey()));
        EXPECT_EQ(o["sk"], hexOf(c.pair.secretKey()));
        EXPECT_EQ(o["sigDet"], hexOf(c.deterministic));
        EXPECT_EQ(o["oursValid"], true);
        EXPECT_EQ(o["oursValidOtherCtx"], false);
        const QByteArray theirs = QByteArray::fromHex(QByteArray::fromStdString(o["sigHedged"].get<std::string>()));
        EXPECT_TRUE(dsa.verify(c.pair.publicKey(), c.msg, theirs, c.ctx));
        // One extra context byte must make the signature invalid. In case 5 the context grows to
        // 256 bytes, over the limit, and the result must be false there too.
        EXPECT_FALSE(dsa.verify(c.pair.publicKey(), c.msg, theirs, c.ctx + 'x'));
    }
}
