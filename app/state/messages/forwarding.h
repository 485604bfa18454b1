#pragma once

// Forwarding a message or its album to another chat as a new message of the
// user's own, one hop further, under a new blob and key: media are opened
// from the local sealed copy and handed to the send roads again. Plain
// temporary copies made for the roads are deleted once the road is done with
// them, also when it failed. Refusals and failures are logged and named in
// the outcome; nothing is shown. Main thread only.

#include "app/models/conversation.h"
#include "app/models/media_album.h"
#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/forward_outcome.h"
#include "app/state/messages/messages_hooks.h"

#include <QList>
#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class Forwarding {
public:
    Forwarding(const MessageSources& sources, const ForwardRoads& roads);

    // False when the sender refused forwarding (permission bit 2).
    static bool canForward(const Message& message);

    // One message, or its whole album when it belongs to one of 2 or more
    // present members.
    QCoro::Task<ForwardOutcome> forward(Conversation to, Message message);
    // The members as one new batch: those without a sealed copy, deleted,
    // view-once or refused by their sender stay behind; a single one left
    // goes as a lone item.
    QCoro::Task<ForwardOutcome> forwardAlbum(Conversation to, QList<Message> members);
    // A chunked item through the large-item road from a plain temporary copy.
    QCoro::Task<ForwardOutcome> forwardLarge(Conversation to, Message message, bool isVideo);

private:
    // The message as a single item, whatever album it is in.
    QCoro::Task<ForwardOutcome> forwardLone(Conversation to, Message message);
    QCoro::Task<ForwardOutcome> forwardText(Conversation to, Message message);
    // A photo, sticker or file read whole from its sealed copy.
    QCoro::Task<ForwardOutcome> forwardBytes(Conversation to, Message message, QString sealedPath);
    // A video or voice note from a plain temporary copy named `copyName`.
    QCoro::Task<ForwardOutcome> forwardFromCopy(Conversation to, Message message, QString sealedPath, QString copyName);
    QCoro::Task<ForwardOutcome> forwardCard(Conversation to, Message message);
    QCoro::Task<ForwardOutcome> forwardExpression(Conversation to, Message message);
    struct KeptMember {
        Message message;
        QString sealedPath;
    };
    // The album members that can go, the others left in `outcome` with their reason.
    QList<KeptMember> keptOf(const QList<Message>& members, ForwardOutcome& outcome) const;
    // Two or more kept members as one new batch, each video from a plain temporary copy.
    QCoro::Task<ForwardOutcome> sendBatch(Conversation to, QList<KeptMember> kept);
    // The batch item of a kept album member; none when a video's copy could not be made.
    QCoro::Task<std::optional<MediaBatchItem>> batchItemOf(Message member, QString sealedPath);

    // The resolved path of the message's sealed file when it is on this device.
    std::optional<QString> sealedCopyOf(const Message& message) const;
    void logForwarded(const char* kind) const;
    // Logs "error"/"forward_fail" and leaves the message behind as failed.
    void logFailed(ForwardOutcome& outcome, const Message& message, const std::exception& error, bool v2) const;
    void logRefused(const Message& message) const;

    const MessageSources& m_sources;
    const ForwardRoads& m_roads;
    const LifeToken m_life;
};

} // namespace velkani
