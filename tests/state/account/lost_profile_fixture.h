#pragma once

// The lost-device procedure and the profile distribution against the local
// relay in-process (REST and live channel, the lost flags it pushes), the
// secure store in memory, the manual clock, a private file-store root and
// scripted backups and wipes.

#include "app/net/relay/relay_channel.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/profile_distribution.h"
#include "relay/lost_routes.h"
#include "tests/state/account_fixture.h"

#include <QTemporaryDir>

namespace velkani::test {

class LostDeviceTest : public AccountTest {
protected:
    void SetUp() override;
    void TearDown() override;

    LostDevice& lost();
    // The owner's proof and verifier for this account, computed in Python.
    Json oracle();
    // The other device reports the account's other devices lost.
    void reportFromOtherDevice(std::optional<QString> proof);
    // A live channel of this device, its lost flags handed to the procedure.
    void connectThisDevice();
    void runFlag(Json flag, LostRunOptions options = {});
    // A backup that answers at once, or never.
    static QCoro::Task<bool> answering(bool ok);
    static QCoro::Task<bool> hanging();
    QString markerPath() const { return m_root.path() + QStringLiteral("/lost.run"); }

    relay::LiveLostFlags m_lostFlags;
    QTemporaryDir m_root;
    QString m_thisDevice;
    QString m_reporter;
    QString m_reporterToken;
    bool m_locked = false;
    bool m_onboarded = true;
    bool m_storeOpen = true;
    std::optional<qint64> m_eraseAt;
    int m_connects = 0;
    // Each backup attempt: when it started (clock ms); the answers in order.
    std::vector<qint64> m_backupStarts;
    std::vector<std::function<QCoro::Task<bool>()>> m_backups;
    // Each wipe: whether the marker was there while it ran.
    std::vector<bool> m_wipes;
    std::unique_ptr<RelayChannel> m_channel;
    bool m_joined = false;
    std::optional<Broadcast<RelayEvent>::Subscription> m_flags;
    std::unique_ptr<LostDevice> m_lost;
};

// The profile distribution over this account's live channel to peers
// registered at the relay. The session encryption is the send road's: here
// an envelope is "enc:" and the plaintext, so the test reads what was sent.
class ProfileTest : public AccountTest {
protected:
    void SetUp() override;
    void TearDown() override;

    ProfileDistribution& profile();
    // Registers a peer account and lists a chat with it.
    QString addPeer(const QString& nickname);
    // The plaintexts the relay holds for the peer, with their wake class.
    std::vector<std::pair<Json, std::string>> sentTo(const QString& peer) const;
    // My picture, sealed into the file store.
    void setPicture(const QByteArray& bytes);
    // The plain bytes of an uploaded picture reference.
    QByteArray downloaded(const Json& reference);
    // Lets sends finish: the relay answers and the event loop idles.
    void settle();

    ProfileSettings m_profile;
    std::optional<QString> m_callerTune;
    std::optional<QString> m_handle;
    std::optional<QString> m_previewKey;
    QSet<QString> m_faceAudience;
    QSet<QString> m_pendingRequests;
    QSet<QString> m_blocked;
    QList<Conversation> m_chats;
    std::vector<std::pair<QString, Json>> m_controls;
    std::unique_ptr<RelayChannel> m_channel;
    std::unique_ptr<ProfileDistribution> m_distribution;
};

} // namespace velkani::test
