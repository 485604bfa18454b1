#pragma once

// Reading a preview's title, description and image address out of a web
// page's HTML, and decoding the HTML entities in what was read. Pattern
// matching over the raw text, case-insensitive; no parser.

#include <QString>

#include <optional>

namespace velkani::page_meta {

// The trimmed "content" of the first <meta> tag whose `attribute`
// ("property" or "name") is exactly `key`; "content" may stand before or
// after it. None when missing or empty.
std::optional<QString> meta(
    const QString& html, const QString& key, const QString& attribute = QStringLiteral("property"));
// The trimmed text of the first <title> element; none when empty.
std::optional<QString> title(const QString& html);
// The "href" of the first <link rel="apple-touch-icon">; none when empty.
std::optional<QString> touchIcon(const QString& html);

// The named entities quot, #39, #x27, lt, gt and nbsp, then decimal and
// hexadecimal references to real code points, and "&amp;" last, so an
// escaped entity stays text ("&amp;lt;" gives "&lt;").
QString unescape(const QString& text);

} // namespace velkani::page_meta
