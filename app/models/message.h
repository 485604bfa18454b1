#pragma once

// Message: one chat message as the app holds, shows, stores and exchanges it,
// with its JSON form of short keys. `id`, `mine` and `t` are fixed at
// creation; every other field changes through its setter as the message
// moves on (receipts, edits, deletion, media attached). Times are
// milliseconds since the Unix epoch; 0 marks an event nobody timed.

#include "app/models/link_preview.h"
#include "app/util/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

// Delivery state of an own message. Stored by index; the order is fixed.
enum class MessageStatus { sending = 0, sent = 1, delivered = 2, read = 3 };

// What a message carries. Stored by index; the order is fixed.
enum class MediaKind {
    none = 0,
    image = 1,
    file = 2,
    voice = 3,
    location = 4,
    video = 5,
    pay = 6,
    sticker = 7,
    poll = 8,
    contact = 9,
    expression = 10,
};

// "MessageStatus.read", "MediaKind.image": the textual form of the values.
QString toString(MessageStatus status);
QString toString(MediaKind kind);

class Message {
public:
    Message(QString id, bool mine, QString text, qint64 t);

    // Reads the JSON form. Never throws: a missing or wrongly typed member
    // takes its default, numbers are truncated, status and kind clamped to
    // their ranges, and `sentAt` falls back to `t`.
    static Message fromJson(const Json& map);
    Json toJson() const;

    // Forward hop count of any wire map: an integer "fwdn" above 0 (capped at
    // 999), else 1 when "fwd" is true, else 0.
    static int forwardHopsOfWire(const Json& map);
    static constexpr int kMaxForwardHops = 999;

    static bool isUnrecorded(qint64 time) { return time == 0; }

    // One-line preview for the chat list, notifications and pings; not shortened.
    QString preview() const;
    // Whether the preview is a label made by the app, not the user's words.
    bool previewIsLabel() const;
    // The trimmed text when it is a caption of media; empty for none.
    QString caption() const;
    // Counts as an album item for its preview (valid album keys, photo or
    // video, not view-once).
    bool isAlbumItem() const;
    // Valid album keys: all three set, albumN > 1 and 0 <= albumIdx < albumN.
    bool hasAlbumKeys() const;

    const QString& id() const { return m_id; }
    const QString& text() const { return m_text; }
    bool mine() const { return m_mine; }
    qint64 t() const { return m_t; }
    bool viewOnce() const { return m_viewOnce; }
    MessageStatus status() const { return m_status; }
    bool viewed() const { return m_viewed; }
    const std::optional<QString>& wireId() const { return m_wireId; }
    const std::optional<QString>& senderId() const { return m_senderId; }
    bool readReceiptSent() const { return m_readReceiptSent; }
    const std::optional<QString>& replyToText() const { return rare().replyToText; }
    const std::optional<QString>& replyToWire() const { return rare().replyToWire; }
    int forwardHops() const { return m_forwardHops; }
    const std::optional<QString>& filedFromLabel() const { return rare().filedFromLabel; }
    const std::optional<QString>& filedFromAccount() const { return rare().filedFromAccount; }
    const std::optional<QString>& filedFromChat() const { return rare().filedFromChat; }
    const std::optional<QString>& refWire() const { return rare().refWire; }
    bool deleted() const { return m_deleted; }
    bool edited() const { return m_edited; }
    const std::optional<QString>& reaction() const { return rare().reaction; }
    const QMap<QString, QString>& reactionsBy() const { return m_reactionsBy; }
    const QSet<QString>& readBy() const { return m_readBy; }
    const QSet<QString>& deliveredBy() const { return m_deliveredBy; }
    MediaKind mediaKind() const { return m_mediaKind; }
    const std::optional<QString>& blobId() const { return rare().blobId; }
    const std::optional<QString>& contentType() const { return rare().contentType; }
    const std::optional<QString>& mediaName() const { return rare().mediaName; }
    const std::optional<qint64>& mediaSize() const { return rare().mediaSize; }
    const std::optional<QString>& mediaPath() const { return rare().mediaPath; }
    const std::optional<QString>& mediaKey() const { return rare().mediaKey; }
    bool mediaGone() const { return rare().mediaGone; }
    qint64 expiresAt() const { return m_expiresAt; }
    bool system() const { return m_system; }
    qint64 perms() const { return m_perms; }
    const QStringList& labels() const { return m_labels; }
    const std::optional<LinkPreview>& linkPreview() const { return rare().linkPreview; }
    const std::optional<QString>& echoTag() const { return rare().echoTag; }
    const std::optional<QString>& parentWire() const { return rare().parentWire; }
    const std::optional<qint64>& sentAt() const { return m_sentAt; }
    const std::optional<qint64>& deliveredAt() const { return m_deliveredAt; }
    const std::optional<qint64>& readAt() const { return m_readAt; }
    const std::optional<qint64>& seenAt() const { return m_seenAt; }
    const std::optional<QString>& albumId() const { return rare().albumId; }
    const std::optional<qint64>& albumIdx() const { return rare().albumIdx; }
    const std::optional<qint64>& albumN() const { return rare().albumN; }

