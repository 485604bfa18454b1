// 1,000 texts from one installation to another through the local relay,
// two peer programs (tests/e2e) on their own HOME and private session bus,
// the relay in this process over TLS, once one text each way has been
// delivered (the sessions have settled): from the first send to the last text
// stored at the other end and to the last shown as delivered at the
// sender, each text's time from its send to delivered (median and 99th
// percentile) and the texts per second. Beside it, the same texts' sealing,
// opening and database writes alone in this process: the session
// encryption and the sealed-sender envelope, their opening and decryption,
// and for each side the message row and the advanced session written to
// the encrypted database.
//   text_road_bench [texts]   (default 1000; one run)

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
#include "app/state/wire/wire_json.h"
#include "bench/state/peer_bench_common.h"
#include "bench/support/bench_files.h"
#include "tests/e2e/installation.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/wait.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using velkani::bench::ask;
using velkani::bench::fail;
using velkani::bench::kStoreKey;
using velkani::bench::msSince;
using velkani::bench::startPeer;
using velkani::bench::Steady;
using velkani::bench::warmUp;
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

// How often the bench asks A for its statuses and B for its stored texts.
constexpr auto kStatusPoll = 10ms;
constexpr auto kStoredPoll = 200ms;

struct RoadFigures {
    // From the first send to the last text stored by B, and to the last
    // one A holds as delivered.
    double storedMs = 0;
    double deliveredMs = 0;
    // Each text's time from its send to A holding it as delivered, in
    // sending order.
    std::vector<double> toDelivered;
};

// The texts A sent that it does not yet hold as delivered, by message id;
// a look at A's statuses takes out the ones delivered (or read) since and
// notes their times from their sends.
class DeliveryWatch {
public:
    DeliveryWatch(test::PeerProcess& sender, const std::string& receiver, int texts)
        : m_sender(sender), m_receiver(receiver), m_toDelivered(size_t(texts), 0)
    {
    }

    // The answer to the send of the text numbered `n`, asked at `at`.
    void sent(const Json& answer, int n, Steady::time_point at)
    {
        m_pending.emplace(answer["id"].get<std::string>(), Sent { n, at });
    }
    bool settled() const { return m_pending.empty(); }
    bool due() const { return Steady::now() - m_lastLook >= kStatusPoll; }
    Steady::time_point lastDelivered() const { return m_lastDelivered; }
    const std::vector<double>& toDelivered() const { return m_toDelivered; }

    void look()
    {
        const Json messages = ask(m_sender, Json { { "op", "conversation" }, { "with", m_receiver } })["messages"];
        m_lastLook = Steady::now();
        for (const Json& m : messages) {
            const std::string status = m.value("status", "");
            if (status != "delivered" && status != "read")
                continue;
            const auto pending = m_pending.find(m.value("id", ""));
            if (pending == m_pending.end())
                continue;
            m_toDelivered[size_t(pending->second.n)]
                = std::chrono::duration<double, std::milli>(m_lastLook - pending->second.at).count();
            m_lastDelivered = m_lastLook;
            m_pending.erase(pending);
        }
    }

private:
    struct Sent {
        int n;
        Steady::time_point at;
    };

    test::PeerProcess& m_sender;
    std::string m_receiver;
    std::unordered_map<std::string, Sent> m_pending;
    std::vector<double> m_toDelivered;
    Steady::time_point m_lastLook;
    Steady::time_point m_lastDelivered;
};

// From the first send to the last text stored by B and to the last shown
// as delivered on A, A's statuses looked at between the sends and after.
RoadFigures road(int texts)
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
    const std::string accountB = onboardedB["account"].get<std::string>();
    warmUp(a.peer(), accountA.toStdString(), b.peer(), accountB);

    RoadFigures f;
    DeliveryWatch watch(a.peer(), accountB, texts);
    const auto start = Steady::now();
    for (int n = 0; n < texts; ++n) {
        const auto at = Steady::now();
        watch.sent(
            ask(a.peer(), Json { { "op", "send" }, { "to", accountB }, { "text", textOf(n).toStdString() } }), n, at);
        if (watch.due())
            watch.look();
    }
    const auto deadline = start + 10min;
    auto lastStoredLook = Steady::now() - kStoredPoll;
    size_t stored = 0;
    while (f.storedMs == 0 || !watch.settled()) {
        if (Steady::now() > deadline)
            fail(std::to_string(stored) + " texts stored, not all delivered");
        if (!watch.settled() && watch.due())
            watch.look();
        if (f.storedMs == 0 && Steady::now() - lastStoredLook >= kStoredPoll) {
            lastStoredLook = Steady::now();
            // The warm-up text is stored too.
            if ((stored = storedTexts(b.peer(), accountA)) >= size_t(texts) + 1)
                f.storedMs = msSince(start);
        }
        test::waitUntil([] { return false; }, 1ms);
    }
    f.deliveredMs = std::chrono::duration<double, std::milli>(watch.lastDelivered() - start).count();
    f.toDelivered = watch.toDelivered();
    a.peer().quit();
    b.peer().quit();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::preparePeerEnvironment(home, velkani::bench::dbCipherLibrary());
    QGuiApplication app(argc, argv);
    const int texts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    test::LocalRelay& relay = bench::startLocalRelay();

    const double alone = aloneMs(texts);
    const RoadFigures f = road(texts);
    std::printf(
        "%d texts, sealing, opening and database writes alone: %.1f ms (%.3f ms each)\n", texts, alone, alone / texts);
    std::printf("%d texts, sent by A and stored by B via the local relay: %.1f ms (%.3f ms each), ratio %.2f\n", texts,
        f.storedMs, f.storedMs / texts, f.storedMs / alone);
    std::printf("%d texts, sent by A and shown as delivered on A: %.1f ms (%.3f ms each), ratio %.2f\n", texts,
        f.deliveredMs, f.deliveredMs / texts, f.deliveredMs / alone);
    std::printf("send to delivered, each text (statuses looked at every %lld ms): median %.1f ms, p99 %.1f ms\n",
        static_cast<long long>(kStatusPoll.count()), bench::percentile(f.toDelivered, 0.5),
        bench::percentile(f.toDelivered, 0.99));
    std::printf("the first text, sent before the others: %.1f ms to delivered\n", f.toDelivered.front());
    std::printf("throughput to delivered: %.0f texts/s\n", texts / (f.deliveredMs / 1000));
    std::printf(
        "whole road at most 3x its crypto and storage work: %s\n", f.deliveredMs <= 3 * alone ? "met" : "not met");
    relay.TearDown();
    return 0;
}
