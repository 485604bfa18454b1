/*
 * Each scan cuts the token before the caret, looks up its matches and stores them with the token's
 * start in m_items and m_start. applyAt later replaces the text from that stored start to the
 * caret it is given, so the last scan must have seen the same text. tokenAt and apply work on
 * their arguments alone; the other methods share the stored list, and clear empties it.
 */
#include "app/screens/conversation/composer/composer_mentions.h"

#include "app/models/conversation.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_state.h"
#include "app/state/messages/mention_candidates.h"
#include "app/state/messages/messages_family.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

void ComposerMentions::setController(ConversationController* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    Q_EMIT controllerChanged();
    // The listed matches belong to the previous controller's conversation, so they go with it.
    clear();
}

std::optional<MentionToken> ComposerMentions::tokenAt(const QString& text, qsizetype selStart, qsizetype selEnd)
{
    if (selStart != selEnd || selStart < 0 || selStart > text.size())
        return std::nullopt;
    qsizetype start = selStart;
    // Walks back to the nearest blank or line break. In "hi :an" with the caret at 6 it stops at 3
    // and the token is ":an"; right after a blank the token is empty.
    while (start > 0 && text.at(start - 1) != u' ' && text.at(start - 1) != u'\n')
        --start;
    return MentionToken { start, text.mid(start, selStart - start) };
}

std::optional<ComposerMentions::Applied> ComposerMentions::apply(
    const QString& text, qsizetype start, qsizetype caret, const MentionItem& item)
{
    if (start < 0 || caret < start || caret > text.size())
        return std::nullopt;
    const QString inserted = (item.group ? u"::"_s : u":"_s) + item.name + u' ';
    // With "hi :an", start 3, caret 6 and the name anna, the inserted ":anna " has 6 characters,
    // so the text becomes "hi :anna " and the caret 9.
    return Applied { text.left(start) + inserted + text.mid(caret), start + inserted.size() };
}

QList<MentionItem> ComposerMentions::find(const QString& token) const
{
    const Conversation* conversation = m_controller ? m_controller->conversation() : nullptr;
    const AppState* state = m_controller ? m_controller->state() : nullptr;
    if (!conversation || !state)
        return {};
    // The double colon is tested first because such a token also begins with a single one. The
    // group name is compared without regard to case, and a bare "::" matches any group.
    if (token.startsWith(u"::"_s)) {
        const QString prefix = token.mid(2).toLower();
        const std::optional<Group>& group = conversation->group();
        if (group && group->name().toLower().startsWith(prefix))
            return { MentionItem { .name = group->name(), .group = true } };
        return {};
    }
    if (!token.startsWith(u':'))
        return {};
    QList<MentionItem> items;
    for (const MentionCandidate& c : state->messages().mentionCandidates(*conversation, token.mid(1)))
        items.append(MentionItem { .name = c.handle, .account = c.account });
    return items;
}

void ComposerMentions::scan(const QString& text, int selectionStart, int selectionEnd)
{
    const std::optional<MentionToken> token = tokenAt(text, selectionStart, selectionEnd);
    QList<MentionItem> items = token ? find(token->token) : QList<MentionItem>();
    if (items.isEmpty()) {
        clear();
        return;
    }
    // The start is compared too: the same matches for a token elsewhere need the new position, or
    // applyAt would replace the wrong stretch.
    if (items == m_items && token->start == m_start)
        return;
    m_items = std::move(items);
    m_start = token->start;
    Q_EMIT itemsChanged();
}

void ComposerMentions::clear()
{
    if (m_items.isEmpty() && m_start < 0)
        return;
    m_items.clear();
    m_start = -1;
    Q_EMIT itemsChanged();
}

QVariantMap ComposerMentions::applyAt(int index, const QString& text, int caret)
{
    // The item is copied out and applied before clear empties the list and resets m_start. The
    // list closes even when the index is out of range.
    const std::optional<MentionItem> item
        = index >= 0 && index < m_items.size() ? std::optional(m_items.at(index)) : std::nullopt;
    const std::optional<Applied> applied = item ? apply(text, m_start, caret, *item) : std::nullopt;
    clear();
    if (!applied)
        return {};
    return { { u"text"_s, applied->text }, { u"caret"_s, int(applied->caret) } };
}

QVariantList ComposerMentions::itemsForView() const
{
    QVariantList rows;
    for (const MentionItem& item : m_items) {
        const QString initial = item.name.isEmpty() ? u"?"_s : item.name.left(1).toUpper();
        rows.append(QVariantMap { { u"name"_s, item.name }, { u"account"_s, item.account }, { u"group"_s, item.group },
            { u"title"_s, (item.group ? u"::"_s : u":"_s) + item.name }, { u"initial"_s, initial } });
    }
    return rows;
}

} // namespace velkani
