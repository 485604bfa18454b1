// Call media encryption over scripted cryptors: the received key's rules,
// synchronisation counts and order, the failure grace on the manual clock,
// turning off, disposing, and the key provider's settings.

#include "app/calls/media_e2ee.h"
#include "app/calls/media_e2ee_error.h"
#include "tests/calls/support/fake_media.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Drives a media encryption controller against a fake factory that records the providers and
// cryptors asked of it, so each check reads what reached the fakes. A connection scripted with one
// sender and one receiver is synced, and the resulting cryptors are made to emit states, refuse
// calls or fail. The order matters: until start has succeeded a sync attaches nothing, and states
// can be emitted only from cryptors a sync has made. Delays and the failure grace run on the
// manual clock, so time passes only where a test advances it.
class MediaE2eeTest : public ::testing::Test {
protected:
    MediaE2eeTest()
    {
        connection->scriptedSenders.push_back(std::make_shared<FakeSender>(u"mic"_s));
        connection->scriptedReceivers.push_back(std::make_shared<FakeReceiver>(u"peer-mic"_s));
    }

    // Runs a sync to its end and keeps its count.
    static QCoro::Task<> syncInto(
        MediaE2ee& e2ee, std::shared_ptr<FakePeerConnection> connection, std::optional<int>& out)
    {
        // Written only once the sync has finished, so an empty optional means it is still running
        // or threw. The controller and the optional are held by reference and must outlive the
        // task.
        out = co_await e2ee.sync(connection);
    }

    MediaE2ee& started()
    {
        await(e2ee.start());
        return e2ee;
    }

    // Members are built in this order and destroyed in reverse: the clock and the factory exist
    // before the controller that is given the factory, and outlast it.
    ManualClock clock;
    FakeFrameCryptorFactory factory;
    std::shared_ptr<FakePeerConnection> connection = std::make_shared<FakePeerConnection>();
    MediaE2ee e2ee { QByteArray(32, '\x07'), factory };
    std::vector<QString> failures;
};

TEST(MediaE2eeKey, only_a_base64_text_of_32_bytes_is_a_key)
{
    const QByteArray key = MediaE2ee::newKey();
    ASSERT_EQ(key.size(), 32);
    // Two calls must differ: a constant or cached key would pass the size check above.
    EXPECT_NE(MediaE2ee::newKey(), key);
    const QString wire = MediaE2ee::encodeKey(key);
    // Base64 turns each started group of 3 bytes into 4 characters: 32 bytes make 11 groups, so 44
    // characters with padding.
    EXPECT_EQ(wire.size(), 44);
    EXPECT_EQ(MediaE2ee::decodeKey(Json(wire.toStdString())), key);

    struct Row {
        const char* name;
        Json value;
    };
    // Keys of 31 and 33 bytes also encode to 44 characters, so the text's length cannot tell them
    // from a good key; the decoded size has to be checked. The list holds a valid key text and is
    // still refused, as the value itself must be the text.
    const Row rows[] = {
        { "31 bytes", Json(QByteArray(31, 'k').toBase64().toStdString()) },
        { "33 bytes", Json(QByteArray(33, 'k').toBase64().toStdString()) },
        { "a number", Json(42) },
        { "not base64", Json("this is not base64 at all!!") },
        { "empty text", Json("") },
        { "true", Json(true) },
        { "absent", Json() },
        { "a list", Json::array({ wire.toStdString() }) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MediaE2ee::decodeKey(row.value), std::nullopt);
    }
}

TEST(MediaE2eeState, cryptor_states_map_to_ok_failed_or_other)
{
    const std::pair<FrameCryptorState, MediaE2eeState> rows[] = {
        { FrameCryptorState::ok, MediaE2eeState::ok },
        { FrameCryptorState::encryptionFailed, MediaE2eeState::failed },
        { FrameCryptorState::decryptionFailed, MediaE2eeState::failed },
        { FrameCryptorState::missingKey, MediaE2eeState::failed },
        { FrameCryptorState::internalError, MediaE2eeState::failed },
        { FrameCryptorState::created, MediaE2eeState::other },
        { FrameCryptorState::keyRatcheted, MediaE2eeState::other },
    };
    for (const auto& [engine, expected] : rows)
        EXPECT_EQ(mediaE2eeStateOf(engine), expected) << int(engine);
}

