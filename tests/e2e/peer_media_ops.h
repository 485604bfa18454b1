#pragma once

// What a peer program does for the media requests of its test: a photo sent
// from a file the test wrote (the whole-blob road), a video and its poster,
// a large file sent on the chunked road, a chat's media rows as the database holds them, and the
// digest of the plain content of a stored sealed file. It also records, for
// every received media message, the transfer progress the state showed at
// each of its notifications. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <vector>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerMediaOps {
public:
    explicit PeerMediaOps(AppState& state);

    static bool handles(const std::string& op);
    // The answer to a media request on `chat`.
    QCoro::Task<Json> answer(Json request, Conversation chat);

private:
    // {"id", "wireId"} of the photo the send road stored from the file's bytes.
    QCoro::Task<Json> sendPhoto(Conversation chat, QString path, QString contentType, QString name);
    // The same for a WebP sticker read from the file, and for the voice note
    // recorded at `path` (consumed, as a recording is).
    QCoro::Task<Json> sendSticker(Conversation chat, QString path, QString name);
    QCoro::Task<Json> sendVoice(Conversation chat, QString path);
    // The same for the video file at `path` (consumed, as a picked video is).
    QCoro::Task<Json> sendVideo(Conversation chat, QString path, QString contentType);
    // {"id", "wireId"} of the large item stored; an error when none was.
    QCoro::Task<Json> sendLarge(Conversation chat, QString path, QString contentType, QString name);
    // {"media": [{"id", "mine", "kind", "path", "blobId", "v2", "size",
    // "status", "gone", "progress": [fraction...]}]} of the stored messages
    // that carry media, in stored order.
    QCoro::Task<Json> media(Conversation chat);
    // {"sha256": hex, "bytes": n} of the plain content of the message's
    // sealed file, opened with its key, and for a chunked key {"rootOk"}:
    // whether the sealed file's root is the key's.
    QCoro::Task<Json> plainDigest(Conversation chat, QString messageId);
    // {"width", "height"} of the picture in the message's sealed poster,
    // opened with the message's key; an error while it has none.
    QCoro::Task<Json> poster(Conversation chat, QString messageId);
    // The stored message of that id in the chat when it has a sealed file.
    QCoro::Task<std::optional<Message>> storedMessage(Conversation chat, QString messageId);
    // The id and wire id of my newest loaded message in the chat.
    Json newestMine(const QString& contactId) const;
    // My newest message in the chat when it is not `before`, else a failure.
    Json storedAfter(const QString& contactId, const Json& before) const;
    void recordProgress();

    QPointer<AppState> m_state;
    // Message id -> the fractions seen at notifications, each one different
    // from the one before.
    std::map<QString, std::vector<double>> m_progress;
};

} // namespace velkani::test
