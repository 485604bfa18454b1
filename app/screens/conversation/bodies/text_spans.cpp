/*
 * Cuts a message text into an ordered list of spans whose texts, joined, give back the message
 * unchanged. The mention scan is the outer pass: it walks the text character by character, gathers
 * what is no mention in a buffer, and sends that buffer through the link search before each
 * mention and at the end. Links are therefore looked for only between mentions. Text that cannot
 * hold a mention goes to the link search directly.
 */
#include "app/screens/conversation/bodies/text_spans.h"

#include "app/net/preview/link_preview_fetcher.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Plain text enters the list through here alone, so two plain spans never stand side by side and
// none is empty.
void appendPlain(QList<TextSpan>& spans, const QString& text)
{
    if (text.isEmpty())
        return;
    if (!spans.isEmpty() && spans.last().kind == TextSpan::Kind::plain)
        spans.last().text += text;
    else
        spans.append(TextSpan { .text = text });
}

// The length of the run of trailing punctuation at the end of `match`.
qsizetype trailingRun(const QString& match)
{
    // Counts back from the end while the character is in this set: "abc)." gives 2, and a match
    // made of such marks alone gives its full length.
    static const QString cut = uR"(.,;:!?)]}>'")"_s;
    qsizetype n = 0;
    while (n < match.size() && cut.contains(match.at(match.size() - 1 - n)))
        ++n;
    return n;
}

bool startsMention(const QString& text, qsizetype at)
{
    return at == 0 || text.at(at - 1) == u' ' || text.at(at - 1) == u'\n';
}

} // namespace

QList<TextSpan> TextSpans::linkify(const QString& text)
{
    QList<TextSpan> spans;
    qsizetype done = 0;
    for (auto it = LinkPreviewFetcher::linkPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The text between the previous match and this one. `done` then moves to the end of the
        // whole match, so the branches below must account for all of `found`.
        appendPlain(spans, text.mid(done, match.capturedStart() - done));
        done = match.capturedEnd();
        const QString found = match.captured(0);
        const qsizetype cut = trailingRun(found);
        const QString linkText = found.left(found.size() - cut);
        // The finder's own check: a web scheme and a host with a dot.
        const std::optional<QUrl> address = LinkPreviewFetcher::firstUrl(linkText);
        // A rejected match goes back whole, trailing marks included, and merges with the plain
        // text before it.
        if (linkText.isEmpty() || !address) {
            appendPlain(spans, found);
            continue;
        }
        spans.append(TextSpan {
            .kind = TextSpan::Kind::link, .text = linkText, .href = LinkPreviewFetcher::withScheme(linkText) });
        // With nothing cut this is an empty string, which appendPlain drops.
        appendPlain(spans, found.right(cut));
    }
    appendPlain(spans, text.mid(done));
    return spans;
}

QList<TextSpan> TextSpans::spans(
    const QString& text, const std::map<QString, QString>& handles, const std::optional<QString>& groupName)
{
    if (handles.empty() || !text.contains(u':'))
        return linkify(text);
    // Longest first, because the search below takes the first handle that fits: with "ann" and
    // "anna" known, ":anna" must meet "anna" before "ann".
    std::vector<std::pair<QString, QString>> byLength(handles.begin(), handles.end());
    std::stable_sort(
        byLength.begin(), byLength.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

    QList<TextSpan> spans;
    QString buffer;
    // Has to run before a mention is appended, or the text in front of it would land behind it. An
    // empty buffer adds nothing.
    const auto flush = [&] {
        for (const TextSpan& span : linkify(buffer)) {
            if (span.kind == TextSpan::Kind::plain)
                appendPlain(spans, span.text);
            else
                spans.append(span);
        }
        buffer.clear();
    };
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != u':' || !startsMention(text, i)) {
            buffer += text.at(i++);
            continue;
        }
        // Tested before the handles. If the name does not fit and no handle does either, the first
        // ":" goes to the buffer, and the second stays plain too because it follows a ":" and not
        // a blank.
        const bool group = i + 1 < text.size() && text.at(i + 1) == u':' && groupName && !groupName->isEmpty()
            && QStringView(text).mid(i + 2).startsWith(*groupName, Qt::CaseInsensitive);
        if (group) {
            flush();
            const qsizetype length = 2 + groupName->size();
            spans.append(TextSpan { .kind = TextSpan::Kind::group, .text = text.mid(i, length) });
            i += length;
            continue;
        }
        // Lower case serves the comparison only; the span's text is cut from the original, so
        // ":Anna" keeps its capital.
        const QString rest = text.mid(i + 1).toLower();
        // An empty handle would be a prefix of any text and turn a lone ":" into a mention, so it
        // is passed over.
        const auto known = std::find_if(byLength.begin(), byLength.end(),
            [&](const auto& h) { return !h.first.isEmpty() && rest.startsWith(h.first); });
        if (known == byLength.end()) {
            buffer += text.at(i++);
            continue;
        }
        flush();
        const qsizetype length = 1 + known->first.size();
        spans.append(
            TextSpan { .kind = TextSpan::Kind::person, .text = text.mid(i, length), .account = known->second });
        i += length;
    }
    flush();
    return spans;
}

} // namespace velkani