    void setText(QString v) { m_text = std::move(v); }
    void setViewOnce(bool v) { m_viewOnce = v; }
    void setStatus(MessageStatus v) { m_status = v; }
    void setViewed(bool v) { m_viewed = v; }
    void setWireId(std::optional<QString> v) { m_wireId = std::move(v); }
    void setSenderId(std::optional<QString> v) { m_senderId = std::move(v); }
    void setReadReceiptSent(bool v) { m_readReceiptSent = v; }
    void setReplyToText(std::optional<QString> v) { setRare(&RareFields::replyToText, std::move(v)); }
    void setReplyToWire(std::optional<QString> v) { setRare(&RareFields::replyToWire, std::move(v)); }
    // A negative count is stored as 0.
    void setForwardHops(int v) { m_forwardHops = v < 0 ? 0 : v; }
    void setFiledFromLabel(std::optional<QString> v) { setRare(&RareFields::filedFromLabel, std::move(v)); }
    void setFiledFromAccount(std::optional<QString> v) { setRare(&RareFields::filedFromAccount, std::move(v)); }
    void setFiledFromChat(std::optional<QString> v) { setRare(&RareFields::filedFromChat, std::move(v)); }
    void setRefWire(std::optional<QString> v) { setRare(&RareFields::refWire, std::move(v)); }
    void setDeleted(bool v) { m_deleted = v; }
    void setEdited(bool v) { m_edited = v; }
    void setReaction(std::optional<QString> v) { setRare(&RareFields::reaction, std::move(v)); }
    QMap<QString, QString>& reactionsBy() { return m_reactionsBy; }
    QSet<QString>& readBy() { return m_readBy; }
    QSet<QString>& deliveredBy() { return m_deliveredBy; }
    void setMediaKind(MediaKind v) { m_mediaKind = v; }
    void setBlobId(std::optional<QString> v) { setRare(&RareFields::blobId, std::move(v)); }
    void setContentType(std::optional<QString> v) { setRare(&RareFields::contentType, std::move(v)); }
    void setMediaName(std::optional<QString> v) { setRare(&RareFields::mediaName, std::move(v)); }
    void setMediaSize(std::optional<qint64> v) { setRare(&RareFields::mediaSize, v); }
    void setMediaPath(std::optional<QString> v) { setRare(&RareFields::mediaPath, std::move(v)); }
    void setMediaKey(std::optional<QString> v) { setRare(&RareFields::mediaKey, std::move(v)); }
    void setMediaGone(bool v) { setRare(&RareFields::mediaGone, v); }
    void setExpiresAt(qint64 v) { m_expiresAt = v; }
    void setSystem(bool v) { m_system = v; }
    void setPerms(qint64 v) { m_perms = v; }
    // Restrictions only ever grow: the new bits are OR-ed in.
    void addPerms(qint64 bits) { m_perms |= bits; }
    QStringList& labels() { return m_labels; }
    void setLinkPreview(std::optional<LinkPreview> v) { setRare(&RareFields::linkPreview, std::move(v)); }
    void setEchoTag(std::optional<QString> v) { setRare(&RareFields::echoTag, std::move(v)); }
    void setParentWire(std::optional<QString> v) { setRare(&RareFields::parentWire, std::move(v)); }
    void setSentAt(std::optional<qint64> v) { m_sentAt = v; }
    void setDeliveredAt(std::optional<qint64> v) { m_deliveredAt = v; }
    void setReadAt(std::optional<qint64> v) { m_readAt = v; }
    void setSeenAt(std::optional<qint64> v) { m_seenAt = v; }
    void setAlbumId(std::optional<QString> v) { setRare(&RareFields::albumId, std::move(v)); }
    void setAlbumIdx(std::optional<qint64> v) { setRare(&RareFields::albumIdx, v); }
    void setAlbumN(std::optional<qint64> v) { setRare(&RareFields::albumN, v); }

