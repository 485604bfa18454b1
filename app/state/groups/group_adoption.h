#pragma once

// Taking over the group metadata a group message carries: a new group is
// created, a known one moves to a newer epoch when its actor was allowed to
// make the change, the user's own leave and removal are followed, a changed
// group photo is fetched, and each visible change leaves a notice in the
// group's chat. Every version is checked (group_metadata.h) before anything
// changes; a refused one changes nothing and is logged. Member handles are
// learned only from a version verified as made by a local admin, and never
// replace a known handle. Main thread only.

#include "app/net/relay/relay_api.h"
#include "app/state/groups/group_echo_links.h"
#include "app/state/groups/group_metadata.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MessageStore;
class SecureStore;

struct GroupAdoptionSources {
    std::shared_ptr<SecureStore> settings;
    std::function<std::optional<QString>()> ownAccountId;
    // The state's conversations; none before the database loaded them.
    std::function<QList<Conversation>*()> conversations;
    std::function<MessageStore*()> store;
    // Account -> handle, as the state knows them.
    std::function<const std::map<QString, QString>&()> handles;
    // Learns a member's handle unless one is known.
    std::function<QCoro::Task<>(QString account, QString handle)> learnHandle;
    // The account's relay token; none before sign-in.
    std::function<std::optional<QString>()> relayToken;
    // A v1 blob from the relay; throws on failure.
    std::function<QCoro::Task<BlobDownload>(QString token, QString blobId)> downloadBlob;
    // Seals a picture into the profile folder under a fresh key; the path,
    // none when nothing was written. Throws when sealing or writing fails.
    std::function<QCoro::Task<std::optional<QString>>(QString name, QByteArray bytes)> sealPicture;
    // Places a system line in the chat now; the task stores it.
    std::function<QCoro::Task<bool>(Conversation& chat, const QString& text)> insertSystemNotice;
    std::function<void()> notify;
};

class GroupAdoption {
public:
    GroupAdoption(GroupAdoptionSources sources, GroupMetadata& metadata, GroupEchoLinks& echo);

    // Group id -> the photo reference {"blobId", "key", ...}, as the settings load restored it.
    void restoreAvatars(std::map<QString, Json> avatars) { m_avatars = std::move(avatars); }
    const std::map<QString, Json>& avatars() const { return m_avatars; }

    // Adopts `meta` of group `gid` at `epoch`, sent by `from`. Never throws.
    QCoro::Task<> adopt(QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig);

private:
    // One version as received, with the values adoption reads from it.
    struct Incoming {
        QString from;
        QString gid;
        qint64 epoch = 0;
        Json meta;
        std::optional<QString> sig;
        QString op;
        QString actor;
        // Trimmed; empty when absent or a reserved name.
        QString name;
        QStringList members;
        QStringList admins;
    };
    static Incoming read(QString from, QString gid, qint64 epoch, Json meta, std::optional<QString> sig);
    // Verifies the version and takes its members, admins and epoch into the
    // local group, stored; false when it was not taken.
    QCoro::Task<bool> takeMembership(Incoming in);
    QCoro::Task<> followOwnLeave(Incoming in);
    QCoro::Task<> followRemoval(Incoming in);
    QCoro::Task<> create(Incoming in);
    QCoro::Task<> update(Incoming in);
    bool mayChange(const Group& local, const Incoming& in) const;
    // Applies the version to `group`; the photo reference to fetch when it changed.
    std::optional<Json> apply(Group& group, const Incoming& in) const;
    QStringList notices(const Group& before, const Group& after, const Incoming& in) const;
    QCoro::Task<> learnHandles(const Json& meta, bool byLocalAdmin);
    QCoro::Task<> rememberAvatar(QString gid, Json avatar);
    // Downloads the photo, opens it with its key and keeps it sealed as the
    // group's avatar; a failure keeps the old one. Started, not awaited.
    QCoro::Task<> fetchAvatar(QString gid, Json avatar);
    // Places the notices in the group's chat now; the task stores them.
    QCoro::Task<> addNotices(QString gid, QStringList texts);
    // The group's chat; none when there is none or the chats are not loaded.
    Conversation* chatOf(const QString& gid) const;
    std::optional<Group> localGroup(const QString& gid) const;
    QString label(const QString& account) const;

    GroupAdoptionSources m_sources;
    GroupMetadata& m_metadata;
    GroupEchoLinks& m_echo;
    std::map<QString, Json> m_avatars;
    // Expires with this family; a photo fetch checks it after each wait.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
