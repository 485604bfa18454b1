#pragma once

// Files and videos on the chunked road: sealed from disk to disk in 1 MiB
// chunks while the message already shows with its progress, then uploaded
// part by part and announced under the chunked key's wire fields. An upload
// that fails leaves the sealed item sending for the outbox. Main thread only.

#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/reply_ref.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaAnnounce;
struct MediaSendHooks;

struct LargeItemOptions {
    QString caption;
    int fwdHops = 0;
    std::optional<ReplyRef> reply;
};

class LargeItemSend {
public:
    // The hooks and the announcer outlive the sender.
    LargeItemSend(const MediaSendHooks& hooks, MediaAnnounce& announce);

    // The stored message, or none when nothing was stored or sealing failed.
    // The plain file at `path` stays where it is.
    QCoro::Task<std::optional<Message>> send(Conversation conversation, QString path, QString contentType, QString name,
        bool isVideo, LargeItemOptions options);
    // Uploads the sealed chunked item and announces it; true when both succeeded.
    QCoro::Task<bool> upload(Conversation conversation, Message message);

    // "\"<name>\" is 1100.0MB — the limit is 1024MB." (decimal megabytes).
    static QString tooBigNotice(const QString& name, qint64 bytes, qint64 limit);
    // The relay's refusal, naming its limit in whole decimal megabytes when it gave one.
    static QString relayRefusedNotice(const QString& name, std::optional<qint64> relayMax);

private:
    // The stored message as a sending large item; none when the file store has no root.
    std::optional<Message> outgoing(
        qint64 size, const QString& contentType, const QString& name, bool isVideo, const LargeItemOptions& options);
    // The upload, setting the blob id on `message` once the relay gave one.
    QCoro::Task<bool> uploadInto(Conversation conversation, Message& message);
    QCoro::Task<bool> seal(QString contactId, QString plainPath, Message& message);
    void sealFailed(const QString& contactId, Message& message, const std::exception& error);
    // The message as shown in its loaded conversation; null when not loaded.
    Message* shown(const QString& contactId, const QString& messageId) const;

    const MediaSendHooks& m_hooks;
    MediaAnnounce& m_announce;
    const LifeToken m_life;
};

} // namespace velkani