    bool operator==(const Message&) const = default;

private:
    // The fields most messages never set (replies, media, albums, filing,
    // previews), kept apart and shared between copies, so that a plain text
    // message costs a pointer for them: a long chat holds thousands of
    // messages, and each copy of the whole set of fields was about 1 KiB.
    struct RareFields {
        std::optional<QString> replyToText;
        std::optional<QString> replyToWire;
        std::optional<QString> filedFromLabel;
        std::optional<QString> filedFromAccount;
        std::optional<QString> filedFromChat;
        std::optional<QString> refWire;
        std::optional<QString> reaction;
        std::optional<QString> blobId;
        std::optional<QString> contentType;
        std::optional<QString> mediaName;
        std::optional<qint64> mediaSize;
        std::optional<QString> mediaPath;
        std::optional<QString> mediaKey;
        bool mediaGone = false;
        std::optional<LinkPreview> linkPreview;
        std::optional<QString> echoTag;
        std::optional<QString> parentWire;
        std::optional<QString> albumId;
        std::optional<qint64> albumIdx;
        std::optional<qint64> albumN;

        bool operator==(const RareFields&) const = default;
    };
    struct SharedRareFields : QSharedData, RareFields { };
    // Null while every rare field holds its default; compares by value.
    class RarePart {
    public:
        const RareFields& get() const { return m_fields ? *m_fields : kDefaults; }
        RareFields& edit();
        bool isNull() const { return !m_fields; }
        bool operator==(const RarePart& other) const { return get() == other.get(); }

    private:
        static const RareFields kDefaults;
        QSharedDataPointer<SharedRareFields> m_fields;
    };

    const RareFields& rare() const { return m_rare.get(); }
    // A default value written while nothing rare is set leaves the part null.
    template <typename T> void setRare(T RareFields::*field, T v)
    {
        if (m_rare.isNull() && v == T {})
            return;
        m_rare.edit().*field = std::move(v);
    }

    QString m_id;
    QString m_text;
    bool m_mine;
    qint64 m_t;
    bool m_viewOnce = false;
    MessageStatus m_status = MessageStatus::read;
    bool m_viewed = false;
    std::optional<QString> m_wireId;
    std::optional<QString> m_senderId;
    bool m_readReceiptSent = false;
    int m_forwardHops = 0;
    bool m_deleted = false;
    bool m_edited = false;
    QMap<QString, QString> m_reactionsBy;
    QSet<QString> m_readBy;
    QSet<QString> m_deliveredBy;
    MediaKind m_mediaKind = MediaKind::none;
    qint64 m_expiresAt = 0;
    bool m_system = false;
    qint64 m_perms = 0;
    QStringList m_labels;
    std::optional<qint64> m_sentAt;
    std::optional<qint64> m_deliveredAt;
    std::optional<qint64> m_readAt;
    std::optional<qint64> m_seenAt;
    RarePart m_rare;
};

} // namespace velkani
