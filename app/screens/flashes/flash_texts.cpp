/*
 * Builds the labels, initials and times shown for Flashes from the loaded conversations and plain
 * values, and tells videos from other files. Both author lookups go through chatWith and have a
 * fallback, so they give a text even before the conversations are loaded.
 */
#include "app/screens/flashes/flash_texts.h"

#include "app/l10n/lang.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Points into the state's own list, so use the result at once and don't keep it.
const Conversation* chatWith(AppState& state, const QString& author)
{
    if (const QList<Conversation>* chats = state.loadedConversations())
        for (const Conversation& chat : *chats)
            if (chat.contact().accountId() == author)
                return &chat;
    return nullptr;
}

} // namespace

QString storyNameFor(AppState& state, const QString& author)
{
    if (const Conversation* chat = chatWith(state, author))
        return state.contacts().contactDisplay(*chat);
    return u"velkani:"_s + author.left(6);
}

QString storyInitialsFor(AppState& state, const QString& author)
{
    const Conversation* chat = chatWith(state, author);
    return chat ? Contact::initialsOf(chat->contact().nickname()) : u"?"_s;
}

bool isVideoFile(const QString& name, const QString& mimeType)
{
    // The MIME type can only say yes; any other type still leaves the decision to the file name.
    if (mimeType.startsWith(u"video/"_s))
        return true;
    static const QStringList endings { u".mp4"_s, u".mov"_s, u".m4v"_s, u".3gp"_s, u".mkv"_s, u".webm"_s, u".avi"_s };
    const QString lower = name.toLower();
    return std::ranges::any_of(endings, [&](const QString& ending) { return lower.endsWith(ending); });
}

QString storyWhen(const QDateTime& posted, const QDateTime& now)
{
    const QString time = posted.toString(u"HH:mm"_s);
    const QDate day = posted.date();
    if (day == now.date())
        return time;
    // Compares calendar days, not hours: posted 23:50 and read at 00:10 already gives "Yesterday
    // 23:50".
    if (day == now.date().addDays(-1))
        return tx(u"Yesterday"_s) + u' ' + time;
    return u"%1/%2/%3 %4"_s.arg(day.day()).arg(day.month()).arg(day.year()).arg(time);
}

} // namespace velkani
