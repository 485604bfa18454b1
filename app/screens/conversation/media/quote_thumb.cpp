/*
 * Chooses the small picture shown beside a quoted reply. The reply's reference may be a profile
 * photo marker, a story marker or a message id, and replyQuoteThumb tests them in that order
 * before it searches the conversation. Message lookups go through a per-state index, rebuilt when
 * it no longer matches the list. QuoteThumbFacts feeds the followed message's reference through
 * this path and signals only when the result differs.
 */
#include "app/screens/conversation/media/quote_thumb.h"

#include "app/data/velkani_storage.h"
#include "app/models/conversation.h"
#include "app/models/message.h"
#include "app/models/story_item.h"
#include "app/state/app_state.h"
#include "app/state/chats/chats_family.h"
#include "app/util/clock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

namespace velkani {

namespace {

const QString kProfileReply = QStringLiteral("pfp-reply");
const QString kProfilePrefix = QStringLiteral("pfp:");
const QString kStoryPrefix = QStringLiteral("story:");
// Stands for the user when neither a handle nor an account id is known.
const QString kNobody = QStringLiteral("?");

// One index per conversation of one state, dropped with the state.
class QuoteIndexes : public QObject {
public:
    explicit QuoteIndexes(AppState& state) : QObject(&state)
    {
        setObjectName(QStringLiteral("quote-indexes"));
        // A change only raises the number; each conversation's index is rebuilt at its next
        // lookup, so conversations nobody looks at cost nothing.
        connect(&state, &AppState::changed, this, [this] { ++m_revision; });
    }

    static QuoteIndexes& of(AppState& state)
    {
        // Matches the object name set in the constructor; without that name each call would add
        // another index object to the state.
        if (auto* found = state.findChild<QuoteIndexes*>(QStringLiteral("quote-indexes"), Qt::FindDirectChildrenOnly))
            return *found;
        // Owned by the state, which the constructor passes on as the parent.
        return *new QuoteIndexes(state);
    }

    // Finds a message by local or wire id. The pointer leads into the conversation's own list, so
    // use it before that list changes.
    const Message* find(const Conversation& conversation, const QString& ref)
    {
        const QList<Message>& list = conversation.messages();
        Index& index = m_indexes[conversation.contact().id()];
        const QString first = list.isEmpty() ? QString() : list.first().id();
        const QString last = list.isEmpty() ? QString() : list.last().id();
        // The count and the end ids catch additions and removals made before the state has
        // notified. The last test catches a moved entry in the middle, where count and ends can
        // all be the same.
        if (index.revision != m_revision || index.count != list.size() || index.first != first || index.last != last
            || !holds(list, index.positions.value(ref, -1), ref)) {
            index = { m_revision, list.size(), first, last, {} };
            for (qsizetype i = 0; i < list.size(); ++i) {
                index.positions.insert(list[i].id(), i);
                // Both ids lead to the same position, as a reference may use either one.
                if (list[i].wireId())
                    index.positions.insert(*list[i].wireId(), i);
            }
        }
        const qsizetype at = index.positions.value(ref, -1);
        // Needs its own test for -1, because holds() accepts that value.
        return at >= 0 && holds(list, at, ref) ? &list[at] : nullptr;
    }

private:
    // Whether the entry still points at a message of that id or wire id;
    // an entry the state moved without notifying yet is looked up afresh.
    static bool holds(const QList<Message>& list, qsizetype at, const QString& ref)
    {
        // A reference that is not in the index counts as settled. Otherwise a quote of a message
        // that is not loaded would rebuild the whole index at each lookup.
        if (at < 0)
            return true;
        return at < list.size() && (list[at].id() == ref || list[at].wireId() == ref);
    }

    // The defaults match no real list: revision 0 is below the starting 1 and count is -1, so a
    // new entry is filled on first use.
    struct Index {
        quint64 revision = 0;
        qsizetype count = -1;
        QString first;
        QString last;
        QHash<QString, qsizetype> positions;
    };

