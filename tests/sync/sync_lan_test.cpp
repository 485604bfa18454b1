// The local-network sync: its code, its frames on real sockets on 127.0.0.1,
// the listener and the scanner, and an independent listener in Python.

#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/sync/sealed_transport.h"
#include "app/sync/sync_failure.h"
#include "app/sync/sync_lan_connect.h"
#include "app/sync/sync_lan_offer.h"
#include "app/sync/sync_lan_server.h"
#include "app/sync/sync_lan_transport.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"
#include "tests/sync/support/received.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace velkani;
using namespace velkani::test;

namespace {

const QString kIdentityReason = u"the other device is not this identity, or the code was wrong"_s;
// The 16 bytes of key material which the hand-made codes and frames below share.
const QByteArray kMaterial = QByteArray::fromHex("00112233445566778899aabbccddeeff");

// Gives consecutive bytes from `fill` upwards, so the keys for 'k' and 'x' differ at every
// position. Tests use 'k' for the right identity and 'x' for a stranger.
Secret<32> syncKeyOf(char fill)
{
    std::array<std::uint8_t, 32> key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(fill + i);
    return Secret<32>(key);
}

// Returns nullopt when nothing was thrown. An exception of another type is not caught here and
// fails the test instead of passing for a reason.
std::optional<QString> failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const SyncFailure& failure) {
        return failure.reason();
    }
    return std::nullopt;
}

// One frame as the other device would put it on the stream: `length`
// overrides the length field when given.
QByteArray wireFrame(const SyncKeys& keys, quint64 sequence, char kind, const QByteArray& payload,
    std::optional<quint32> length = std::nullopt)
{
    // The body is the 12-byte nonce, then the sealed kind byte and payload with their 16-byte tag;
    // the length field counts the body without its own 4 bytes. An empty payload thus gives 12 + 1
    // + 16 = 29.
    const auto nonce = SealedTransport::nonceOf(sequence);
    QByteArray body = toByteArray(nonce);
    body.append(aes256GcmSeal(keys.send.bytes(), nonce, bytesOf(QByteArray(1, kind) + payload)));
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(length.value_or(quint32(body.size())), frame.data());
    return frame + body;
}

// A raw socket on one end of a loopback connection and our transport, in
// the listener's role, on the other.
struct RawPeer {
    QTcpServer server;
    std::unique_ptr<QTcpSocket> raw = std::make_unique<QTcpSocket>();
    std::shared_ptr<LanSyncTransport> transport;
    // The raw side's keys: what it sends, the transport opens.
    SyncKeys keys = lanSyncKeys(syncKeyOf('k').bytes(), kMaterial, false);

