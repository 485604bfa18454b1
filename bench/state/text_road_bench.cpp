// 1,000 texts from one installation to another through the local relay:
// from the first send to the last text stored at the other end, two peer
// programs (tests/e2e) on their own HOME and private session bus, the relay
// in this process over TLS. Beside it, the same texts' sealing, opening and
// database writes alone in this process: the session encryption and the
// sealed-sender envelope, their opening and decryption, and for each side
// the message row and the advanced session written to the encrypted
// database.
//   text_road_bench [texts]   (default 1000; one run)

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/pq/pq_kem.h"
#include "app/crypto/session/pq_prekeys.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/data/cipher_library.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/models/message.h"
#include "app/state/wire/wire_json.h"
#include "bench/state/peer_bench_common.h"
#include "tests/e2e/installation.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/wait.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::kStoreKey;
using velkani::bench::msSince;
using velkani::bench::startPeer;
using velkani::bench::Steady;
using velkani::test::await;

namespace {

QString textOf(int n)
{
    return u"See you at 7 by the station? ("_s + QString::number(n) + u')';
}

// The sender's and the receiver's work for each text without the road:
// encrypt and seal, store the sent row and session; open and decrypt,
// store the received row and session.
double aloneMs(int texts)
{
    test::MemorySecureBackend backend;
    SecureBackend::setInstance(&backend);
    MessageStore store;
    await(store.open(kStoreKey));
    if (!store.isOpen())
        fail("message store");
    const VelkaniIdentity sender = VelkaniIdentity::generate();
    const VelkaniIdentity receiver = VelkaniIdentity::generate();
    const std::optional<PqKeyPair> receiverPq = await(PqPrekey::keyPair(receiver));
    if (!receiverPq)
        fail("post-quantum prekey");
    const PeerPq pq { receiverPq->publicKey(), &MlKemNativeKem::mlKem1024() };
    RatchetSession out
        = await(RatchetSession::initiate(sender, receiver.identityKey(), pq, receiver.signedPreKeyPub()));
    RatchetSession in
        = await(RatchetSession::respond(receiver, await(out.encrypt(encodeWire(Json { { "t", "hello" } }))))).session;
    const PublicKey32 ik = receiver.identityKey();
    const QByteArray receiverIk(reinterpret_cast<const char*>(ik.data()), int(ik.size()));
    const X25519KeyPair receiverPair = receiver.identityKeyPair();
    const QString from = u"bench-sender"_s;
    const QString to = u"bench-receiver"_s;

    const auto start = Steady::now();
    for (int n = 0; n < texts; ++n) {
        const QString wire = u"w"_s + QString::number(n);
        const QByteArray payload = encodeWire(
            Json { { "v", 3 }, { "t", "msg" }, { "mid", wire.toStdString() }, { "text", textOf(n).toStdString() } });
        const QString envelope = await(out.encrypt(payload));
        const QString sealed = await(SealedSender::seal(from, envelope, receiverIk, receiverPq->publicKey(), to, true));
        Message sent(u"out"_s + QString::number(n), true, textOf(n), 1);
        sent.setWireId(wire);
        await(store.insertMessage(to, sent));
        await(store.saveSession(to, qstr(out.toJson().dump())));

        const std::optional<SealedOpened> opened
            = await(SealedSender::open(receiverPair, receiverPq->secretKey(), to, sealed));
        if (!opened)
            fail("open");
        const Json wireMap = *decodeWire(await(in.decrypt(opened->inner)));
        Message received(u"in"_s + QString::number(n), false, qstr(wireMap["text"].get<std::string>()), 1);
        received.setWireId(qstr(wireMap["mid"].get<std::string>()));
        await(store.insertMessage(opened->from, received));
        await(store.saveSession(opened->from, qstr(in.toJson().dump())));
    }
    const double ms = msSince(start);
    await(store.close());
    SecureBackend::setInstance(nullptr);
    return ms;
}

size_t storedTexts(test::PeerProcess& peer, const QString& with)
{
    const Json messages = ask(peer, Json { { "op", "list" }, { "with", with.toStdString() } })["messages"];
    return size_t(
        std::count_if(messages.begin(), messages.end(), [](const Json& m) { return !m.value("mine", true); }));
}

// From the first send to the last text stored by B.
double roadMs(int texts)
{
    test::Installation a;
    test::Installation b;
    for (test::Installation* installation : { &a, &b }) {
        startPeer(*installation);
    }
    const Json onboardedA = ask(a.peer(), Json { { "op", "onboard" } });
    const Json onboardedB = ask(b.peer(), Json { { "op", "onboard" } });
    ask(a.peer(), Json { { "op", "add" }, { "invite", onboardedB["invite"] } });
    ask(b.peer(), Json { { "op", "add" }, { "invite", onboardedA["invite"] } });
    const QString accountA = qstr(onboardedA["account"].get<std::string>());

    const auto start = Steady::now();
    for (int n = 0; n < texts; ++n)
        ask(a.peer(), Json { { "op", "send" }, { "to", onboardedB["account"] }, { "text", textOf(n).toStdString() } });
    const auto deadline = start + 10min;
    size_t stored = 0;
    while ((stored = storedTexts(b.peer(), accountA)) < size_t(texts)) {
        if (Steady::now() > deadline)
            fail("only " + std::to_string(stored) + " texts stored");
        test::waitUntil([] { return false; }, 200ms);
    }
    const double ms = msSince(start);
    a.peer().quit();
    b.peer().quit();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, TEXT_ROAD_BENCH_DBCIPHER);
    QGuiApplication app(argc, argv);
    const int texts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    test::LocalRelay& relay = bench::startLocalRelay();

    const double alone = aloneMs(texts);
    const double road = roadMs(texts);
    std::printf(
        "%d texts, sealing, opening and database writes alone: %.1f ms (%.3f ms each)\n", texts, alone, alone / texts);
    std::printf(
        "%d texts, sent by A and stored by B via the local relay: %.1f ms (%.3f ms each)\n", texts, road, road / texts);
    std::printf("ratio: %.2f\n", road / alone);
    relay.TearDown();
    return 0;
}
