#pragma once

// The one way a JSON text becomes a document, in the app and in the local
// relay alike: the text's nesting is checked before it is parsed, because
// every copy, comparison and dump of a document recurses once per level, so
// a deep text from a peer, the relay or a stored file would exhaust the
// stack. Header-only, so that the relay uses it without linking the app.

#include "app/util/json.h"
#include "app/util/json_depth.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace velkani {

// Arrays and objects inside one another, the outermost counting one. The
// deepest form the app writes (an item inside a batch inside a frame, or a
// payload inside its wrappers) is under 10.
inline constexpr int kMaxJsonDepth = 64;

// The parsed document; a discarded value when `text` is malformed or nests
// deeper than kMaxJsonDepth.
inline Json parseJson(std::string_view text)
{
    if (!jsonNestingWithin(text, kMaxJsonDepth))
        return Json(Json::value_t::discarded);
    return Json::parse(text.begin(), text.end(), nullptr, false);
}
inline Json parseJson(const QByteArray& utf8)
{
    return parseJson(std::string_view(utf8.constData(), size_t(utf8.size())));
}
inline Json parseJson(const QString& text)
{
    return parseJson(text.toStdString());
}

// The same for callers that report a bad text by exception: Json::parse_error
// when `text` is malformed or nests too deep.
inline Json parseJsonOrThrow(std::string_view text)
{
    if (!jsonNestingWithin(text, kMaxJsonDepth))
        throw Json::parse_error::create(101, 0, "JSON nested too deep", nullptr);
    return Json::parse(text.begin(), text.end());
}
inline Json parseJsonOrThrow(const QByteArray& utf8)
{
    return parseJsonOrThrow(std::string_view(utf8.constData(), size_t(utf8.size())));
}
inline Json parseJsonOrThrow(const QString& text)
{
    return parseJsonOrThrow(text.toStdString());
}

} // namespace velkani
