// 1,000 inbound messages of one peer through the receiving side of the
// session layer (sealed opening, decryption inside the session's queue turn,
// the message row stored, then the advanced session), beside the crypto and
// database work alone for another peer's 1,000: `SealedSender::open` with
// the own pairs derived once, `RatchetSession::decrypt`, the row insert and
// the session write. Both streams are sealed and encrypted before timing,
// answer their prekey message first, and share one message store on disk.
//   inbound_road_bench [messages]   (default 1000; one run)

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/data/db/cipher_library.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/models/message.h"
#include "app/state/inbound/inbound_layer.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/wire_json.h"
#include "bench/state/road_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::kStoreKey;
using velkani::bench::msSince;
using velkani::bench::Steady;
using velkani::test::await;

namespace {

// Prepares two peers' streams for one own identity, then receives each in its own timed loop: the
// first calls the crypto and the store directly, the second goes through InboundLayer, whose
// opening feeds its decryption, with storeRow writing the row. In both, the stream's first
// envelope must be answered before the sealed ones, since it sets up the session they are
// decrypted with. The account id here is shared by sealing, opening and the layer's context, and
// has to be the same in all three.
const QString kOwnId = u"bench-own-account"_s;
// The number goes into both the id and the text, so each payload of a stream differs: 7 gives the
// id w7 and a text ending in (7). Both streams use the same ids, and their rows are told apart by
// the peer they are stored under.
QByteArray payloadOf(int n)
{
    return encodeWire(Json { { "v", 3 }, { "t", "msg" }, { "mid", "w" + std::to_string(n) },
        { "text", "See you at 7 by the station? (" + std::to_string(n) + ")" } });
}

// A peer's stream to the own account: its first envelope answers a prekey
// message, the rest are sealed "msg" envelopes in sending order.
struct Stream {
    QString from;
    QString first;
    // Holds payloads 1 up to the message count, in the order the session encrypted them; payload 0
    // is in `first`, which is not sealed.
    std::vector<QString> sealed;
};

// Each call makes a fresh peer identity, so the two streams share no session. The session is
// started against the own identity key, signed prekey and post-quantum key, which lets the own
// side answer it later without any exchange over a network.
Stream streamOf(const QString& from, const VelkaniIdentity& own, const PqKeyPair& ownPq, int messages)
{
    const VelkaniIdentity peer = VelkaniIdentity::generate();
    const PeerPq pq { ownPq.publicKey(), &MlKemNativeKem::mlKem1024() };
    RatchetSession session = await(RatchetSession::initiate(peer, own.identityKey(), pq, own.signedPreKeyPub()));
    Stream stream { from, await(session.encrypt(payloadOf(0))), {} };
    const PublicKey32 ik = own.identityKey();
    const QByteArray ownIk(reinterpret_cast<const char*>(ik.data()), int(ik.size()));
    for (int n = 1; n <= messages; ++n) {
        const QString envelope = await(session.encrypt(payloadOf(n)));
        stream.sealed.push_back(await(SealedSender::seal(from, envelope, ownIk, ownPq.publicKey(), kOwnId, true)));
    }
    return stream;
}

// Expects plaintext made by payloadOf: the decoded value is used without a check for failure. Both
// timed loops build their rows here, so the parsing counts equally on each side.
Message rowOf(const QByteArray& plaintext)
{
    const Json wire = *decodeWire(plaintext);
    return Message(qstr(wire["mid"].get<std::string>()), false, qstr(wire["text"].get<std::string>()), 1);
}

// Does not return, so the code after a failed check can use the optional it tested.
void fail(const char* what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The environment is set before the libraries are loaded and the store is opened. The data
    // folder is temporary, and a post-quantum library already named by the caller is kept.
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv(kDbCipherLibraryEnv, velkani::bench::dbCipherLibrary());
    if (!qEnvironmentVariableIsSet("VELKANI_PQ_LIBRARY"))
        qputenv("VELKANI_PQ_LIBRARY", velkani::bench::pqLibrary());
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and becomes 1, so the divisions per message below never
    // divide by zero.
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (!ensureCipherLibrary())
        fail("no database library");
    // Run before any key pair or stream is made, so a failed self-test ends the run before there
    // is anything to time.
    if (!await(PqKat::run()).passed)
        fail("post-quantum self-test");
    test::MemorySecureBackend backend;
    SecureBackend::setInstance(&backend);
    MessageStore store;
    await(store.open(kStoreKey));
    if (!store.isOpen())
        fail("message store");

    const VelkaniIdentity own = VelkaniIdentity::generate();
    const std::optional<PqKeyPair> ownPq = await(PqPrekey::keyPair(own));
    if (!ownPq)
        fail("own post-quantum prekey");
    const Stream alone = streamOf(u"peer-alone"_s, own, *ownPq, messages);
    const Stream road = streamOf(u"peer-road"_s, own, *ownPq, messages);

    // The crypto and database work alone.
    const X25519KeyPair ownPair = own.identityKeyPair();
    // Answered before the clock starts, so setting up the session is not part of the time. Its own
    // payload is not stored.
    RatchetSession session = await(RatchetSession::respond(own, alone.first)).session;
    const auto aloneStart = Steady::now();
    for (const QString& sealed : alone.sealed) {
        const std::optional<SealedOpened> opened
            = await(SealedSender::open(ownPair, ownPq->secretKey(), kOwnId, sealed));
        if (!opened)
            fail("open alone");
        const QByteArray plaintext = await(session.decrypt(opened->inner));
        await(store.insertMessage(opened->from, rowOf(plaintext)));
        // The whole session is written out after every message, not once at the end, because the
        // receiving side also stores the advanced session per message.
        await(store.saveSession(opened->from, qstr(session.toJson().dump())));
    }
    const double aloneMs = msSince(aloneStart);

    // The receiving side of the session layer.
    PeerContext context;
    context.settings = std::make_shared<SecureStore>();
    // Hands out a pointer to the local identity, which therefore has to outlive the layer.
    context.identity = [&own]() -> const VelkaniIdentity* { return &own; };
    context.ownAccountId = []() -> std::optional<QString> { return kOwnId; };
    context.ownDeviceId = []() -> std::optional<QString> { return u"bench-device"_s; };
    context.ownDeviceCount = [] { return 1; };
    // The session comes from the peer's prekey message, so this run needs no bundle, and asking
    // for one is an error. With no co_await or co_return in it, the lambda is a plain function and
    // throws at the call, not when the task is awaited.
    context.fetchBundle = [](QString) -> QCoro::Task<Json> { throw std::runtime_error("offline"); };
    context.connectedNickname = [](const QString&) { return std::optional<QString>(); };
    context.notice = [](const QString&, const QString&) {};
    // The context is moved from here, so its members have to be set above this line. The layer
    // gets the same store the first loop wrote to.
    SessionLayer layer(std::move(context), [&store]() -> MessageStore* { return &store; });
    std::map<QString, QString> handles, statuses;
    InboundLayer inbound(layer, handles, statuses);
    // A coroutine lambda reads its captures from the lambda object, so it is kept as a named local
    // that outlives the awaits. The plaintext is taken by value and lives in the coroutine's own
    // frame.
    const auto storeRow = [&store, &road](QByteArray plaintext) -> QCoro::Task<bool> {
        auto inserting = store.insertMessage(road.from, rowOf(plaintext));
        co_return co_await std::move(inserting);
    };
    if (!await(inbound.decryption.decrypt(road.from, road.first, storeRow)).plaintext)
        fail("prekey message");
    // Derives the own pairs the opening keeps for the run.
    if (!await(inbound.opening.open(road.sealed.front())))
        fail("first opening");
    // The front envelope was opened above but not decrypted, so the session has not moved past it
    // and the loop can still start from message 1.
    const auto roadStart = Steady::now();
    int delivered = 0;
    for (const QString& sealed : road.sealed) {
        const std::optional<SealedOpened> opened = await(inbound.opening.open(sealed));
        if (!opened)
            fail("open on the road");
        // Only counts here; the total is compared after the clock has stopped. Envelopes go in
        // sending order, one finished before the next is opened.
        delivered += await(inbound.decryption.decrypt(opened->from, opened->inner, storeRow)).plaintext ? 1 : 0;
    }
    const double roadMs = msSince(roadStart);
    if (delivered != messages)
        fail("a message was not decrypted");

    std::printf(
        "%d messages, crypto and database alone: %.1f ms (%.3f ms each)\n", messages, aloneMs, aloneMs / messages);
    std::printf(
        "%d messages, opened, decrypted and stored: %.1f ms (%.3f ms each)\n", messages, roadMs, roadMs / messages);
    // Printed without a bound: the exit status reports failures, not a slow road.
    std::printf("ratio: %.2f\n", roadMs / aloneMs);
    await(store.close());
    return 0;
}
