#pragma once

// The entries a Focus collection holds: a reference that shares its source's
// sealed file and shows the source's current content, or a copy with its own
// text and its own sealed file under a fresh key. Main thread only.

#include "app/models/message.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

// Who and where a filed message came from, as the screen names it.
struct FiledFrom {
    // The source author's account; none for the user's own messages.
    std::optional<QString> account;
    QString chat;
    QString label;
};

// The album fields of an item filed with others: id, index, count.
struct FiledAlbum {
    QString id;
    qint64 index = 0;
    qint64 count = 0;
};

class FocusEntries {
public:
    explicit FocusEntries(const MessageSources& sources);

    // A reference to the message's source (for a reference, to the source it
    // points at); none without a source chat, for a source inside a Focus
    // and for a poll. Its stored text is empty.
    std::optional<Message> refFor(
        const Message& message, const FiledFrom& from, const std::optional<FiledAlbum>& album);
    // A copy of the message; a media copy gets its own sealed file (and a
    // video its own poster). None for a poll, a blank text, or when the
    // source cannot be read or the copy written ("error"/"focus_copy_fail").
    QCoro::Task<std::optional<Message>> copyFor(Message message, FiledFrom from, std::optional<FiledAlbum> album);
    // Seals the source's poster under the copy's key beside the copy; does
    // nothing when the source has no key or no poster. Never fails.
    static QCoro::Task<> copyPoster(
        QString sourcePath, std::optional<QString> sourceKey, QString copyPath, QString copyKey);

    // The source's shown content into the reference: text, edited mark,
    // media fields, media-gone mark, blob id, permissions and link preview.
    static void mirrorIntoRef(Message& ref, const Message& source);
    // The chat (none when unknown) and reference key a reference to
    // `message`, filed from `sourceChat`, points at.
    static std::pair<std::optional<QString>, QString> sourceOf(const Message& message, const QString& sourceChat);
    // Whether the kind carries a sealed file of its own.
    static bool hasMediaFile(MediaKind kind);

private:
    Message filedEntry(const Message& message, qint64 t, const FiledFrom& from, const std::optional<FiledAlbum>& album);
    QCoro::Task<std::optional<Message>> mediaCopy(Message message, FiledFrom from, std::optional<FiledAlbum> album);

    const MessageSources& m_sources;
    const LifeToken m_life;
};

} // namespace velkani
