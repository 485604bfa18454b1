/*
 * Splits a message text into spans and hands them to QML as plain maps. A new text or a state
 * notification leads to rebuild, which picks mention parsing or links alone and caches the spans;
 * spans and chipSizes then both derive from that cache.
 */
#include "app/screens/conversation/bodies/mention_text_facts.h"

#include "app/models/conversation.h"
#include "app/state/app_state.h"
#include "app/state/messages/messages_family.h"

#include <QSizeF>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QString kindName(TextSpan::Kind kind)
{
    switch (kind) {
    case TextSpan::Kind::link:
        return u"link"_s;
    case TextSpan::Kind::person:
        return u"person"_s;
    case TextSpan::Kind::group:
        return u"group"_s;
    // Plain leaves the switch to share the final return, which also covers a value outside the
    // enum.
    case TextSpan::Kind::plain:
        break;
    }
    return u"plain"_s;
}

} // namespace

MentionTextFacts::MentionTextFacts(QObject* parent) : MessageFollower(parent)
{
}

void MentionTextFacts::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT inputsChanged();
    rebuild();
}

void MentionTextFacts::rebuild()
{
    const auto [state, conversation, message] = find();
    Q_UNUSED(message);
    QList<TextSpan> spans;
    // Without a colon nothing is a mention: the chat's handles are not gathered.
    if (state && conversation && m_text.contains(u':')) {
        // Only a group chat has a name to pass on; elsewhere the span parser gets none.
        const std::optional<Group>& group = conversation->group();
        spans = TextSpans::spans(m_text, state->messages().mentionHandleToAccount(*conversation),
            group ? std::optional(group->name()) : std::nullopt);
    } else {
        spans = TextSpans::linkify(m_text);
    }
    // Notifications come often and mostly leave a text as it was, so QML is told only when the
    // spans differ.
    if (spans == m_spans)
        return;
    m_spans = std::move(spans);
    Q_EMIT changed();
}

QVariantList MentionTextFacts::spans() const
{
    QVariantList list;
    for (const TextSpan& span : m_spans)
        list.append(QVariantMap { { u"text"_s, span.text }, { u"kind"_s, kindName(span.kind) },
            { u"href"_s, span.href }, { u"account"_s, span.account } });
    return list;
}

// Sizes follow span order and skip everything that is not a chip: plain, person, link, group gives
// two entries.
QVariantList MentionTextFacts::chipSizes() const
{
    QVariantList sizes;
    for (const TextSpan& span : m_spans) {
        if (span.kind == TextSpan::Kind::person || span.kind == TextSpan::Kind::group)
            sizes.append(QSizeF(18, 15));
    }
    return sizes;
}

} // namespace velkani
