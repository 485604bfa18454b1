#pragma once

// The "Media info" sheet of the full-screen viewers: the rows that describe
// one media message (kind, name, type, size, where it is stored, who sent it
// to whom, status, forwarding, expiry, labels, pins and what the sender
// allows), and for a photo kept on this device its dimensions, read from the
// decrypted image's header without decoding its pixels.

#include "app/models/conversation.h"
#include "app/models/message.h"

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

struct MediaInfoRow {
    QString key;
    QString label;
    QString value;

    bool operator==(const MediaInfoRow&) const = default;
};

// "Photo", "Video", "Voice note", "Document", "Sticker", else "Media".
QString mediaKindLabel(const Message& message);
// The trimmed content type; else ".ext file" from a name whose last "." is
// neither its first nor its last character; else "Unknown".
QString mediaTypeLabel(const Message& message);
// "5 Mar 2026, 3:07 PM" in `zone`.
QString infoStamp(qint64 ms, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The rows of `message`; `conversation` (its chat, may be absent) gives the
// people and pin rows.
QList<MediaInfoRow> mediaInfoRows(AppState& state, const Message& message, const Conversation* conversation);
// "Media info", then one "label: value" line per row.
QString mediaInfoText(const QList<MediaInfoRow>& rows);
// The media file is on this device (a path with a file there).
bool mediaFileHere(const Message& message);
// What of the media may go with its information: forwarded, handed outside.
// Neither for a view-once message or one whose file is not here.
struct MediaShareScope {
    bool forward = false;
    bool share = false;
};
MediaShareScope mediaInfoShareScope(AppState& state, const Message& message);
// Why only the information goes, for a scope that is not everything;
// empty when the media goes too.
QString mediaInfoShareNote(const Message& message, MediaShareScope scope);
// Width and height of an encoded image from its header alone; none when the
// bytes are no image a reader knows.
std::optional<QSize> encodedImageSize(const QByteArray& bytes);
// Whether the photo's size is worth measuring: not view-once, an image
// whose file is here.
bool measuresDimensions(const Message& message);

// Opens the sheet for the message `messageId` of the chat `contactId`;
// `held`, the caller's copy of it, is shown while it is not among the
// loaded messages.
void showMediaInfo(QQuickItem* context, const QString& contactId, const QString& messageId,
    const std::optional<Message>& held = std::nullopt);

// The sheet's body: its rows, the probe's row and the two actions.
class MediaInfoController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY changed)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY changed)
    // The opener's copy of the message (a Message in a QVariant), used while
    // it is not among the loaded messages.
    Q_PROPERTY(QVariant heldMessage READ heldMessage WRITE setHeldMessage NOTIFY changed)
    // { key, label, value } in order: the message's rows, then the probe's.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
    // The media may go with the information when forwarded or shared.
    Q_PROPERTY(bool canForward READ canForward NOTIFY changed)
    Q_PROPERTY(bool canShare READ canShare NOTIFY changed)
    // Why only the information goes (English); empty when the media goes too.
    Q_PROPERTY(QString shareNote READ shareNote NOTIFY changed)

public:
    explicit MediaInfoController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    const QString& messageId() const { return m_messageId; }
    void setMessageId(const QString& id);
    const QVariant& heldMessage() const { return m_held; }
    void setHeldMessage(const QVariant& message);
    QVariantList rows() const;
    bool measuring() const { return m_measuring; }
    bool canForward() const;
    bool canShare() const;
    QString shareNote() const;

    // Measures the photo once, when there is one to measure.
    Q_INVOKABLE void start();
    // The information text with the media where allowed: to chats picked
    // over `page`, or to the share panel.
    Q_INVOKABLE void forward(QQuickItem* page);
    Q_INVOKABLE void share(QQuickItem* page);
    // The information text on the clipboard, told over `page` while it is there.
    Q_INVOKABLE void copyInfo(QQuickItem* page);

Q_SIGNALS:
    void changed();

private:
    void rebuild() { Q_EMIT changed(); }
    AppState* state() const;
    std::optional<Message> message() const;
    QList<MediaInfoRow> shownRows() const;
    MediaShareScope scope() const;
    QCoro::Task<> measure(Message message);

    QString m_contactId;
    QString m_messageId;
    QVariant m_held;
    QList<MediaInfoRow> m_extra;
    bool m_measuring = false;
    bool m_started = false;
};

} // namespace velkani
