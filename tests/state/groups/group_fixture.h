#pragma once

// Group metadata and group messages over real parts: the session layer's
// fixture (local relay in-process, real identities, the message store on
// disk), the state's conversations in memory, real envelope learning for
// handles, and a record of what the group fan-out sent.

#include "app/state/boot/id_counters.h"
#include "app/state/groups/group_adoption.h"
#include "app/state/groups/group_inbound.h"
#include "app/state/groups/group_meta_writer.h"
#include "app/state/groups/group_metadata.h"
#include "app/state/inbound/control_families.h"
#include "app/state/message_placement.h"
#include "app/state/sessions/envelope_learning.h"
#include "tests/state/session_fixture.h"

namespace velkani::test {

struct SentGroupPayload {
    QStringList to;
    Json payload;
    QString wake;
};

// A member that can sign, not registered at the relay.
struct GroupMember {
    VelkaniIdentity identity = VelkaniIdentity::generate();
    QString id;
};

class GroupTest : public SessionLayerTest {
protected:
    GroupTest();
    void SetUp() override;
    void TearDown() override;

    // Signing members "a" to "d", whose keys the state knows.
    GroupMember& member(const QString& name);
    // A group known locally, with its conversation, stored.
    Conversation& knownGroup(const Group& group);
    Conversation* conversationOf(const QString& gid);
    // The message `who` writes for `group` after a change `op`, signed by
    // `who` unless `signedBy` says otherwise (nullptr: unsigned).
    Json metaMessage(const Group& group, const QString& op, const QString& who, const VelkaniIdentity* signedBy,
        std::map<QString, QString> handles = {});
    Json metaMessage(const Group& group, const QString& op, GroupMember& who, std::map<QString, QString> handles = {});
    // Hands the message's metadata to the adoption as from `from`.
    void adopt(const QString& from, const Json& message);
    // Hands a group payload to the inbound road as from `from`.
    void receive(const QString& from, const Json& payload, std::optional<Json> frank = std::nullopt);
    // Texts of the system notices of the group's chat, loaded and stored.
    QStringList notices(const QString& gid);
    QStringList storedNotices(const QString& gid);
    std::optional<Group> storedGroup(const QString& gid);

    QList<Conversation> m_conversations;
    bool m_conversationsLoaded = true;
    IdCounters m_ids { [] { return QStringLiteral("tag"); } };
    int m_notified = 0;
    MessagePlacement m_placement { m_settings, m_store, m_ids, [this] { ++m_notified; } };
    std::map<QString, QString> m_handles;
    std::map<QString, QString> m_statuses;
    std::unique_ptr<EnvelopeLearning> m_learning;
    bool m_relayConnected = false;
    std::vector<SentGroupPayload> m_sent;
    std::map<QString, GroupMember> m_members;
    // Blob ids of the group photos downloaded, in order.
    QStringList m_blobDownloads;
    GroupEchoLinks m_echo;
    std::unique_ptr<GroupMetadata> m_metadata;
    std::unique_ptr<GroupAdoption> m_adoption;
    // (peer, wire) of each delivered receipt queued.
    std::vector<std::pair<QString, QString>> m_receipts;
    // (conversation id, preview) of each notification offered.
    std::vector<std::pair<QString, std::optional<QString>>> m_notifications;
    std::unique_ptr<ControlFamilies> m_controls;
    std::unique_ptr<GroupInbound> m_inbound;
};

} // namespace velkani::test
