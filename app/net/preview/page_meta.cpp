/*
 * Pulls single values out of raw HTML with regular expressions and decodes the character
 * references in such values. Tags are matched by one attribute, and the wanted value is then taken
 * from the matched text. Values pass through nonEmpty(), so a blank one counts as missing and a
 * caller can move on to its next source. They are returned still escaped; unescape() is a separate
 * step for the caller.
 */
#include "app/net/preview/page_meta.h"

#include <QRegularExpression>

namespace velkani::page_meta {
namespace {

using namespace Qt::StringLiterals;

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;
constexpr char32_t kBeyondUnicode = 0x110000;

// attribute = "key", either quote, blanks around "=".
QString attributeIs(const QString& attribute, const QString& value)
{
    // The value is escaped and closed by a quote, so "og:image" does not also match
    // "og:image:url".
    return QRegularExpression::escape(attribute) + uR"(\s*=\s*["'])"_s + QRegularExpression::escape(value)
        + uR"(["'])"_s;
}

// Holds the one capture group of the patterns built from it. meta() reads captured(1) from a
// joined pattern, so attributeIs() must not gain a group of its own.
const QString kContent = uR"(content\s*=\s*["']([^"']*)["'])"_s;

std::optional<QString> nonEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

QString replaceReferences(const QString& text, const QRegularExpression& pattern, int base)
{
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const qulonglong value = match.captured(1).toULongLong(&ok, base);
        // Copies the stretch between the previous match and this one; last then moves past the
        // reference, and the tail is added after the loop.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        // "&#65;" becomes "A". Zero, values from 1114112 up and numbers too long for 64 bits (ok
        // is false) stay in the text as written.
        if (ok && value > 0 && value < kBeyondUnicode) {
            const char32_t codePoint = char32_t(value);
            out += QString::fromUcs4(&codePoint, 1);
        } else {
            out += match.captured(0);
        }
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

std::optional<QString> meta(const QString& html, const QString& key, const QString& attribute)
{
    const QString named = attributeIs(attribute, key);
    const QRegularExpression tag(uR"(<meta\s[^>]*)"_s + named + uR"([^>]*>)"_s, kCaseless);
    // The first tag with the key decides. Its content is searched in the whole tag, so the order
    // of the attributes does not matter, and if it is missing or blank no later tag is tried.
    if (const auto found = tag.match(html); found.hasMatch()) {
        const QRegularExpression content(kContent, kCaseless);
        const auto value = content.match(found.captured(0));
        return value.hasMatch() ? nonEmpty(value.captured(1)) : std::nullopt;
    }
    // Covers a value that itself holds a ">", as in content="a > b" property="og:title". The first
    // pattern cannot cross that character, but the capture group here accepts it.
    const QRegularExpression contentFirst(uR"(<meta\s[^>]*)"_s + kContent + uR"([^>]*)"_s + named, kCaseless);
    const auto found = contentFirst.match(html);
    return found.hasMatch() ? nonEmpty(found.captured(1)) : std::nullopt;
}

std::optional<QString> title(const QString& html)
{
    static const QRegularExpression element(uR"(<title[^>]*>([^<]*)</title>)"_s, kCaseless);
    const auto found = element.match(html);
    return found.hasMatch() ? nonEmpty(found.captured(1)) : std::nullopt;
}

std::optional<QString> touchIcon(const QString& html)
{
    static const QRegularExpression link(
        uR"(<link\s[^>]*)"_s + attributeIs(u"rel"_s, u"apple-touch-icon"_s) + uR"([^>]*>)"_s, kCaseless);
    static const QRegularExpression href(uR"(href\s*=\s*["']([^"']*)["'])"_s, kCaseless);
    const auto tag = link.match(html);
    if (!tag.hasMatch())
        return std::nullopt;
    const auto value = href.match(tag.captured(0));
    return value.hasMatch() ? nonEmpty(value.captured(1)) : std::nullopt;
}

QString unescape(const QString& text)
{
    static const QRegularExpression decimal(u"&#(\\d+);"_s);
    static const QRegularExpression hexadecimal(u"&#[xX]([0-9a-fA-F]+);"_s);
    QString s = text;
    s.replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&#x27;"_s, u"'"_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&nbsp;"_s, u" "_s);
    // A text such as "&amp;#65;" holds no "&#" yet, so this step passes over it and the last
    // replacement leaves "&#65;" as visible text.
    s = replaceReferences(s, decimal, 10);
    s = replaceReferences(s, hexadecimal, 16);
    return s.replace(u"&amp;"_s, u"&"_s);
}

} // namespace velkani::page_meta
