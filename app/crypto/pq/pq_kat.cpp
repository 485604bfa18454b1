/*
 * Decides whether the post-quantum code may be used, by running it against itself and against
 * stored vectors. PqKat::run() calls runWith() and keeps the result; runWith() takes its stages in
 * order: both ML-KEM sets, ML-DSA-65, loading the files, then the FIPS 203 and FIPS 204 vectors. A
 * check reports a fault by throwing, stage() turns the exception into a kat_fail result, and the
 * first failed stage ends the run. PqAuth waits for this result and does no ML-DSA work unless
 * passed is true.
 */
#include "app/crypto/pq/pq_kat.h"

#include "app/crypto/pq/pq_errors.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/constant_time.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"
#include "app/util/worker.h"

#include <QFile>

#include <array>
#include <optional>

namespace velkani {

namespace {

const QString kOkDetail
    = QStringLiteral("FIPS 203 (ML-KEM-768, ML-KEM-1024) and FIPS 204 (ML-DSA-65) vectors verified");
const QString kNoVectorsDetail = QStringLiteral("NIST vectors absent and required");

// Lengths first, then every byte, so the time does not show where two
// values first differ.
bool same(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && constantTimeEqual(bytesOf(a), bytesOf(b));
}

// The text ends up in the result's detail, after the prefix that stage() was given.
[[noreturn]] void fail(const std::string& text)
{
    throw PqStateError(text);
}

// Byte i is start + step * i, cut to 8 bits: sequence(32, 0, 3) gives 0, 3, 6 and so on up to 93.
QByteArray sequence(int count, int start, int step)
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<char>((start + step * i) & 0xff);
    return out;
}

void checkKem(const PqKem& kem)
{
    const PqParams& p = kem.params();
    const QByteArray seedA = sequence(64, 0, 1);
    const PqKeyPair a = kem.keygenFromSeed(seedA);
    if (a.publicKey().size() != p.publicKeySize || a.secretKey().size() != p.secretKeySize)
        fail("wrong sizes ek=" + std::to_string(a.publicKey().size()) + " dk=" + std::to_string(a.secretKey().size()));
    const PqKeyPair again = kem.keygenFromSeed(seedA);
    if (!same(again.publicKey(), a.publicKey()) || !same(again.secretKey(), a.secretKey()))
        fail("keygen not deterministic for a fixed seed");
    // Starts at 7 instead of 0, so each byte differs from seedA. Pair b serves again below as the
    // wrong key.
    const PqKeyPair b = kem.keygenFromSeed(sequence(64, 7, 1));
    if (same(b.publicKey(), a.publicKey()))
        fail("keygen ignores its seed");
    const PqEncapsulation enc = kem.encaps(a.publicKey());
    if (enc.ciphertext().size() != p.ciphertextSize || enc.sharedSecret().size() != kPqSharedSecretSize)
        fail("wrong encaps sizes");
    if (same(enc.sharedSecret(), QByteArray(kPqSharedSecretSize, '\0')))
        fail("shared secret all-zero");
    if (!same(kem.decaps(enc.ciphertext(), a.secretKey()), enc.sharedSecret()))
        fail("round-trip mismatch");
    // ML-KEM does not report a wrong key: decapsulation returns another secret, so the test
    // compares values. An exception here would fail the stage.
    if (same(kem.decaps(enc.ciphertext(), b.secretKey()), enc.sharedSecret()))
        fail("decaps succeeds with the wrong key");
}

// Shows first that a right signature is accepted, then changes the context, the message and the
// public key one at a time, each of which must turn verify false. Since verify also answers false
// on errors, the positive check is what gives the negative ones their meaning.
void checkDsa(const MlDsaNativeSig& dsa)
{
    const QByteArray seed = sequence(32, 0, 3);
    const PqSigKeyPair pair = dsa.keygenFromSeed(seed);
    if (pair.publicKey().size() != kMlDsaPublicKeySize || pair.secretKey().size() != kMlDsaSecretKeySize)
        fail("wrong sizes pk=" + std::to_string(pair.publicKey().size())
            + " sk=" + std::to_string(pair.secretKey().size()));
    if (!same(dsa.keygenFromSeed(seed).publicKey(), pair.publicKey()))
        fail("keygen not deterministic for a fixed seed");
    QByteArray message = QByteArrayLiteral("velkani pq self-test");
    const QByteArray context = QByteArrayLiteral("velkani/kat");
    const QByteArray sig = dsa.sign(pair.secretKey(), message, context);
    if (sig.size() != kMlDsaSignatureSize)
        fail("wrong signature size");
    if (!dsa.verify(pair.publicKey(), message, sig, context))
        fail("own signature does not verify");
    if (dsa.verify(pair.publicKey(), message, sig, QByteArrayLiteral("velkani/other")))
        fail("context ignored");
    QByteArray tampered = message;
    // Flips the lowest bit of the first byte, so 'v' (0x76) becomes 'w' (0x77). The write detaches
    // the copy, and message keeps its bytes.
    tampered[0] = static_cast<char>(tampered[0] ^ 1);
    if (dsa.verify(pair.publicKey(), tampered, sig, context))
        fail("tampered message verifies");
    const PqSigKeyPair other = dsa.keygenFromSeed(sequence(32, 11, 1));
    if (dsa.verify(other.publicKey(), message, sig, context))
        fail("signature verifies under the wrong key");
}

// "tcId" and "reason" are shown as written: a text as it is, anything else
// in its JSON form.
std::string shown(const Json& item, const char* key)
{
    const auto it = item.find(key);
    if (it == item.end())
        return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

QByteArray hexField(const Json& item, const char* key)
{
    const auto it = item.find(key);
    // A missing or non-text field gives an empty array instead of an error. Where it is the
    // expected key, ciphertext or secret, it compares unequal to a real one and the case fails.
    if (it == item.end() || !it->is_string())
        return {};
    return PqKat::decodeHex(it->get_ref<const std::string&>());
}

const Json* caseList(const Json& file, const char* key)
{
    const auto it = file.find(key);
    // An absent, non-array or empty list gives null, so a file without cases counts as incomplete
    // and cannot pass by running nothing. The pointer leads into file, which must outlive it.
    if (it == file.end() || !it->is_array() || it->empty())
        return nullptr;
    return &*it;
}

std::string parameterSetOf(const Json& file)
{
    const auto it = file.find("parameterSet");
    if (it == file.end())
        return "null";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// For a 64-byte seed, bytes 32 to 63 come first, then bytes 0 to 31.
QByteArray swapHalves(const QByteArray& seed)
{
    const qsizetype half = seed.size() / 2;
    return seed.mid(half) + seed.left(half);
}

void runKemFile(const PqKem& kem, const Json& file)
{
    const std::string name = kem.params().name().toStdString();
    const std::string set = parameterSetOf(file);
    if (set != name)
        fail("vector file is " + set + ", wanted " + name);
    const Json* keygen = caseList(file, "keygen");
    const Json* encap = caseList(file, "encap");
    const Json* decap = caseList(file, "decap");
    if (!keygen || !encap || !decap)
        fail(name + " vector file incomplete");

    for (const Json& tc : *keygen) {
        const QByteArray seed = hexField(tc, "seed");
        const QByteArray ek = hexField(tc, "ek");
        const PqKeyPair pair = kem.keygenFromSeed(seed);
        if (!same(pair.publicKey(), ek)) {
            std::string text = name + " keygen tc" + shown(tc, "tcId") + ": ek mismatch";
            // This only improves the diagnosis: when the swapped seed gives the expected key, the
            // halves are in the wrong order. The case fails either way.
            if (same(kem.keygenFromSeed(swapHalves(seed)).publicKey(), ek))
                text += " (binding wants z\u2016d, not d\u2016z \u2014 swap in MlKemNativeKem)";
            fail(text);
        }
        if (!same(pair.secretKey(), hexField(tc, "dk")))
            fail(name + " keygen tc" + shown(tc, "tcId") + ": dk mismatch");
    }
    for (const Json& tc : *encap) {
        // Passing m in place of fresh randomness fixes the outcome, so ciphertext and secret can
        // be compared with the file's.
        const PqEncapsulation enc = kem.encaps(hexField(tc, "ek"), hexField(tc, "m"));
        if (!same(enc.ciphertext(), hexField(tc, "c")))
            fail(name + " encap tc" + shown(tc, "tcId") + ": c mismatch");
        if (!same(enc.sharedSecret(), hexField(tc, "k")))
            fail(name + " encap tc" + shown(tc, "tcId") + ": k mismatch");
    }
    for (const Json& tc : *decap) {
        if (!same(kem.decaps(hexField(tc, "c"), hexField(tc, "dk")), hexField(tc, "k")))
            fail(name + " decap tc" + shown(tc, "tcId") + " (" + shown(tc, "reason") + "): k mismatch");
    }
}

void runDsaFile(const MlDsaNativeSig& dsa, const Json& file)
{
    const std::string set = parameterSetOf(file);
    if (set != "ML-DSA-65")
        fail("vector file is " + set + ", wanted ML-DSA-65");
    const Json* keygen = caseList(file, "keygen");
    const Json* sigver = caseList(file, "sigver");
    if (!keygen || !sigver)
        fail("ML-DSA-65 vector file incomplete");

    for (const Json& tc : *keygen) {
        const PqSigKeyPair pair = dsa.keygenFromSeed(hexField(tc, "seed"));
        if (!same(pair.publicKey(), hexField(tc, "pk")))
            fail("ML-DSA-65 keygen tc" + shown(tc, "tcId") + ": pk mismatch");
        if (!same(pair.secretKey(), hexField(tc, "sk")))
            fail("ML-DSA-65 keygen tc" + shown(tc, "tcId") + ": sk mismatch");
    }
    bool anyValid = false;
    for (const Json& tc : *sigver) {
        const bool valid = dsa.verify(
            hexField(tc, "pk"), hexField(tc, "message"), hexField(tc, "signature"), hexField(tc, "context"));
        const auto passed = tc.find("passed");
        // Only a JSON true asks for a valid signature; a missing or non-boolean field counts as
        // false.
        const bool wanted = passed != tc.end() && passed->is_boolean() && passed->get<bool>();
        if (valid != wanted)
            fail("ML-DSA-65 sigver tc" + shown(tc, "tcId") + " (" + shown(tc, "reason") + "): got "
                + (valid ? "valid" : "invalid"));
        anyValid = anyValid || valid;
    }
    // A binding that rejects everything would agree with a list of purely negative cases, so at
    // least one accepted signature is required.
    if (!anyValid)
        fail("ML-DSA-65 sigver: no positive case");
}

using VectorFiles = std::array<Json, 3>;

// None when a file is missing, is not JSON or is not a JSON object.
std::optional<VectorFiles> loadVectors(const QString& root)
{
    // The order is fixed: runWith() reads index 0 as ML-KEM-768, 1 as ML-KEM-1024 and 2 as
    // ML-DSA-65.
    static const char* const names[] = { "mlkem768_kat.json", "mlkem1024_kat.json", "mldsa65_kat.json" };
    VectorFiles files;
    for (int i = 0; i < 3; ++i) {
        QFile file(root + QStringLiteral("/assets/pq/") + QLatin1StringView(names[i]));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray text = file.readAll();
        Json parsed = parseJson(text);
        if (parsed.is_discarded() || !parsed.is_object())
            return std::nullopt;
        files[i] = std::move(parsed);
    }
    return files;
}

PqKatResult failed(const char* prefix, const std::exception& e)
{
    return { false, QStringLiteral("kat_fail"), QString::fromUtf8(prefix) + QString::fromUtf8(e.what()) };
}

// Runs one stage; its error, of whatever kind, becomes the stage's result.
template <typename Fn> std::optional<PqKatResult> stage(const std::string& prefix, Fn fn)
{
    // An empty optional means the stage passed. fn runs before stage() returns, so lambdas that
    // capture by reference stay valid.
    try {
        fn();
        return std::nullopt;
    } catch (const std::exception& e) {
        return failed(prefix.c_str(), e);
    } catch (...) {
        return PqKatResult { false, QStringLiteral("kat_fail"),
            QString::fromStdString(prefix) + QStringLiteral("unknown error") };
    }
}

} // namespace

// Pairs up hex digits of either case and skips other characters; high is -1 while no first digit
// is waiting. "a5" gives 10 << 4 | 5 = 165; in "0a f" the space is skipped and the lone last digit
// is dropped, leaving one byte, 0x0a.
QByteArray PqKat::decodeHex(std::string_view text)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size() / 2));
    int high = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.append(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// The pointers are used again after the co_await, so their objects must outlive the task;
// assetRoot is held by value in the coroutine frame.
QCoro::Task<PqKatResult> PqKat::runWith(
    const PqKem* kem768, const PqKem* kem1024, const MlDsaNativeSig* dsa, QString assetRoot)
{
    // These checks need no files and come before the load, so a broken library is reported as
    // kat_fail even when the vectors are absent.
    for (const PqKem* kem : { kem768, kem1024 }) {
        const std::string prefix = "ML-KEM-" + std::to_string(kem->params().parameterSet) + " self-test: ";
        if (auto r = stage(prefix, [&] { checkKem(*kem); }))
            co_return *r;
    }
    if (auto r = stage("ML-DSA-65 self-test: ", [&] { checkDsa(*dsa); }))
        co_return *r;

    // The worker gets only a pointer: the folder name lives in this frame
    // until the load is done, and a capture with a destructor would be
    // destroyed twice by GCC 12's handling of the awaited temporary.
    const QString* root = &assetRoot;
    const std::optional<VectorFiles> files = co_await runOnWorker([root] { return loadVectors(*root); });
    if (!files)
        co_return PqKatResult { false, QStringLiteral("kat_novectors"), kNoVectorsDetail };

    if (auto r = stage("FIPS 203 vectors: ", [&] {
            runKemFile(*kem768, (*files)[0]);
            runKemFile(*kem1024, (*files)[1]);
        }))
        co_return *r;
    if (auto r = stage("FIPS 204 vectors: ", [&] { runDsaFile(*dsa, (*files)[2]); }))
        co_return *r;
    co_return PqKatResult { true, QStringLiteral("kat_ok"), kOkDetail };
}

QCoro::Task<PqKatResult> PqKat::run()
{
    // Holds a failure as well as a pass, so once a result is kept the self-test is not repeated in
    // this process.
    static std::optional<PqKatResult> kept;
    if (kept) {
        // A copy: QCoro's return_value moves from the lvalue it is handed,
        // which would empty the kept result for every later caller.
        PqKatResult again = *kept;
        co_return again;
    }
    // The root ":" makes paths such as :/assets/pq/mlkem768_kat.json, which Qt looks up in its
    // resource system and not on disk.
    PqKatResult result = co_await runWith(
        &MlKemNativeKem::mlKem768(), &MlKemNativeKem::mlKem1024(), &MlDsaNativeSig::instance(), QStringLiteral(":"));
    kept = result;
    co_return result;
}

} // namespace velkani
