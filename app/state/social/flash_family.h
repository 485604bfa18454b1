#pragma once

// Flashes: stories of the user that reach every contact for a day, and the
// story list the screens read. Posting appends the own item, stores its row
// and seals the story message to every device of every contact (never a
// group, a blocked account, a pending request or the official account) as
// one batch on the sealed lane; a Flash posted while the relay channel has
// not joined is kept (across restarts) and sent after the next join while
// it is live. The controls tell an author of views, reactions and replies;
// taking an own Flash down sends "story_del" to the same contacts, with a
// pending row per contact redriven after each join until it went out or the
// Flash would have expired anyway. Media of received Flashes are fetched,
// opened and cached (the last opened images) or written to the private
// temporary folder for the player. Built by the state over its hooks.
// Main thread only.

#include "app/models/story_item.h"
#include "app/state/common/life_token.h"
#include "app/state/social/flash_hooks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class FlashFamily {
public:
    // How long a Flash lives from its posting time.
    static constexpr qint64 kLifetimeMs = 86'400'000;
    // Characters of a Flash quoted in a chat before it is cut with "…".
    static constexpr qsizetype kSnippetChars = 60;
    // Opened images kept; the least recently opened goes first.
    static constexpr size_t kImageCacheSize = 64;

    explicit FlashFamily(FlashHooks hooks);

    // ---- posting (flash_family.cpp) ----
    QCoro::Task<> postTextStory(QString text);
    // False without a relay token (nothing stored); upload failures reach
    // the caller.
    QCoro::Task<bool> postImageStory(QString file);
    // False too when the media size guard refuses the file.
    QCoro::Task<bool> postVideoStory(QString file);
    QCoro::Task<bool> postAudioStory(QString file);

    // ---- the lists ----
    std::vector<StoryItem> storiesOf(const QString& author) const;
    std::vector<StoryItem> myStories() const;
    std::vector<StoryItem> myStoryHistory() const;
    QStringList storyAuthors() const;
    bool hasUnviewedFrom(const QString& author) const;

    // ---- controls and take-down (flash_controls.cpp) ----
    QCoro::Task<> markStoryViewed(StoryItem item);
    QCoro::Task<> reactToStory(StoryItem item, QString emoji);
    // Starts the quoted message and the control; returns at once.
    void replyToStory(StoryItem item, QString text);
    QCoro::Task<> removeMyStory(StoryItem item);
    QCoro::Task<> deleteMyStory(StoryItem item);

    // ---- media (flash_media.cpp) ----
    QCoro::Task<std::optional<QByteArray>> fetchStoryImage(StoryItem item);
    QCoro::Task<std::optional<QString>> fetchStoryMediaTmp(StoryItem item);

    // After each relay join and on the redrive timer: the kept Flashes go
    // out, then the pending deletions. Only while the channel has joined.
    QCoro::Task<> _redrive();

    static QString _newStoryId();
    // "Flash" or the text for a text Flash, "<kind> Flash" otherwise; cut
    // to 60 characters and "…".
    static QString _storySnip(const StoryItem& item);
    static bool _expired(const StoryItem& item, qint64 now);

private:
    QCoro::Task<> _postStory(Json members);
    QCoro::Task<bool> postMedia(QString file, QString kind, QString contentType, std::optional<QString> sizeLabel);
    // The account ids a Flash and its retraction go to, in chat order.
    QStringList targets() const;
    // Seals `payload` to each target as one batch; the accounts handed over.
    QCoro::Task<int> sendToAll(QStringList peers, QByteArray payload);
    QCoro::Task<bool> sendTo(QString peer, QByteArray payload);
    QByteArray controlBytes(const QString& op, const QString& target, const std::optional<QString>& emoji) const;
    QCoro::Task<> sendControl(QString peer, QString op, QString target, std::optional<QString> emoji);
    QCoro::Task<> _sendUnsent();
    // Reads the kept Flashes once; after it m_unsent is set unless the family went.
    QCoro::Task<> loadUnsent();
    QCoro::Task<> keepUnsent(QString id);
    QCoro::Task<> _retractStory(QString id, qint64 until);
    QCoro::Task<bool> _sendStoryDel(QString id, QString peer);
    QCoro::Task<> _redriveStoryDeletes();
    StoryItem* find(const QString& id);
    // The relay account token; none when there is none.
    QCoro::Task<std::optional<QString>> relayToken() const;
    // After an own Flash was taken down: logs `action`, notifies and, for a
    // Flash that was live, starts its retraction.
    void tookDown(const QString& action, const QString& id, bool live, qint64 until);
    void cacheImage(const QString& id, QByteArray bytes);

    FlashHooks m_hooks;
    // Story ids waiting for a join, as stored; read once.
    std::optional<QStringList> m_unsent;
    std::deque<std::pair<QString, QByteArray>> m_images;
    const LifeToken m_life;
};

} // namespace velkani
