/*
 * Runs the lost-device procedure and the profile distribution against a relay in the test process,
 * with everything around them replaced by hooks. The hooks read fixture members at the moment they
 * are called, so a test can change a member at any time and the next call sees it. lost() and
 * profile() build their object on first use and return the same one afterwards. SetUp starts the
 * relay and signs up before anything needs an account, and TearDown ends what could still call
 * back before the base fixture goes.
 */
#include "tests/state/account/lost_profile_fixture.h"

#include "app/crypto/media/media_seal.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/common/completion.h"
#include "app/state/media/profile_pictures.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

void LostDeviceTest::SetUp()
{
    AccountTest::SetUp();
    ASSERT_TRUE(m_root.isValid());
    // The sink has to be in the options when the relay starts, while the live side it pushes to is
    // attached only after the start. Flags reach a connected device only once both are done.
    m_options.onLostReport = m_lostFlags.sink();
    startRelay();
    m_lostFlags.attach(*m_live);
    signUp();
    // The token of this device is not kept, since the tests act for it with the account's own
    // token. The reporter's token is needed to send a report in its name.
    m_thisDevice = addOtherDevice(u"This PC"_s).first;
    std::tie(m_reporter, m_reporterToken) = addOtherDevice(u"Reporting PC"_s);
}

void LostDeviceTest::TearDown()
{
    // The subscription goes first because its callback calls lost(), which would build a new
    // procedure if a flag arrived after the reset below.
    m_flags.reset();
    if (m_channel)
        m_channel->dispose();
    m_lost.reset();
    AccountTest::TearDown();
}

// After a test resets m_lost, the next call builds a fresh procedure over the same members and the
// same store, much as a restart would.
LostDevice& LostDeviceTest::lost()
{
    if (m_lost)
        return *m_lost;
    LostHooks hooks;
    hooks.relayUrl = [this] { return relayUrl(); };
    hooks.accountId = [this] { return m_accountId; };
    hooks.ensureDeviceId = [this]() -> QCoro::Task<std::optional<QString>> {
        // A copy: returning the member itself would move it out.
        const std::optional<QString> id = m_thisDevice;
        co_return id;
    };
    hooks.decoySession = [this] { return m_decoy; };
    hooks.locked = [this] { return m_locked; };
    hooks.onboarded = [this] { return m_onboarded; };
    hooks.hasChannel = [this] { return m_channel != nullptr; };
    // Only counts the call and leaves m_channel as it is, so hasChannel does not change after a
    // reconnect was asked for.
    hooks.connectChannel = [this]() -> QCoro::Task<> {
        ++m_connects;
        co_return;
    };
    hooks.storeOpen = [this] { return m_storeOpen; };
    hooks.initStore = []() -> QCoro::Task<> { co_return; };
    // The start is recorded before the attempt runs, so hanging attempts are counted too. The new
    // list length gives the index: with two scripts, a third attempt has index 2, finds none and
    // answers false at once.
    hooks.backupNow = [this]() -> QCoro::Task<bool> {
        m_backupStarts.push_back(m_clock.nowMs());
        const size_t attempt = m_backupStarts.size() - 1;
        auto running = attempt < m_backups.size() ? m_backups[attempt]() : answering(false);
        const bool ok = co_await std::move(running);
        co_return ok;
    };
    hooks.deleteIdentity = [this]() -> QCoro::Task<> {
        // Looked up before the store is cleared, so the entry tells whether the marker was there
        // when the wipe began.
        m_wipes.push_back(QFile::exists(markerPath()));
        co_await m_store->clear();
    };
    hooks.storeRoot = [this]() -> std::optional<QString> { return m_root.path(); };
    hooks.eraseAt = [this] { return m_eraseAt; };
    hooks.setEraseAt = [this](std::optional<qint64> at) { m_eraseAt = at; };
    hooks.notify = [this] { ++m_notified; };
    m_lost = std::make_unique<LostDevice>(m_store, std::move(hooks));
    return *m_lost;
}

// The code comes from the app's store, the proof and verifier from a separate Python program, so
// an error in the app's own derivation cannot confirm itself. Call it before a wipe, while the
// store still holds the secret the code is made from.
Json LostDeviceTest::oracle()
{
    const std::optional<QString> code = await(lost().lostDeviceCode());
    EXPECT_TRUE(code);
    const OracleRun run = runPythonOracle(u"tests/state/oracle/lost_proof_oracle.py"_s,
        Json { { "code", code.value_or(QString()) }, { "account_id", *m_accountId } });
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output;
}

// Without a proof the relay still opens the report, but the device cannot verify it. The expected
// 1 is this device, the only one reported besides the sender.
void LostDeviceTest::reportFromOtherDevice(std::optional<QString> proof)
{
    const qint64 reported = await(api().reportOtherDevicesLost(
        *await(m_store->readToken()), m_reporter, m_reporterToken, nullptr, std::move(proof)));
    ASSERT_EQ(reported, 1);
}

void LostDeviceTest::connectThisDevice()
{
    m_channel = std::make_unique<RelayChannel>(QUrl(relayUrl()), *m_accountId, *await(m_store->readToken()));
    m_channel->deviceId = m_thisDevice;
    // Listening starts before connect, or the joined event could pass unseen and the wait below
    // would run out.
    m_flags = m_channel->events().listen([this](const RelayEvent& event) {
        if (event.type == RelayEventType::joined)
            m_joined = true;
        if (event.type == RelayEventType::lostFlag) {
            // The callback cannot wait for the procedure, so the task is dropped and the coroutine
            // runs on by itself. Tests follow it through the phase.
            auto handling = lost().onLostFlag(event.data);
            Q_UNUSED(handling);
        }
    });
    await(m_channel->connect());
    VELKANI_WAIT_TRUE(m_joined);
}

