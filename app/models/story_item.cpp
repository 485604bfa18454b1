/*
 * Turns one database row, handed over as JSON, into a StoryItem. Each column is looked up by name
 * and read through helpers that answer an empty optional when the value does not fit, and the
 * fallback for that case is chosen here, column by column. One bad column therefore never spoils
 * the rest of the item.
 */
#include "app/models/story_item.h"

#include "app/models/json_read.h"
#include "app/util/json_parse.h"

namespace velkani {

namespace {

QStringList idList(const Json* column)
{
    // Empty pieces are dropped, so "a,,b," gives a and b, and an absent column gives an empty list
    // rather than a list holding one empty id.
    return jsonread::text(column).value_or(QString()).split(u',', Qt::SkipEmptyParts);
}

// Reactions count only when the column holds a JSON object whose every key
// and value is text; anything else gives none at all.
QMap<QString, QString> reactionMap(const Json* column)
{
    const auto text = jsonread::text(column);
    if (!text || text->isEmpty())
        return {};
    const Json parsed = parseJson(*text);
    if (!parsed.is_object())
        return {};
    QMap<QString, QString> out;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string())
            return {};
        out.insert(qstr(key), qstr(value.get<std::string>()));
    }
    return out;
}

bool isOne(const Json* column)
{
    // An empty optional never equals 1, so a missing column reads as false, and so does a number
    // such as 2.
    return jsonread::number(column) == 1;
}

} // namespace

StoryItem StoryItem::fromRow(const Json& row)
{
    using namespace jsonread;
    StoryItem s;
    s.id = text(member(row, "id")).value_or(QString());
    s.author = text(member(row, "author")).value_or(QString());
    s.mine = isOne(member(row, "mine"));
    s.kind = text(member(row, "kind")).value_or(QStringLiteral("text"));
    // These four stay optional, so a column that does not read remains distinct from an empty
    // text, also in operator==.
    s.body = text(member(row, "body"));
    s.blobId = text(member(row, "blob_id"));
    s.blobKey = text(member(row, "blob_key"));
    s.contentType = text(member(row, "content_type"));
    s.ts = number(member(row, "ts")).value_or(0);
    s.expires = number(member(row, "expires")).value_or(0);
    s.viewed = isOne(member(row, "viewed"));
    s.viewers = idList(member(row, "viewers"));
    s.reactions = reactionMap(member(row, "reactions"));
    s.repliers = idList(member(row, "repliers"));
    return s;
}

} // namespace velkani
