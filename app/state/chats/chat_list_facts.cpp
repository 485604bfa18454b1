/*
 * Answers the chat list's questions by scanning state already in memory; nothing is cached, so a
 * later call reflects later changes. A conversation list that is not loaded yet counts as empty,
 * giving no chats and zero activity. One predicate keeps Echo groups out of the chats and picks
 * them for the activity count, so no conversation lands in both.
 */
#include "app/state/chats/chat_list_facts.h"

#include "app/state/common/store_backed_state.h"
#include "app/state/prefs/settings_values.h"
#include "app/util/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

bool isEchoGroup(const Conversation& conversation)
{
    return conversation.group() && conversation.group()->echo();
}

} // namespace

bool ChatListFacts::listsAsChat(const Conversation& conversation)
{
    return !isEchoGroup(conversation) && !conversation.contact().id().startsWith(u"f:");
}

QList<Conversation> ChatListFacts::chatConversations() const
{
    QList<Conversation> out;
    if (const QList<Conversation>* all = m_hooks.list.loadedConversations()) {
        for (const Conversation& conversation : *all) {
            if (listsAsChat(conversation))
                out.append(conversation);
        }
    }
    return out;
}

std::optional<QString> ChatListFacts::peerAvatarPathFor(const std::optional<QString>& accountId) const
{
    if (!accountId)
        return std::nullopt;
    const auto& avatars = m_hooks.organise.collections().peerAvatars;
    const auto it = avatars.find(*accountId);
    // An account with no stored avatar gives none, just like an absent account id.
    return it == avatars.end() ? std::nullopt : std::optional<QString>(it->second);
}

int ChatListFacts::echoActivity() const
{
    int unread = 0;
    if (const QList<Conversation>* all = m_hooks.list.loadedConversations()) {
        for (const Conversation& conversation : *all) {
            if (isEchoGroup(conversation))
                unread += conversation.unread();
        }
    }
    return unread;
}

std::vector<StoryItem> ChatListFacts::myStories() const
{
    const qint64 now = Clock::instance().nowMs();
    std::vector<StoryItem> mine;
    for (const StoryItem& story : m_hooks.home.backed().stories) {
        // A story expiring exactly now is already out: with now at 1000, an expiry of 1000 is
        // dropped and 1001 is kept.
        if (story.mine && story.expires > now)
            mine.push_back(story);
    }
    return mine;
}

bool ChatListFacts::showPhraseNudge() const
{
    const InterfaceSettings& ui = m_hooks.home.settings().ui;
    // The pending time is tested before it is dereferenced. The comparison is strict: pending
    // since 1,000, the nudge is first due at 86,401,001.
    return m_hooks.home.onboarded() && ui.phrasePendingSince && !ui.phraseNudgeOff
        && Clock::instance().nowMs() - *ui.phrasePendingSince > kPhraseNudgeAfterMs;
}

} // namespace velkani