// Returns once the event loop is idle, not when the procedure is done. Whatever depends on the
// clock or on a relay answer may still be open, so tests wait for the phase afterwards.
void LostDeviceTest::runFlag(Json flag, LostRunOptions options)
{
    auto handling = lost().onLostFlag(std::move(flag), options);
    Q_UNUSED(handling);
    drainEvents();
}

QCoro::Task<bool> LostDeviceTest::answering(bool ok)
{
    co_return ok;
}

QCoro::Task<bool> LostDeviceTest::hanging()
{
    // Nobody completes this, so the attempt never returns by itself and only the caller's time
    // limit can end it.
    const Completion never;
    co_await never.wait();
    co_return true;
}

} // namespace velkani::test

namespace velkani::test {

void ProfileTest::SetUp()
{
    AccountTest::SetUp();
    startRelay();
    signUp();
    VelkaniStorage::instance().init();
    m_channel = std::make_unique<RelayChannel>(QUrl(relayUrl()), *m_accountId, *await(m_store->readToken()));
    bool joined = false;
    // The callback holds a reference to the local flag. The subscription is declared after it and
    // so ends first, when SetUp returns.
    auto watching = m_channel->events().listen(
        [&joined](const RelayEvent& event) { joined = joined || event.type == RelayEventType::joined; });
    await(m_channel->connect());
    VELKANI_WAIT_TRUE(joined);
}

void ProfileTest::TearDown()
{
    // The distribution gets a bare pointer to the channel from its hook, so it has to go before
    // the channel is disposed.
    m_distribution.reset();
    m_channel->dispose();
    VelkaniStorage::instance().reset();
    AccountTest::TearDown();
}

ProfileDistribution& ProfileTest::profile()
{
    if (m_distribution)
        return *m_distribution;
    ProfileHooks hooks;
    hooks.relayUrl = [this] { return relayUrl(); };
    // This hook and faceAudience return references, so what the distribution changes lands in the
    // fixture, where the test can read it.
    hooks.profile = [this]() -> ProfileSettings& { return m_profile; };
    hooks.callerTune = [this] { return m_callerTune; };
    hooks.handle = [this] { return m_handle; };
    hooks.previewKey = [this] { return m_previewKey; };
    hooks.faceAudience = [this]() -> QSet<QString>& { return m_faceAudience; };
    hooks.isRequest = [this](const QString& peer) { return m_pendingRequests.contains(peer); };
    hooks.isBlocked = [this](const QString& peer) { return m_blocked.contains(peer); };
    hooks.channel = [this] { return m_channel.get(); };
    hooks.ratchetEncrypt = [](QString, QByteArray plain) -> QCoro::Task<std::optional<QString>> {
        co_return u"enc:"_s + QString::fromUtf8(plain);
    };
    hooks.conversations = [this] { return m_chats; };
    // Control messages are recorded under the peer's account id instead of being sent. The contact
    // must have such an id, as those made by addPeer do.
    hooks.sendControl = [this](Conversation to, Json message) -> QCoro::Task<> {
        m_controls.emplace_back(*to.contact().accountId(), std::move(message));
        co_return;
    };
    m_distribution = std::make_unique<ProfileDistribution>(m_store, std::move(hooks));
    return *m_distribution;
}

QString ProfileTest::addPeer(const QString& nickname)
{
    const VelkaniIdentity peer = VelkaniIdentity::generate();
    const RegistrationResult registered
        = await(api().registerAccount(peer.buildRegistrationBundle(std::nullopt, std::nullopt).toJson()));
    m_chats.append(Conversation(Contact(u"c-"_s + nickname, nickname, QString(), false, registered.accountId), {}));
    return registered.accountId;
}

std::vector<std::pair<Json, std::string>> ProfileTest::sentTo(const QString& peer) const
{
    std::vector<std::pair<Json, std::string>> out;
    for (const relay::QueuedItem& item : m_queue->pending(peer, std::nullopt)) {
        // The four characters of "enc:" are cut off to get the plaintext back: enc:{"a":1} becomes
        // {"a":1}. An item without a wake class gives an empty text.
        const QString text = qstr(item.payload.value("ciphertext", std::string()));
        EXPECT_TRUE(text.startsWith(u"enc:"_s)) << text.toStdString();
        out.emplace_back(Json::parse(text.mid(4).toStdString()), item.payload.value("wake", std::string()));
    }
    return out;
}

void ProfileTest::setPicture(const QByteArray& bytes)
{
    m_profile.selfAvatar = await(ProfilePictures(m_store).seal(u"me"_s, bytes));
    ASSERT_TRUE(m_profile.selfAvatar);
}

QByteArray ProfileTest::downloaded(const Json& reference)
{
    const BlobDownload blob
        = await(api().downloadBlob(*await(m_store->readToken()), qstr(reference["blobId"].get<std::string>())));
    EXPECT_EQ(blob.contentType, u"image/jpeg"_s);
    return await(MediaCrypto::open(blob.ciphertext, qstr(reference["key"].get<std::string>())));
}

void ProfileTest::settle()
{
    // The first drain lets started sends reach the channel; without it the count could read 0
    // before anything was queued. The second lets the code waiting for the answers finish.
    drainEvents();
    VELKANI_WAIT_EQ(m_channel->pendingCount(), 0u);
    drainEvents();
}

} // namespace velkani::test
