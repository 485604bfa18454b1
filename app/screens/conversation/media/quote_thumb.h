#pragma once

// The small square picture beside a reply's quoted text: the quoted photo,
// video poster, sticker or link image, the Flash a reply answered, or the
// profile photo a reply was about. Quoted messages are found through one
// index per conversation, rebuilt only when the state changed since.

#include "app/models/message.h"
#include "app/screens/conversation/bubble/message_follower.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class AppState;
class Conversation;

struct QuoteThumb {
    // Empty: no picture.
    QString kind;
    // The picture's object name ("quote-thumb-image", "quote-thumb-flash-ended"...).
    QString key;
    // A sealed file and its key (photo, poster, sticker), or an avatar file.
    QString path;
    QString mediaKey;
    // Profile-photo quotes: the owner's initials.
    QString initials;
    // Link previews: the image bytes.
    QByteArray image;

    bool operator==(const QuoteThumb&) const = default;
};

// The profile-photo marker of a reply: "pfp:" and the photo owner's account
// id, or "pfp-reply" when the owner is not known.
// The owner named by a "pfp:" marker; none for anything else.
std::optional<QString> profilePhotoOwner(const std::optional<QString>& marker);
bool isProfilePhotoWire(const std::optional<QString>& marker);
// "pfp:" and the account id; none for an absent or empty id.
std::optional<QString> profilePhotoWire(const std::optional<QString>& accountId);
// What stands for the photo as the message replied to, never stored or
// sent: its id is the marker, its text "Profile photo", its time now.
Message profilePhotoQuote(const std::optional<QString>& accountId);

// The loaded message of `conversation` whose id or wire id is `ref` (the
// later one when two share it), or null. The index behind it is rebuilt
// when the state notified since it was built, or the loaded list's length
// or ends moved, so an edit in the middle is seen too.
const Message* quotedMessageFor(AppState& state, const Conversation& conversation, const QString& ref);

// The picture for a quote of `ref` (or of `quoted` when given) in a reply
// that is `mine` or not.
QuoteThumb replyQuoteThumb(
    AppState& state, const Conversation& conversation, bool mine, const Message* quoted, const QString& ref);

// The thumbnail of the reply `messageId` in `contactId`, for its bubble.
class QuoteThumbFacts : public MessageFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString key READ key NOTIFY changed)
    Q_PROPERTY(QString path READ path NOTIFY changed)
    Q_PROPERTY(QString mediaKey READ mediaKey NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
public:
    using MessageFollower::MessageFollower;

    const QString& kind() const { return m_shown.kind; }
    const QString& key() const { return m_shown.key; }
    const QString& path() const { return m_shown.path; }
    const QString& mediaKey() const { return m_shown.mediaKey; }
    const QString& initials() const { return m_shown.initials; }

Q_SIGNALS:
    void changed();

private:
    void rebuild() override;

    QuoteThumb m_shown;
};

} // namespace velkani