    // The order matters: the transport needs an accepted socket, and the raw side must be
    // connected before a test writes to it.
    RawPeer()
    {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        raw->connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(waitUntil([this] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        // A pending connection is a child of its server, which would delete it as well; without a
        // parent the transport is its one owner.
        accepted->setParent(nullptr);
        transport = std::make_shared<LanSyncTransport>(
            std::move(accepted), lanSyncKeys(syncKeyOf('k').bytes(), kMaterial, true));
        EXPECT_TRUE(waitUntil([this] { return raw->state() == QAbstractSocket::ConnectedState; }));
    }

    void write(const QByteArray& bytes)
    {
        raw->write(bytes);
        raw->flush();
    }
};

TEST(LanSyncOffer, parse_keeps_only_whole_valid_codes)
{
    const QString key = u"ABEiM0RVZneImaq7zN3u_w"_s; // 00112233…eeff, 22 characters
    struct Row {
        const char* name;
        QString code;
        std::optional<QStringList> addresses;
        quint16 port = 0;
    };
    // Ports 1 and 65535 pass while 0 and 65536 do not. A host name is skipped as long as an IPv4
    // address remains, but an IPv6 member, which brings in the separator ":", spoils the whole
    // code. Twenty key characters decode to 15 bytes and 23 to 17, and neither will do.
    const std::vector<Row> rows {
        { "one_address", u"velkani-sync:1:192.168.1.7:4242:"_s + key, QStringList { u"192.168.1.7"_s }, 4242 },
        { "two_in_order", u"velkani-sync:1:10.0.0.2,192.168.1.7:1:"_s + key,
            QStringList { u"10.0.0.2"_s, u"192.168.1.7"_s }, 1 },
        { "a_host_name_is_skipped", u"velkani-sync:1:laptop,192.168.1.7:65535:"_s + key,
            QStringList { u"192.168.1.7"_s }, 65535 },
        { "padding_may_stand", u"velkani-sync:1:192.168.1.7:4242:"_s + key + u"=="_s, QStringList { u"192.168.1.7"_s },
            4242 },
        { "an_ipv6_member", u"velkani-sync:1:fe80::1,192.168.1.7:4242:"_s + key, std::nullopt },
        { "port_0", u"velkani-sync:1:192.168.1.7:0:"_s + key, std::nullopt },
        { "port_65536", u"velkani-sync:1:192.168.1.7:65536:"_s + key, std::nullopt },
        { "a_15_byte_key", u"velkani-sync:1:192.168.1.7:4242:ABEiM0RVZneImaq7zN3u"_s, std::nullopt },
        { "a_17_byte_key", u"velkani-sync:1:192.168.1.7:4242:ABEiM0RVZneImaq7zN3u_wA"_s, std::nullopt },
        { "an_undecodable_key", u"velkani-sync:1:192.168.1.7:4242:ABEiM0RVZneImaq7zN3u_*"_s, std::nullopt },
        { "a_wrong_prefix", u"velkani-sync:2:192.168.1.7:4242:"_s + key, std::nullopt },
        { "upper_case", u"VELKANI-SYNC:1:192.168.1.7:4242:"_s + key, std::nullopt },
        { "a_space_in_front", u" velkani-sync:1:192.168.1.7:4242:"_s + key, std::nullopt },
        { "no_address", u"velkani-sync:1:laptop:4242:"_s + key, std::nullopt },
        { "a_fourth_part", u"velkani-sync:1:192.168.1.7:4242:"_s + key + u":x"_s, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(row.code);
        // Asserted before the offer is used, so a row that should have parsed stops here instead
        // of reading an empty optional.
        ASSERT_EQ(offer.has_value(), row.addresses.has_value());
        if (!offer)
            continue;
        EXPECT_EQ(offer->addresses, *row.addresses);
        EXPECT_EQ(offer->port, row.port);
        EXPECT_EQ(offer->keyMaterial, kMaterial);
    }
}

TEST(LanSyncOffer, private_ranges_hold_at_their_edges)
{
    const std::vector<std::pair<const char*, bool>> rows {
        { "172.15.0.1", false },
        { "172.16.0.1", true },
        { "172.31.255.255", true },
        { "172.32.0.1", false },
        { "192.168.0.1", true },
        { "192.169.0.1", false },
        { "192.167.255.255", false },
        { "10.0.0.1", true },
        { "10.255.255.255", true },
        { "11.0.0.1", false },
        { "9.255.255.255", false },
        { "127.0.0.1", false },
        { "169.254.3.4", false },
        { "100.64.0.1", false },
        { "8.8.8.8", false },
        { "10.0.0", false },
        { "10.0.0.1.2", false },
        { "10.a.0.1", false },
        { "", false },
    };
    for (const auto& [text, isPrivate] : rows)
        EXPECT_EQ(isPrivateIPv4(QString::fromLatin1(text)), isPrivate) << text;
    // These come from the machine running the test; on one without a private address the loop has
    // nothing to check.
    for (const QString& address : lanAddresses())
        EXPECT_TRUE(isPrivateIPv4(address)) << address.toStdString();
}

// Each row feeds raw bytes to a transport of its own and names the frames that must arrive and, if
// the stream is to fail, the reason. The chunks are functions because the keys belong to the peer
// made for the row.
TEST(LanSyncTransport, frames_on_the_stream_are_cut_checked_and_delivered)
{
    struct Row {
        const char* name;
        std::function<std::vector<QByteArray>(const SyncKeys&)> chunks;
        std::vector<SyncFrame> delivered;
        std::optional<QString> failure; // none: the stream stays open
    };
    const auto text = [](const SyncKeys& keys, quint64 sequence, const char* value) {
        return wireFrame(keys, sequence, 0, QByteArray(value));
    };
    // A length field may run from 29, an empty payload, to 4,194,304. 0x1c is 28 and falls short;
    // 0x00400001 is 4,194,305 and must be refused from the four length bytes alone, since no body
    // follows.
    const std::vector<Row> rows {
        { "three_bytes_wait_for_more",
            [&](const SyncKeys& keys) { return std::vector { text(keys, 0, "zero").first(3) }; }, {}, std::nullopt },
        { "a_frame_split_over_chunks",
            [&](const SyncKeys& keys) {
                const QByteArray frame = text(keys, 0, "zero");
                // The cuts fall at byte 3, inside the length field, and at byte 13, inside the
                // nonce, which takes bytes 4 to 15.
                return std::vector { frame.first(3), frame.sliced(3, 10), frame.sliced(13) };
            },
            { u"zero"_s }, std::nullopt },
        { "two_frames_in_one_chunk",
            [&](const SyncKeys& keys) {
                return std::vector { text(keys, 0, "zero") + wireFrame(keys, 1, 1, "\x01\x02"_ba) };
            },
            { u"zero"_s, "\x01\x02"_ba }, std::nullopt },
        { "the_smallest_frame_is_an_empty_text",
            [&](const SyncKeys& keys) { return std::vector { wireFrame(keys, 0, 0, {}) }; }, { QString() },
            std::nullopt },
        { "length_28",
            [](const SyncKeys&) { return std::vector { QByteArray::fromHex("0000001c") + QByteArray(28, 0) }; }, {},
            u"a bad frame"_s },
        { "length_4194305_before_its_body",
            [](const SyncKeys&) { return std::vector { QByteArray::fromHex("00400001") }; }, {}, u"a bad frame"_s },
        { "a_skipped_sequence", [&](const SyncKeys& keys) { return std::vector { text(keys, 1, "one") }; }, {},
            u"a frame out of order"_s },
        { "a_repeated_sequence",
            [&](const SyncKeys& keys) { return std::vector { text(keys, 0, "zero") + text(keys, 0, "zero") }; },
            { u"zero"_s }, u"a frame out of order"_s },
        { "unknown_kinds_use_up_their_sequence",
            [&](const SyncKeys& keys) {
                // Three frames that deliver nothing take the numbers 0 to 2, so the text is
                // accepted only as number 3. Were they not counted, it would be a frame out of
                // order.
                return std::vector { wireFrame(keys, 0, 2, "\x01"_ba) + wireFrame(keys, 1, 2, "\x01"_ba)
                    + wireFrame(keys, 2, 3, "x"_ba) + text(keys, 3, "three") };
            },
            { u"three"_s }, std::nullopt },
        { "sealed_under_another_key",
            [&](const SyncKeys&) {
                // Same key material, other identity: the nonce is the expected one, so it is
                // opening the seal that fails, and that gives the identity reason, not the one for
                // a bad frame.
                const SyncKeys other = lanSyncKeys(syncKeyOf('x').bytes(), kMaterial, false);
                return std::vector { wireFrame(other, 0, 0, "zero"_ba) };
            },
            {}, kIdentityReason },
        { "text_that_is_not_utf8",
            [&](const SyncKeys& keys) { return std::vector { wireFrame(keys, 0, 0, "\xff\xfe"_ba) }; }, {},
            u"a bad frame"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh connection for each row lets the sequence start again at 0.
        RawPeer peer;
        auto received = listenTo(*peer.transport);
        for (const QByteArray& chunk : row.chunks(peer.keys)) {
            peer.write(chunk);
            // Lets one chunk leave and be handled before the next is written; otherwise they could
            // arrive joined and the split would go untested.
            waitUntil([&] { return peer.raw->bytesToWrite() == 0; });
            drainEvents();
        }
        // A failing row is over when the stream ends, an open one when its frames are in.
        if (row.failure)
            VELKANI_WAIT_TRUE(received->ended);
        else
            VELKANI_WAIT_EQ(received->frames.size(), row.delivered.size());
        // A row that expects no frames meets its count at once, so events run once more to let an
        // unexpected frame or failure show itself.
        drainEvents();
        EXPECT_EQ(received->frames, row.delivered);
        EXPECT_EQ(received->failure, row.failure);
        if (row.failure) {
            // The connection is gone: the other side sees its end.
            VELKANI_WAIT_TRUE(peer.raw->state() == QAbstractSocket::UnconnectedState);
            // After a failure the transport also refuses to send.
            EXPECT_EQ(failureOf([&] { await(peer.transport->sendText(u"late"_s)); }), u"closed"_s);
        }
    }
}

// The frame and the close are both on their way before anyone listens. The frame must still be
// delivered, ahead of the end, and an orderly close must not be reported as a failure.
TEST(LanSyncTransport, the_other_end_closing_ends_the_stream_after_its_frames)
{
    RawPeer peer;
    peer.write(wireFrame(peer.keys, 0, 0, "last words"_ba));
    peer.raw->disconnectFromHost();
    auto received = listenTo(*peer.transport);
    VELKANI_WAIT_TRUE(received->ended);
    EXPECT_EQ(received->frames, std::vector<SyncFrame> { u"last words"_s });
    EXPECT_FALSE(received->failure);
}

// Both ends of an admitted connection, kept together with the server that admitted it.
struct LanPair {
    std::unique_ptr<LanSyncServer> server;
    std::shared_ptr<SyncTransport> listener;
    std::shared_ptr<SyncTransport> scanner;
};

LanPair connectedPair()
{
    LanPair pair;
    pair.server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    // Accepting has to be under way before the scanner is awaited: connecting finishes only after
    // the listener's handshake, so awaiting one side before starting the other would hang.
    auto accepting = pair.server->accept();
    pair.scanner = await(lanConnect(pair.server->offer(), syncKeyOf('k')));
    pair.listener = await(std::move(accepting));
    return pair;
}

TEST(LanSyncTransport, frames_pass_both_ways_and_close_lets_queued_ones_out)
{
    LanPair pair = connectedPair();
    auto atListener = listenTo(*pair.listener);
    auto atScanner = listenTo(*pair.scanner);
    // Sent without waiting: they leave in call order, the last one at the
    // largest size one frame carries.
    const QByteArray largest(4'194'275, '\x5a');
    std::vector<QCoro::Task<>> sends;
    sends.push_back(pair.scanner->sendText(u"grüße"_s));
    sends.push_back(pair.scanner->sendBytes(QByteArray()));
    sends.push_back(pair.scanner->sendBytes(largest));
    // Counts payload bytes without the framing: "grüße" takes 7 bytes in UTF-8, the empty frame
    // adds 0, and the rest is the large one.
    EXPECT_EQ(await(pair.scanner->buffered()), largest.size() + 7);
    // One byte more is refused at the call. The refusal leaves the connection open and the queued
    // frames in place, as the checks below show.
    EXPECT_EQ(
        failureOf([&] { await(pair.scanner->sendBytes(QByteArray(4'194'276, 0))); }), u"a frame too large to send"_s);
    await(pair.listener->sendText(u"back"_s));
    // Returns after the queue has drained, which is why nothing is buffered afterwards and the
    // listener still gets the large frame.
    await(pair.scanner->close());
    EXPECT_EQ(await(pair.scanner->buffered()), 0);
    VELKANI_WAIT_TRUE(atListener->ended);
    const std::vector<SyncFrame> expected { u"grüße"_s, QByteArray(), largest };
    // Compared inside EXPECT_TRUE so that a mismatch prints the number of frames, not 4 MiB of
    // content.
    EXPECT_TRUE(atListener->frames == expected) << atListener->frames.size();
    EXPECT_FALSE(atListener->failure);
    EXPECT_EQ(atScanner->frames, std::vector<SyncFrame> { u"back"_s });
    EXPECT_EQ(failureOf([&] { await(pair.scanner->sendText(u"after close"_s)); }), u"closed"_s);
    EXPECT_EQ(failureOf([&] { await(pair.listener->sendText(u"to nobody"_s)); }), u"closed"_s);
}

TEST(LanSyncServer, a_device_of_another_identity_is_dropped_and_a_right_one_admitted)
{
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    ASSERT_TRUE(server);
    EXPECT_EQ(server->offer().addresses, QStringList { u"127.0.0.1"_s });
    EXPECT_EQ(server->offer().keyMaterial.size(), 16);
    // This single wait spans all the attempts below: the two refused ones must neither end it nor
    // use it up.
    auto accepting = server->accept();
    const std::optional<QString> stranger = failureOf([&] { await(lanConnect(server->offer(), syncKeyOf('x'))); });
    EXPECT_EQ(stranger, kIdentityReason);
    // A code with other key material does not open either.
    LanSyncOffer wrongCode = server->offer();
    wrongCode.keyMaterial = kMaterial;
    EXPECT_EQ(failureOf([&] { await(lanConnect(wrongCode, syncKeyOf('k'))); }), kIdentityReason);
    auto scanner = await(lanConnect(server->offer(), syncKeyOf('k')));
    auto listener = await(std::move(accepting));
    auto received = listenTo(*scanner);
    await(listener->sendText(u"welcome"_s));
    VELKANI_WAIT_EQ(received->frames.size(), 1u);
    // One code admits one device: the port is closed now.
    EXPECT_EQ(failureOf([&] { await(lanConnect(server->offer(), syncKeyOf('k'))); }),
        u"could not reach the other device on this network"_s);
}

// Looks at the refusal from the stranger's side, byte by byte, where the test before checks the
// reason our own scanner reports.
TEST(LanSyncServer, a_device_of_another_identity_gets_the_listeners_handshake_before_the_end)
{
    // Another identity's scanner in another program: its handshake is
    // there before the listener takes the connection, and it reads until
    // the listener ends the connection.
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    ASSERT_TRUE(server);
    QTcpSocket stranger;
    stranger.connectToHost(QHostAddress::LocalHost, server->offer().port);
    VELKANI_WAIT_TRUE(stranger.state() == QAbstractSocket::ConnectedState);
    const SyncKeys strangerKeys = lanSyncKeys(syncKeyOf('x').bytes(), server->offer().keyMaterial, false);
    // A handshake is a frame of kind 2 with the one byte 01, sent as number 0.
    stranger.write(wireFrame(strangerKeys, 0, 2, QByteArray(1, '\x01')));
    ASSERT_TRUE(stranger.waitForBytesWritten(5000));
    // Sleeps without running events, giving the bytes time to arrive while the server has not yet
    // begun to accept.
    QThread::msleep(50);
    auto accepting = server->accept();
    QByteArray heard;
    bool reset = false;
    // RemoteHostClosedError is the normal end. TCP answers with a reset when a socket is closed
    // with unread data, and a reset can cost the other side bytes it has not read yet, here the
    // listener's handshake.
    QObject::connect(&stranger, &QTcpSocket::errorOccurred,
        [&](QAbstractSocket::SocketError error) { reset = reset || error != QAbstractSocket::RemoteHostClosedError; });
    // Reads on each poll before looking at the state; the read after the loop takes what came in
    // together with the end.
    VELKANI_WAIT_TRUE((heard += stranger.readAll(), stranger.state() == QAbstractSocket::UnconnectedState));
    heard += stranger.readAll();
    EXPECT_FALSE(reset) << "the listener ends the connection, it does not reset it";
    // The listener's handshake, as this identity's scanner would open it.
    ASSERT_EQ(heard.size(), 4 + 12 + 2 + 16) << heard.toHex().toStdString();
    const SyncKeys rightKeys = lanSyncKeys(syncKeyOf('k').bytes(), server->offer().keyMaterial, false);
    // Skips the 4 length bytes and the 12 nonce bytes. The nonce is worked out for number 0
    // instead of read, so opening also proves which number the listener used.
    const std::optional<QByteArray> opened
        = aes256GcmOpen(rightKeys.receive.bytes(), SealedTransport::nonceOf(0), bytesOf(heard).subspan(16));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, QByteArray("\x02\x01", 2));
    // A failed handshake leaves the wait for a right device open.
    auto scanner = await(lanConnect(server->offer(), syncKeyOf('k')));
    // The wait begun before the stranger was turned away now yields the right device's transport.
    EXPECT_TRUE(await(std::move(accepting)));
}

TEST(LanSyncServer, a_listener_of_another_identity_answering_at_once_gives_the_scanner_the_identity_reason)
{
    // Its handshake and its end come before ours is flushed.
    QTcpServer stranger;
    ASSERT_TRUE(stranger.listen(QHostAddress::LocalHost, 0));
    std::unique_ptr<QTcpSocket> held;
    // Uses the listener's role with the wrong identity, so role and numbering are right and the
    // key alone is wrong. `held` keeps the socket alive after the handler, and disconnectFromHost
    // sends what was written before it closes.
    QObject::connect(&stranger, &QTcpServer::newConnection, [&] {
        held.reset(stranger.nextPendingConnection());
        held->write(wireFrame(lanSyncKeys(syncKeyOf('x').bytes(), kMaterial, true), 0, 2, QByteArray(1, '\x01')));
        held->flush();
        held->disconnectFromHost();
    });
    const LanSyncOffer offer { { u"127.0.0.1"_s }, stranger.serverPort(), kMaterial };
    // The connection is already ending when the scanner reads the handshake; the reason must still
    // be the identity, not a lost connection.
    EXPECT_EQ(failureOf([&] { await(lanConnect(offer, syncKeyOf('k'))); }), kIdentityReason);
}

TEST(LanSyncServer, two_scanners_at_once_leave_one_transport)
{
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    auto accepting = server->accept();
    struct Joined {
        std::shared_ptr<SyncTransport> transport;
        std::shared_ptr<Received> received;
        bool done = false;
    };
    // Losing the race is an expected result, so a SyncFailure is swallowed and `done` is set
    // either way. Listening starts right after connecting, so an end that comes later is recorded
    // as well.
    auto join = [&](Joined& joined) -> QCoro::Task<> {
        try {
            auto connecting = lanConnect(server->offer(), syncKeyOf('k'));
            joined.transport = co_await std::move(connecting);
            joined.received = listenTo(*joined.transport);
        } catch (const SyncFailure&) {
        }
        joined.done = true;
    };
    Joined first;
    Joined second;
    auto joiningFirst = join(first);
    auto joiningSecond = join(second);
    VELKANI_WAIT_TRUE(first.done && second.done);
    auto listener = await(std::move(accepting));
    await(listener->sendText(u"only you"_s));
    const auto works = [](const Joined& joined) {
        return joined.received && !joined.received->ended && joined.received->frames.size() == 1;
    };
    // The loser may fail while connecting or get a transport that then ends; both count. Which of
    // the two wins is left open, so the check below takes either order.
    const auto gone = [](const Joined& joined) { return !joined.received || joined.received->ended; };
    VELKANI_WAIT_TRUE((works(first) && gone(second)) || (works(second) && gone(first)));
}

TEST(LanSyncServer, silent_connections_time_out_and_the_fifth_at_once_is_closed)
{
    // Time moves only when the test advances it, so limits of 15 s and 300 s are checked without
    // waiting for them.
    ManualClock clock;
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    bool settled = false;
    std::optional<QString> failure;
    // Runs accept beside the test and writes down how it ended. A timeout has a type of its own
    // and is caught before the general failure, so the two can be told apart.
    auto waitForDevice = [&]() -> QCoro::Task<> {
        try {
            auto accepting = server->accept();
            co_await std::move(accepting);
        } catch (const SyncTimeout&) {
            failure = u"timeout"_s;
        } catch (const SyncFailure& other) {
            failure = other.reason();
        }
        settled = true;
    };
    auto waiting = waitForDevice();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // None of these sends a handshake, so each keeps its place among the connections being
    // handled.
    for (int i = 0; i < 5; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, server->offer().port);
        // The fifth may be closed as soon as it connects.
        VELKANI_WAIT_TRUE(silent.back()->state() == QAbstractSocket::ConnectedState
            || silent.back()->state() == QAbstractSocket::UnconnectedState);
        drainEvents();
    }
    const auto open = [&] {
        return std::count_if(silent.begin(), silent.end(),
            [](const auto& socket) { return socket->state() == QAbstractSocket::ConnectedState; });
    };
    // Four may be pending at once; the fifth is turned away without disturbing them.
    VELKANI_WAIT_EQ(open(), 4);
    EXPECT_EQ(silent.back()->state(), QAbstractSocket::UnconnectedState);
    // Four handshakes are dropped after 15 s; the code still stands.
    clock.advance(15s);
    VELKANI_WAIT_EQ(open(), 0);
    drainEvents();
    EXPECT_FALSE(settled);
    // 15 + 284 = 299 s since the wait began, one second short of its limit of 300 s. The dropped
    // connections have not extended it.
    clock.advance(284s);
    drainEvents();
    EXPECT_FALSE(settled);
    clock.advance(1s);
    VELKANI_WAIT_TRUE(settled);
    EXPECT_EQ(failure, u"timeout"_s);
    QTcpSocket late;
    // When the wait has timed out the port is closed, so this connection falls back to
    // unconnected.
    late.connectToHost(QHostAddress::LocalHost, server->offer().port);
    VELKANI_WAIT_TRUE(late.state() == QAbstractSocket::UnconnectedState);
}

TEST(LanSyncServer, a_silent_first_address_gives_way_to_the_next_after_15_s)
{
    ManualClock clock;
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s });
    auto accepting = server->accept();
    // Something on the same port of another address takes the connection
    // and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(u"127.0.0.2"_s), server->offer().port));
    LanSyncOffer offer = server->offer();
    // Put in front, since addresses are tried in their order in the offer.
    offer.addresses.prepend(u"127.0.0.2"_s);
    std::shared_ptr<SyncTransport> scanner;
    bool joined = false;
    auto join = [&]() -> QCoro::Task<> {
        auto connecting = lanConnect(offer, syncKeyOf('k'));
        scanner = co_await std::move(connecting);
        joined = true;
    };
    auto joining = join();
    VELKANI_WAIT_TRUE(silent.hasPendingConnections());
    drainEvents();
    // One millisecond before the limit the scanner must still be waiting on the first address; the
    // next millisecond moves it on to the second.
    clock.advance(std::chrono::milliseconds(14'999));
    drainEvents();
    EXPECT_FALSE(joined);
    clock.advance(std::chrono::milliseconds(1));
    VELKANI_WAIT_TRUE(joined);
    auto listener = await(std::move(accepting));
    auto received = listenTo(*listener);
    await(scanner->sendText(u"through the second"_s));
    VELKANI_WAIT_EQ(received->frames.size(), 1u);
}

TEST(LanSyncServer, binds_only_the_offered_addresses)
{
    auto server = LanSyncServer::startOn(syncKeyOf('k'), { u"127.0.0.1"_s, u"192.0.2.1"_s, u"127.0.0.2"_s });
    ASSERT_TRUE(server);
    // 192.0.2.1 is on no interface here, so it cannot take the port.
    EXPECT_EQ(server->offer().addresses, (QStringList { u"127.0.0.1"_s, u"127.0.0.2"_s }));
    for (const char* address : { "127.0.0.2", "127.0.0.3" }) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QString::fromLatin1(address)), server->offer().port);
        const bool reached = socket.waitForConnected(5000);
        EXPECT_EQ(reached, std::string_view(address) == "127.0.0.2") << address;
    }
    // With no address to bind there is no server, and the caller gets null.
    EXPECT_FALSE(LanSyncServer::startOn(syncKeyOf('k'), {}));
}

