#pragma once

// A recorded voice note: the recording read whole and checked against the
// relay's media limit, sealed into the media folder and then deleted, the
// message stored as sending under the chat's disappearing timer, the sealed
// bytes uploaded as one blob and announced to the peer's devices or the
// group's members. A failed upload leaves the message sending with its
// sealed copy for the outbox. Main thread only.

#include "app/models/conversation.h"
#include "app/models/reply_ref.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class MediaAnnounce;
struct MediaSendHooks;

struct VoiceSendOptions {
    QString contentType = QStringLiteral("audio/mp4");
    int fwdHops = 0;
    std::optional<ReplyRef> reply;
};

class VoiceSend {
public:
    static inline const QString kName = QStringLiteral("voice.m4a");
    static inline const QString kGuardSubject = QStringLiteral("This voice note");

    // The hooks and the announcer outlive the sender.
    VoiceSend(const MediaSendHooks& hooks, MediaAnnounce& announce) : m_hooks(hooks), m_announce(announce) { }

    // Consumes the recording at `path` once its sealed copy is written; a
    // recording refused for its size stays. Completes once the note was
    // announced or left for the outbox.
    QCoro::Task<> send(Conversation conversation, QString path, VoiceSendOptions options);

private:
    // The message stored as sending with its sealed bytes; none when nothing was stored.
    struct Stored {
        Message message;
        QByteArray sealed;
        qint64 ttl = 0;
    };
    QCoro::Task<std::optional<Stored>> sealAndStore(Conversation conversation, QString path, VoiceSendOptions options);
    QCoro::Task<> uploadAndAnnounce(Conversation conversation, Stored stored);
    // "kind", "ttl" when above 0, "blobId", "key", "contentType", "name", "size".
    static Json mediaMap(const Message& message, qint64 ttl);

    const MediaSendHooks& m_hooks;
    MediaAnnounce& m_announce;
    const LifeToken m_life;
};

} // namespace velkani
