#pragma once

// Signed group metadata as a receiver takes it: the signature check over the
// canonical JSON of "grp_meta", the remembered newest signed version of each
// group (stored under velkani.group_metas) and the epoch exchange that sends
// that version to a member who is behind and asks a member who is ahead.
// A signed version carries its group id ("gid") and epoch ("e") inside, so
// an old version cannot be replayed under a raised epoch or in another
// group. Main thread only.

#include "app/models/contact.h"
#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/util/json.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

struct GroupMetaSources {
    std::shared_ptr<SecureStore> settings;
    std::function<std::optional<QString>()> ownAccountId;
    std::function<std::optional<QString>()> ownHandle;
    // The account's Ed25519 signing key (base64): the own identity's for the
    // own account, else the one learned from key bundles; none when unknown.
    std::function<std::optional<QString>(const QString& account)> signingKey;
    // Fetches the account's key bundle and learns its signing key; throws on failure.
    std::function<QCoro::Task<>(QString account)> fetchSigningKey;
    std::function<bool()> relayConnected;
    // One payload to every device of the accounts (the group fan-out).
    std::function<QCoro::Task<>(QStringList accounts, Json payload, QString wake)> fanOutMany;
};

class GroupMetadata {
public:
    explicit GroupMetadata(GroupMetaSources sources);

    // The maps the settings load restored.
    void restore(std::map<QString, Json> remembered) { m_remembered = std::move(remembered); }
    // Group id -> {"e", "meta", "sig"}.
    const std::map<QString, Json>& remembered() const { return m_remembered; }

    // Whether `meta`, carried in group `gid` at `epoch`, is the change of its
    // "by": a valid signature by that account's key, or, without a key or
    // signature, "by" sent it itself. A carried "gid" or "e" that differs
    // from the group's, or a signed version without them, is refused.
    QCoro::Task<bool> verify(QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig);
    // Keeps a signed version whose epoch is above the remembered one, and stores the map.
    QCoro::Task<> remember(QString gid, qint64 epoch, Json meta, std::optional<QString> sig);
    // For a group message without metadata: forwards the remembered version
    // to a sender who is behind, or asks a sender who is ahead, once per run
    // per group, sender and epoch.
    QCoro::Task<> epochCheck(QString from, Group group, qint64 theirEpoch);

    // The contact of a group's conversation.
    static Contact groupContact(const Group& group);
    // The first conversation of the group; none when there is none.
    static Conversation* groupConvo(QList<Conversation>& conversations, const QString& gid);

private:
    QCoro::Task<bool> checkSignature(QString signer, QString from, Json meta, std::optional<QString> sig);
    QCoro::Task<std::optional<QString>> keyOf(QString signer, bool signedMeta);
    QCoro::Task<> sendOnce(QString mark, QString to, Json payload);

    GroupMetaSources m_sources;
    std::map<QString, Json> m_remembered;
    QSet<QString> m_marks;
};

} // namespace velkani
