/*
 * Offers the ways one message's picture can be reused, as the user's avatar, a group's avatar or a
 * flash, and carries out the chosen one. rebuild works out the entries and signals only a real
 * change; choose looks the message up again and accepts only a value among the current entries.
 */
#include "app/screens/media/media_avatar_choices.h"

#include "app/l10n/lang.h"
#include "app/models/conversation.h"
#include "app/screens/media/media_pager.h"
#include "app/screens/media/photo_reuse.h"
#include "app/state/app_state.h"
#include "app/state/social/flash_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

MediaAvatarChoices::MediaAvatarChoices(QObject* parent) : MessageFollower(parent)
{
    rebuild();
}

void MediaAvatarChoices::setHeldMessage(const QVariant& message)
{
    m_held = message;
    Q_EMIT inputsChanged();
    rebuild();
}

// A found message wins over the held copy, which counts only if its id is the one asked for.
std::optional<Message> MediaAvatarChoices::message(const Found& found) const
{
    if (found.message)
        return *found.message;
    const Message* held = heldMessageOf(m_held);
    return held && !m_messageId.isEmpty() && held->id() == m_messageId ? std::optional<Message>(*held) : std::nullopt;
}

void MediaAvatarChoices::rebuild()
{
    const Found found = find();
    const std::optional<Message> shown = message(found);
    QStringList entries;
    // Without state, message or a usable picture the list is empty; "group" further needs at least
    // one group to choose.
    if (found.state && shown && canUseAsAvatar(*found.state, *shown)) {
        entries.append(u"mine"_s);
        if (!avatarGroupsFor(*found.state).isEmpty())
            entries.append(u"group"_s);
        entries.append(u"flash"_s);
    }
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT changed();
}

void MediaAvatarChoices::choose(QQuickItem* from, const QString& value)
{
    // Looked up afresh, as the message may have gone since the entries were built.
    const Found found = find();
    const std::optional<Message> shown = message(found);
    if (!found.state || !shown || !m_entries.contains(value))
        return;
    AppState* state = found.state;
    if (value == u"mine") {
        setMediaAsMyAvatar(from, state, *shown);
    } else if (value == u"flash") {
        // The callback may run after the state is gone; it then reports false instead of posting.
        QPointer<AppState> guarded(state);
        flashMediaIt(from, state, *shown, [guarded](QString path) -> QCoro::Task<bool> {
            if (!guarded)
                co_return false;
            auto posting = guarded->flashes().postImageStory(std::move(path));
            const bool posted = co_await std::move(posting);
            co_return posted;
        });
    } else if (found.conversation) {
        // Only "group" can arrive here, and without a conversation it does nothing.
        setMediaAsGroupAvatar(from, state, *shown, *found.conversation);
    }
}

QString MediaAvatarChoices::label(const QString& value)
{
    if (value == u"mine")
        return tx(u"My Avatar"_s);
    if (value == u"group")
        return tx(u"Group Avatar"_s);
    return tx(u"Flash it"_s);
}

} // namespace velkani