// Written from the key provider's table, not from the code.
TEST_F(MediaE2eeTest, key_provider_and_cryptors_get_the_agreed_settings)
{
    started();
    ASSERT_EQ(factory.providers.size(), 1u);
    const KeyProviderOptions& options = factory.providers.front()->options;
    EXPECT_TRUE(options.sharedKey);
    EXPECT_EQ(options.ratchetSalt, QByteArray("wandolu-frost-pq4k-z8"));
    EXPECT_EQ(options.ratchetSalt.size(), 21);
    EXPECT_TRUE(options.uncryptedMagicBytes.isEmpty());
    EXPECT_EQ(options.ratchetWindowSize, 0);
    EXPECT_EQ(options.failureTolerance, -1);
    EXPECT_EQ(options.keyRingSize, 1);
    EXPECT_TRUE(options.discardFrameWhenCryptorNotReady);
    EXPECT_EQ(options.keyDerivation, KeyDerivation::pbkdf2);
    ASSERT_EQ(factory.providers.front()->keys.size(), 1u);
    // The constructor's key, stored once at index 0, the same index each cryptor is told to use
    // below.
    EXPECT_EQ(factory.providers.front()->keys.front(), std::make_pair(0, QByteArray(32, '\x07')));

    ASSERT_EQ(await(e2ee.sync(connection)), 2);
    for (const auto& cryptor : factory.cryptors) {
        SCOPED_TRACE(cryptor->target.toStdString());
        EXPECT_EQ(cryptor->participantId(), u"velkani"_s);
        EXPECT_EQ(cryptor->keyIndexCalls, std::vector<int> { 0 });
        EXPECT_EQ(cryptor->enabledCalls, std::vector<bool> { true });
    }
    EXPECT_EQ(factory.algorithms,
        (std::vector<FrameCryptorAlgorithm> { FrameCryptorAlgorithm::aesGcm, FrameCryptorAlgorithm::aesGcm }));
    // A second start creates nothing.
    started();
    EXPECT_EQ(factory.providers.size(), 1u);
}

TEST_F(MediaE2eeTest, sync_attaches_each_sender_and_receiver_once)
{
    // Before the start a sync returns 0 instead of throwing, unlike attaching directly to the
    // backend.
    EXPECT_EQ(await(e2ee.sync(connection)), 0) << "not started: nothing touched";
    EXPECT_TRUE(factory.cryptors.empty());
    started();
    EXPECT_EQ(await(e2ee.sync(connection)), 2);
    EXPECT_EQ(await(e2ee.sync(connection)), 0);
    connection->scriptedSenders.push_back(std::make_shared<FakeSender>(u"camera"_s));
    EXPECT_EQ(await(e2ee.sync(connection)), 1);
    ASSERT_EQ(factory.cryptors.size(), 3u);
    // Senders are attached before receivers, and the prefixes keep the two sides' ids apart. Other
    // tests rely on this order when they take the first cryptor as the sender's.
    EXPECT_EQ(factory.cryptors[0]->target, u"s:mic"_s);
    EXPECT_EQ(factory.cryptors[1]->target, u"r:peer-mic"_s);
    EXPECT_EQ(factory.cryptors[2]->target, u"s:camera"_s);
}

TEST_F(MediaE2eeTest, back_to_back_syncs_run_in_order)
{
    started();
    // The delay suspends the first sync halfway, so the second is called while the first is
    // unfinished.
    factory.creationDelay = 10ms;
    std::optional<int> first;
    std::optional<int> second;
    auto one = syncInto(e2ee, connection, first);
    auto two = syncInto(e2ee, connection, second);
    // Ten steps bound the wait at 100 ms of manual time, so a sync that hangs fails the assertion
    // below instead of looping forever.
    for (int step = 0; step < 10 && !(first && second); ++step) {
        clock.advance(10ms);
        drainEvents();
    }
    ASSERT_TRUE(first && second);
    // The second saw the ids the first recorded.
    EXPECT_EQ(*first, 2);
    EXPECT_EQ(*second, 0);
    EXPECT_EQ(factory.cryptors.size(), 2u);
}

TEST_F(MediaE2eeTest, a_failed_sync_never_blocks_the_next)
{
    started();
    factory.creationDelay = 10ms;
    int refusals = 1;
    // Refuses the receiver once: the first request sees 1 and leaves 0, the second sees 0 and
    // passes. Other targets stop at the name comparison and do not use up the refusal.
    factory.failCryptorFor = [&refusals](const QString& target) { return target == u"r:peer-mic"_s && refusals-- > 0; };
    bool failed = false;
    std::optional<int> next;
    auto failing = [](MediaE2ee& e2ee, std::shared_ptr<FakePeerConnection> connection, bool& failed) -> QCoro::Task<> {
        try {
            co_await e2ee.sync(connection);
        } catch (const std::exception&) {
            failed = true;
        }
    };
    auto one = failing(e2ee, connection, failed);
    auto two = syncInto(e2ee, connection, next);
    for (int step = 0; step < 10 && !next; ++step) {
        clock.advance(10ms);
        drainEvents();
    }
    EXPECT_TRUE(failed);
    // The failed sync kept the sender it had attached; the next one did the
    // receiver.
    EXPECT_EQ(next, 1);
    EXPECT_NE(factory.cryptorFor(u"s:mic"_s), nullptr);
    EXPECT_NE(factory.cryptorFor(u"r:peer-mic"_s), nullptr);

    // An error while listing the connection's senders or receivers also reaches the caller.
    connection->failListing = true;
    EXPECT_THROW(await(e2ee.sync(connection)), std::runtime_error);
}