// Checks the format against a second implementation, so a mistake made alike in our sealing and
// opening cannot go unnoticed. The script gets keys and frames from a JSON file, prints its code,
// exchanges frames with our scanner and finally prints what it received.
TEST(LanSyncTransport, an_independent_listener_and_our_scanner_understand_each_other)
{
    const Secret<32> key = syncKeyOf('k');
    const std::vector<SyncFrame> ours { u"grüße"_s, QString(), QByteArray(40'000, '\x07') };
    // Of the four frames it is to send, the first and last carry content; the kind 3 and the extra
    // kind 2 between them must be passed over. "expect" tells it how many frames of ours to wait
    // for.
    const Json input { { "syncKey", toByteArray(key.bytes()).toHex().toStdString() },
        { "keyMaterial", kMaterial.toHex().toStdString() }, { "address", "127.0.0.1" },
        { "send",
            Json::array({ Json { { "kind", 0 }, { "hex", "68656c6c6f" } }, Json { { "kind", 3 }, { "hex", "00" } },
                Json { { "kind", 2 }, { "hex", "01" } }, Json { { "kind", 1 }, { "hex", "0102" } } }) },
        { "expect", ours.size() } };
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray::fromStdString(input.dump()));
    // The script opens the file by name, so the bytes must have left our buffer first.
    file.flush();
    QProcess listener;
    listener.start(u"python3"_s, { sourceDir() + u"/tests/sync/oracle/lan_listener.py"_s, file.fileName() });
    ASSERT_TRUE(listener.waitForReadyRead(30'000)) << listener.readAllStandardError().toStdString();
    // The first line of output holds the code and port; what follows it is read at the end as the
    // answer.
    const Json listening = Json::parse(listener.readLine().toStdString());
    const QString code = QString::fromStdString(listening["code"].get<std::string>());
    // Our form of the same offer is the listener's text, and back.
    const LanSyncOffer built { { u"127.0.0.1"_s }, listening["port"].get<quint16>(), kMaterial };
    EXPECT_EQ(built.encode(), code);
    const std::optional<LanSyncOffer> offer = LanSyncOffer::parse(code);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->port, built.port);
    EXPECT_EQ(offer->keyMaterial, kMaterial);

    auto transport = await(lanConnect(*offer, key.clone()));
    auto received = listenTo(*transport);
    for (const SyncFrame& frame : ours) {
        if (const auto* text = std::get_if<QString>(&frame))
            await(transport->sendText(*text));
        else
            await(transport->sendBytes(std::get<QByteArray>(frame)));
    }
    // Has to come before waitForFinished, which blocks without running the event loop: frames
    // still queued would not leave, and the script would go on waiting for them.
    VELKANI_WAIT_TRUE(received->ended);
    ASSERT_TRUE(listener.waitForFinished(30'000));
    ASSERT_EQ(listener.exitCode(), 0) << listener.readAllStandardError().toStdString();
    // Kinds it does not know and a second handshake deliver nothing.
    EXPECT_EQ(received->frames, (std::vector<SyncFrame> { u"hello"_s, "\x01\x02"_ba }));
    EXPECT_FALSE(received->failure);
    const QByteArray answer = listener.readAllStandardOutput();
    const Json decoded = Json::parse(answer.toStdString())["received"];
    // The empty text must arrive as kind 0 with no bytes, neither dropped nor turned into a binary
    // frame.
    const Json expected = Json::array({ Json { { "kind", 0 }, { "hex", u"grüße"_s.toUtf8().toHex().toStdString() } },
        Json { { "kind", 0 }, { "hex", "" } },
        Json { { "kind", 1 }, { "hex", QByteArray(40'000, '\x07').toHex().toStdString() } } });
    EXPECT_EQ(decoded, expected);
}

} // namespace