    quint64 m_revision = 1;
    QHash<QString, Index> m_indexes;
};

QString ownInitials(const AppState& state)
{
    QString source = state.settings().account.handle.value_or(QString());
    if (source.isEmpty())
        source = state.values().accountId.value_or(QString());
    // The first two characters of the handle, or of the account id: "maria" gives "MA".
    return source.isEmpty() ? kNobody : source.left(2).toUpper();
}

QuoteThumb profileThumb(const AppState& state, const Conversation& conversation, bool mine, const QString& marker)
{
    const std::optional<QString> partner = conversation.contact().accountId();
    std::optional<QString> owner = profilePhotoOwner(marker);
    // The bare marker names no owner, so it follows from who replied: my reply is to the partner's
    // photo, and the partner's reply is to mine.
    if (!owner)
        owner = mine ? partner : state.values().accountId;
    QuoteThumb thumb { QStringLiteral("avatar"), QStringLiteral("quote-thumb-avatar"), {}, {}, {}, {} };
    if (!owner || owner == state.values().accountId) {
        thumb.initials = ownInitials(state);
        thumb.path = state.settings().profile.selfAvatar.value_or(QString());
    } else {
        // In the last case the owner is neither the user nor the partner, so there is no nickname
        // to take initials from and a dot stands in.
        thumb.initials
            = owner == partner ? Contact::initialsOf(conversation.contact().nickname()).toUpper() : QStringLiteral("•");
        thumb.path = state.chats().peerAvatarPathFor(owner).value_or(QString());
    }
    return thumb;
}

QuoteThumb storyThumb(const AppState& state, const QString& storyId)
{
    const StoryItem* story = nullptr;
    for (const StoryItem& item : state.storeBacked().stories)
        if (item.id == storyId)
            story = &item;
    // A story that is not in the store and one whose time has come look the same; the expiry
    // moment itself already counts as ended.
    if (!story || story->expires <= QDateTime::currentMSecsSinceEpoch())
        return { QStringLiteral("flash-ended"), QStringLiteral("quote-thumb-flash-ended"), {}, {}, {}, {} };
    // Only an image story carries its id in the second field, so two image stories compare as
    // different thumbs.
    if (story->kind == u"image")
        return { QStringLiteral("flash-image"), QStringLiteral("quote-thumb-flash-") + storyId, {}, {}, {}, {} };
    // The kind "audio" becomes "flash-audio"; an unlisted kind falls back to plain "flash".
    const QString kind = story->kind == u"text" || story->kind == u"video" || story->kind == u"audio"
        ? QStringLiteral("flash-") + story->kind
        : QStringLiteral("flash");
    return { kind, QStringLiteral("quote-thumb-flash"), {}, {}, {}, {} };
}

bool localFile(const Message& m)
{
    return m.mediaPath() && QFileInfo::exists(*m.mediaPath());
}

QuoteThumb messageThumb(const Message& m)
{
    const QString key = m.mediaKey().value_or(QString());
    switch (m.mediaKind()) {
    case MediaKind::none:
        // A link's picture travels as bytes in the last field, with no path or key, unlike the
        // file-based kinds below.
        if (m.linkPreview() && m.linkPreview()->image())
            return { QStringLiteral("link"), QStringLiteral("quote-thumb-link"), {}, {}, {},
                *m.linkPreview()->image() };
        return {};
    case MediaKind::image:
        if (!localFile(m))
            return { QStringLiteral("image-missing"), QStringLiteral("quote-thumb-image-missing"), {}, {}, {}, {} };
        return { QStringLiteral("image"), QStringLiteral("quote-thumb-image"), *m.mediaPath(), key, {}, {} };
    case MediaKind::video: {
        // Needs both the video's own file and its poster; a poster left without its video still
        // shows as missing.
        const QString poster = localFile(m) ? VelkaniStorage::posterPathFor(*m.mediaPath()) : QString();
        if (poster.isEmpty() || !QFileInfo::exists(poster))
            return { QStringLiteral("video-missing"), QStringLiteral("quote-thumb-video-missing"), {}, {}, {}, {} };
        return { QStringLiteral("video"), QStringLiteral("quote-thumb-video"), poster, key, {}, {} };
    }
    case MediaKind::sticker:
        if (!localFile(m))
            return { QStringLiteral("sticker-missing"), QStringLiteral("quote-thumb-sticker-missing"), {}, {}, {}, {} };
        return { QStringLiteral("sticker"), QStringLiteral("quote-thumb-sticker"), *m.mediaPath(), key, {}, {} };
    default:
        return {};
    }
}

} // namespace

std::optional<QString> profilePhotoOwner(const std::optional<QString>& marker)
{
    // The marker "pfp:abc" gives "abc". A bare "pfp:" has no owner, and "pfp-reply" does not match
    // the prefix.
    if (!marker || !marker->startsWith(kProfilePrefix) || marker->size() <= kProfilePrefix.size())
        return std::nullopt;
    return marker->mid(kProfilePrefix.size());
}

bool isProfilePhotoWire(const std::optional<QString>& marker)
{
    return marker == kProfileReply || profilePhotoOwner(marker).has_value();
}

std::optional<QString> profilePhotoWire(const std::optional<QString>& accountId)
{
    if (!accountId || accountId->isEmpty())
        return std::nullopt;
    return kProfilePrefix + *accountId;
}

Message profilePhotoQuote(const std::optional<QString>& accountId)
{
    // Without an account id this uses the bare marker, for which profileThumb works out the owner.
    return Message(profilePhotoWire(accountId).value_or(kProfileReply), false, QStringLiteral("Profile photo"),
        Clock::instance().nowMs());
}

const Message* quotedMessageFor(AppState& state, const Conversation& conversation, const QString& ref)
{
    return QuoteIndexes::of(state).find(conversation, ref);
}

QuoteThumb replyQuoteThumb(
    AppState& state, const Conversation& conversation, bool mine, const Message* quoted, const QString& ref)
{
    // The reference wins over the quoted message's id, which serves only when the reference is
    // empty.
    const QString key = !ref.isEmpty() ? ref : quoted ? quoted->id() : QString();
    if (key.isEmpty())
        return {};
    if (isProfilePhotoWire(key))
        return profileThumb(state, conversation, mine, key);
    if (key.startsWith(kStoryPrefix))
        return storyThumb(state, key.mid(kStoryPrefix.size()));
    // When no quoted message was passed, the key came from a non-empty ref, so the search has
    // something to look for.
    const Message* message = quoted ? quoted : quotedMessageFor(state, conversation, ref);
    // Deleted and view-once messages give an empty thumb, so their content does not show through a
    // quote.
    if (!message || message->deleted() || message->viewOnce())
        return {};
    return messageThumb(*message);
}

void QuoteThumbFacts::rebuild()
{
    const Found found = find();
    QuoteThumb shown;
    // Passes no quoted message, so the wire reference alone decides what is shown.
    if (found.message && found.message->replyToWire())
        shown = replyQuoteThumb(
            *found.state, *found.conversation, found.message->mine(), nullptr, *found.message->replyToWire());
    if (shown == m_shown)
        return;
    m_shown = std::move(shown);
    Q_EMIT changed();
}

} // namespace velkani