TEST_F(MediaE2eeTest, a_failure_that_lasts_the_grace_calls_back_once)
{
    started();
    await(e2ee.sync(connection));
    e2ee.onFailure = [this](const QString& direction) { failures.push_back(direction); };
    auto receiver = factory.cryptorFor(u"r:peer-mic"_s);
    auto sender = factory.cryptorFor(u"s:mic"_s);

    receiver->emitState(FrameCryptorState::decryptionFailed);
    clock.advance(2000ms);
    // A second report while the timer runs does not restart it.
    receiver->emitState(FrameCryptorState::decryptionFailed);
    // 2000 + 999 is 2999 ms, one short of the 3 s grace; the next millisecond completes it. Had
    // the second report restarted the timer, it would fire only at 5000 ms.
    clock.advance(999ms);
    EXPECT_TRUE(failures.empty());
    clock.advance(1ms);
    EXPECT_EQ(failures, std::vector<QString> { u"decrypt"_s });
    EXPECT_TRUE(e2ee.failed());

    sender->emitState(FrameCryptorState::encryptionFailed);
    clock.advance(10s);
    EXPECT_EQ(failures.size(), 1u) << "later failures call nothing";
    drainEvents();
}

TEST_F(MediaE2eeTest, a_failing_sender_reports_encrypt_and_recovery_in_time_reports_nothing)
{
    started();
    await(e2ee.sync(connection));
    e2ee.onFailure = [this](const QString& direction) { failures.push_back(direction); };
    auto sender = factory.cryptorFor(u"s:mic"_s);

    sender->emitState(FrameCryptorState::missingKey);
    clock.advance(2500ms);
    // Recovery comes 500 ms before the grace ends and cancels the timer; the failure further down
    // starts a full 3 s again.
    sender->emitState(FrameCryptorState::ok);
    clock.advance(10s);
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(e2ee.failed());

    sender->emitState(FrameCryptorState::created);
    clock.advance(10s);
    EXPECT_TRUE(failures.empty()) << "'other' states start no timer";

    // This state names no direction, so "encrypt" must come from the cryptor belonging to a
    // sender.
    sender->emitState(FrameCryptorState::internalError);
    clock.advance(3s);
    EXPECT_EQ(failures, std::vector<QString> { u"encrypt"_s });
    drainEvents();
}

TEST_F(MediaE2eeTest, turning_off_twice_disables_once_and_stops_syncs_and_timers)
{
    started();
    await(e2ee.sync(connection));
    e2ee.onFailure = [this](const QString& direction) { failures.push_back(direction); };
    factory.cryptorFor(u"r:peer-mic"_s)->emitState(FrameCryptorState::decryptionFailed);
    // One cryptor refusing leaves the other still done.
    factory.cryptors.front()->failSetEnabled = true;
    await(e2ee.turnOff());
    await(e2ee.turnOff());
    EXPECT_TRUE(e2ee.off());
    // The receiver's cryptor: one false after two calls shows that the second turn-off did
    // nothing.
    EXPECT_EQ(factory.cryptors[1]->enabledCalls, (std::vector<bool> { true, false }));
    clock.advance(10s);
    EXPECT_TRUE(failures.empty()) << "the pending failure timer was cancelled";

    connection->scriptedSenders.push_back(std::make_shared<FakeSender>(u"camera"_s));
    EXPECT_EQ(await(e2ee.sync(connection)), 0);
    EXPECT_EQ(factory.cryptors.size(), 2u);
    // Off keeps the cryptors until dispose.
    EXPECT_FALSE(factory.cryptors[1]->disposed);
}

TEST_F(MediaE2eeTest, dispose_releases_everything_and_skips_errors)
{
    started();
    await(e2ee.sync(connection));
    // The sender's cryptor throws first, yet the receiver's cryptor and the provider must still be
    // released, and the backend must forget both cryptors.
    factory.cryptors.front()->failDispose = true;
    await(e2ee.dispose());
    EXPECT_TRUE(e2ee.off());
    EXPECT_TRUE(factory.cryptors[1]->disposed);
    EXPECT_TRUE(factory.providers.front()->disposed);
    EXPECT_TRUE(e2ee.backend().cryptors().empty());
    EXPECT_FALSE(e2ee.backend().started());
}

TEST_F(MediaE2eeTest, a_controller_whose_start_failed_disposes_cleanly)
{
    factory.failKeyProvider = true;
    EXPECT_THROW(await(e2ee.start()), std::runtime_error);
    EXPECT_FALSE(e2ee.started());
    // No key provider exists here, so disposing must cope with having nothing to release.
    EXPECT_NO_THROW(await(e2ee.dispose()));
    EXPECT_EQ(await(e2ee.sync(connection)), 0);
}

TEST(FrameCryptorBackend, attaching_before_start_is_refused)
{
    FakeFrameCryptorFactory factory;
    FrameCryptorBackend backend(factory);
    try {
        await(backend.attachSender(std::make_shared<FakeSender>(u"mic"_s), [](FrameCryptorState) {}));
        FAIL() << "attached without a key provider";
    } catch (const MediaE2eeNotStarted& error) {
        // Only this error type is caught; any other escapes and fails the test.
        EXPECT_STREQ(error.what(), "media e2ee not started");
    }
    EXPECT_TRUE(factory.cryptors.empty());
}

} // namespace
} // namespace velkani::test
