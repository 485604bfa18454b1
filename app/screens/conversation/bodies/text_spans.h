#pragma once

// The spans a message text is drawn with: plain text, web links (cut of a
// trailing run of punctuation, which follows as plain text) and mentions of
// a person (":" and a known handle) or of the whole group ("::" and its
// name). Mentions travel as plain text and are recognised again here on
// every drawing; nothing in the text is ever read as markup.

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct TextSpan {
    enum class Kind { plain, link, person, group };
    Kind kind = Kind::plain;
    // The text as written in the message.
    QString text;
    // A link's address ("https://" put in front where the text has none).
    QString href;
    // The account a person mention names.
    QString account;
    bool operator==(const TextSpan&) const = default;
};

class TextSpans {
public:
    // Plain and link spans of `text`; an address that does not parse, is
    // not http or https, or whose host holds no dot stays plain.
    static QList<TextSpan> linkify(const QString& text);
    // The spans with mentions: `handles` maps lower-case handles to
    // accounts, `groupName` is the group's name in a group chat. A mention
    // starts only at a ":" at the start or after a blank or a line break;
    // the longest known handle the text starts with wins, even when more
    // letters follow it.
    static QList<TextSpan> spans(
        const QString& text, const std::map<QString, QString>& handles, const std::optional<QString>& groupName);
};

} // namespace velkani
