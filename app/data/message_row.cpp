// The message and contact row codec.
#include "app/data/message_row.h"

#include "app/data/message_store.h"
#include "app/data/message_store_internal.h"
#include "app/data/velkani_storage.h"
#include "app/util/json_parse.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Values are bound by position, so this order and the value list in _messageRow must change
// together. Reading goes by name and doesn't depend on the order. The array size is fixed: raise
// it with each added name, since a surplus name doesn't compile and a missing one leaves an empty
// name in the SQL.
constexpr std::array<std::string_view, 46> kMessageColumns = { "id", "contact_id", "body", "mine", "ts", "view_once",
    "viewed", "status", "wire_id", "sender_id", "read_receipt_sent", "reply_text", "reply_wire", "forwarded", "deleted",
    "edited", "reaction", "media_kind", "blob_id", "content_type", "media_name", "media_size", "media_path",
    "media_key", "expires_at", "system", "read_by", "reactions_by", "perms", "media_gone", "labels", "preview",
    "echo_pn", "parent_wire", "filed_from_label", "filed_from_account", "filed_from_chat", "ref_wire", "delivered_by",
    "sent_ts", "album_id", "album_idx", "album_n", "delivered_ts", "read_ts", "seen_ts" };

// Builds one placeholder per column: for table "t" with "id" and "handle" it gives "INSERT OR
// REPLACE INTO t (id, handle) VALUES (?, ?)". Names go into the text unquoted, so pass only fixed
// identifiers, as both callers do.
std::string insertSql(std::string_view table, std::span<const std::string_view> columns)
{
    std::string names;
    std::string marks;
    for (const std::string_view column : columns) {
        // An empty `names` marks the first column, which takes no comma before it.
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column;
        marks += '?';
    }
    return "INSERT OR REPLACE INTO " + std::string(table) + " (" + names + ") VALUES (" + marks + ")";
}

// Stored as a 64-bit integer because the decoders compare the column with 1 after reading it as
// qint64.
DbValue flag(bool on)
{
    return qint64(on ? 1 : 0);
}

// Only an absent value becomes NULL; a present but empty string is still written as text.
DbValue textOrNull(const std::optional<QString>& text)
{
    return text ? DbValue(*text) : DbValue();
}

DbValue intOrNull(const std::optional<qint64>& value)
{
    return value ? DbValue(*value) : DbValue();
}

// An empty array, an empty object and JSON null all count as empty here, so "[]" and "{}" are
// never stored. The decoders leave the field empty for NULL, so nothing is lost on the way back.
DbValue jsonOrNull(const Json& value)
{
    return value.empty() ? DbValue() : DbValue(qstr(value.dump()));
}

// Sorted, so that writing the same set twice gives the same text.
Json jsonArrayOf(const QSet<QString>& set)
{
    // A QSet has no stable iteration order, hence the copy into a list that can be sorted.
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    Json array = Json::array();
    for (const QString& item : std::as_const(sorted))
        array.push_back(item);
    return array;
}

// A column missing from the row looks the same as one holding NULL. The reference points into
// `row` or at the shared null value, so it must not outlive the row.
const DbValue& column(const DbRow& row, QStringView name)
{
    static const DbValue kNull;
    const DbValue* value = row.find(name);
    return value ? *value : kNull;
}

QString requiredText(const DbRow& row, QStringView name)
{
    // The pointer is null for a missing column, for NULL and for any other type, so all three end
    // in the same MessageRowError.
    const auto* text = std::get_if<QString>(&column(row, name));
    if (!text)
        throw MessageRowError();
    return keptText(*text);
}

qint64 requiredInteger(const DbRow& row, QStringView name)
{
    const auto* number = std::get_if<qint64>(&column(row, name));
    if (!number)
        throw MessageRowError();
    return *number;
}

std::optional<QString> optionalText(const DbRow& row, QStringView name)
{
    std::optional<QString> text = dbText(column(row, name));
    return text ? std::optional<QString>(keptText(*text)) : std::nullopt;
}

// Unlike requiredInteger this never rejects the row itself; callers choose their own default with
// value_or.
std::optional<qint64> optionalInteger(const DbRow& row, QStringView name)
{
    return dbInteger(column(row, name));
}

// NULL reads as false; true exactly for 1.
bool flagAt(const DbRow& row, QStringView name)
{
    return optionalInteger(row, name) == 1;
}

// The column's JSON when it holds non-empty text that parses; none else.
std::optional<Json> jsonAt(const DbRow& row, QStringView name)
{
    const auto text = dbText(column(row, name));
    if (!text || text->isEmpty())
        return std::nullopt;
    // Text that doesn't parse comes back as a discarded value, which is turned into none so that
    // one bad column can't fail the whole row.
    Json parsed = parseJson(*text);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

// dump() would keep the quotation marks of a string, so strings are unwrapped first. Other values
// use their JSON text: the number 7 becomes "7".
QString textFormOf(const Json& value)
{
    return value.is_string() ? qstr(value.get<std::string>()) : qstr(value.dump());
}

// Adds to `into` without clearing it first. NULL, malformed text or JSON that is not an array
// leaves the set as it was.
void readSet(const DbRow& row, QStringView name, QSet<QString>& into)
{
    const auto json = jsonAt(row, name);
    if (!json || !json->is_array())
        return;
    for (const Json& item : *json)
        into.insert(textFormOf(item));
}

// Compares whole segments: "a/../b" matches, while "a/..b" and "photo.jpg" don't.
bool hasDotSegment(const QString& path)
{
    for (const QStringView segment : QStringView(path).split(u'/')) {
        if (segment == u"." || segment == u"..")
            return true;
    }
    return false;
}

} // namespace

std::span<const std::string_view> messageRowColumns()
{
    return kMessageColumns;
}

const std::string& messageInsertSql()
{
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const std::string sql = insertSql("messages", kMessageColumns);
    return sql;
}

const std::string& contactInsertSql()
{
    // _contactRow lists its values in this same order, and the two must stay in step.
    static constexpr std::array<std::string_view, 7> kContactColumns
        = { "id", "nickname", "handle", "online", "account_id", "unread", "sort_ts" };
    static const std::string sql = insertSql("contacts", kContactColumns);
    return sql;
}

DbParams MessageStore::_messageRow(const QString& conversationId, const Message& m)
{
    // Starts as an object rather than null so that a message without reactions gives an empty
    // object, which jsonOrNull then stores as NULL.
    Json reactions = Json::object();
    for (auto it = m.reactionsBy().cbegin(); it != m.reactionsBy().cend(); ++it)
        reactions[it.key().toStdString()] = it.value();
    // Labels keep the order they have in the message, unlike the two account sets, which are
    // sorted.
    Json labels = Json::array();
    for (const QString& label : m.labels())
        labels.push_back(label);
    const DbValue preview = m.linkPreview() ? DbValue(qstr(m.linkPreview()->toJson().dump())) : DbValue();
    // Same order as kMessageColumns.
    return { m.id(), conversationId, m.text(), flag(m.mine()), m.t(), flag(m.viewOnce()), flag(m.viewed()),
        qint64(static_cast<int>(m.status())), textOrNull(m.wireId()), textOrNull(m.senderId()),
        flag(m.readReceiptSent()), textOrNull(m.replyToText()), textOrNull(m.replyToWire()), qint64(m.forwardHops()),
        flag(m.deleted()), flag(m.edited()), textOrNull(m.reaction()), qint64(static_cast<int>(m.mediaKind())),
        textOrNull(m.blobId()), textOrNull(m.contentType()), textOrNull(m.mediaName()), intOrNull(m.mediaSize()),
        textOrNull(m.mediaPath()), textOrNull(m.mediaKey()), m.expiresAt(), flag(m.system()),
        jsonOrNull(jsonArrayOf(m.readBy())), jsonOrNull(reactions), m.perms(), flag(m.mediaGone()), jsonOrNull(labels),
        preview, textOrNull(m.echoTag()), textOrNull(m.parentWire()), textOrNull(m.filedFromLabel()),
        textOrNull(m.filedFromAccount()), textOrNull(m.filedFromChat()), textOrNull(m.refWire()),
        jsonOrNull(jsonArrayOf(m.deliveredBy())), m.sentAt().value_or(m.t()), textOrNull(m.albumId()),
        intOrNull(m.albumIdx()), intOrNull(m.albumN()), intOrNull(m.deliveredAt()), intOrNull(m.readAt()),
        intOrNull(m.seenAt()) };
}

// Rows without a usable id, ts, mine, body, view_once, status or read_receipt_sent are refused
// with MessageRowError. The other columns fall back to none, false or 0, apart from sent_ts, which
// falls back to ts.
Message MessageStore::_messageFromRowBase(const DbRow& row) const
{
    const qint64 t = requiredInteger(row, u"ts");
    Message m(requiredText(row, u"id"), requiredInteger(row, u"mine") == 1, requiredText(row, u"body"), t);
    m.setViewOnce(requiredInteger(row, u"view_once") == 1);
    m.setViewed(flagAt(row, u"viewed"));
    // Clamped before the cast so that the enum only receives 0 to 3: a stored 7 is read as 3 and a
    // stored -1 as 0.
    m.setStatus(static_cast<MessageStatus>(std::clamp<qint64>(requiredInteger(row, u"status"), 0, 3)));
    m.setWireId(optionalText(row, u"wire_id"));
    m.setSenderId(optionalText(row, u"sender_id"));
    m.setReadReceiptSent(requiredInteger(row, u"read_receipt_sent") == 1);
    m.setReplyToText(optionalText(row, u"reply_text"));
    m.setReplyToWire(optionalText(row, u"reply_wire"));
    const qint64 hops = optionalInteger(row, u"forwarded").value_or(0);
    // Clamped while still 64 bits wide, since narrowing first could wrap: 5000000000 becomes
    // 2147483647 instead of an unrelated number.
    m.setForwardHops(static_cast<int>(std::clamp<qint64>(hops, 0, std::numeric_limits<int>::max())));
    m.setDeleted(flagAt(row, u"deleted"));
    m.setEdited(flagAt(row, u"edited"));
    m.setReaction(optionalText(row, u"reaction"));
    m.setMediaKind(static_cast<MediaKind>(std::clamp<qint64>(optionalInteger(row, u"media_kind").value_or(0), 0, 10)));
    m.setBlobId(optionalText(row, u"blob_id"));
    m.setContentType(optionalText(row, u"content_type"));
    m.setMediaName(optionalText(row, u"media_name"));
    m.setMediaSize(optionalInteger(row, u"media_size"));
    // The stored path is checked on each decode, so a message can come back without its path
    // although the column holds one.
    m.setMediaPath(_rootedMediaPath(optionalText(row, u"media_path")));
    m.setMediaKey(optionalText(row, u"media_key"));
    m.setMediaGone(flagAt(row, u"media_gone"));
    m.setExpiresAt(optionalInteger(row, u"expires_at").value_or(0));
    m.setSystem(flagAt(row, u"system"));
    m.setPerms(optionalInteger(row, u"perms").value_or(0));
    m.setEchoTag(optionalText(row, u"echo_pn"));
    m.setParentWire(optionalText(row, u"parent_wire"));
    m.setFiledFromLabel(optionalText(row, u"filed_from_label"));
    m.setFiledFromAccount(optionalText(row, u"filed_from_account"));
    m.setFiledFromChat(optionalText(row, u"filed_from_chat"));
    m.setRefWire(optionalText(row, u"ref_wire"));
    // Mirrors _messageRow, which writes the message's own time when no sent time is set; a NULL
    // column gets the same answer.
    m.setSentAt(optionalInteger(row, u"sent_ts").value_or(t));
    m.setAlbumId(optionalText(row, u"album_id"));
    m.setAlbumIdx(optionalInteger(row, u"album_idx"));
    m.setAlbumN(optionalInteger(row, u"album_n"));
    // NULL stays none here while a stored 0 comes through as 0, so the two remain distinct for the
    // receipt times.
    m.setDeliveredAt(_msOrNull(column(row, u"delivered_ts")));
    m.setReadAt(_msOrNull(column(row, u"read_ts")));
    m.setSeenAt(_msOrNull(column(row, u"seen_ts")));
    return m;
}

Message MessageStore::_messageFromRow(const DbRow& row) const
{
    // The scalar columns come first: a row lacking a required one throws before its JSON is
    // parsed.
    Message m = _messageFromRowBase(row);
    readSet(row, u"read_by", m.readBy());
    readSet(row, u"delivered_by", m.deliveredBy());
    // The type is checked as well as the syntax, because valid JSON of another shape, such as an
    // array, must not be read as account and reaction pairs.
    if (const auto reactions = jsonAt(row, u"reactions_by"); reactions && reactions->is_object()) {
        for (const auto& [key, value] : reactions->items())
            m.reactionsBy().insert(qstr(key), textFormOf(value));
    }
    if (const auto labels = jsonAt(row, u"labels"); labels && labels->is_array()) {
        // Appended in stored order, and repeated labels are kept.
        for (const Json& label : *labels)
            m.labels().append(textFormOf(label));
    }
    if (const auto preview = jsonAt(row, u"preview"))
        m.setLinkPreview(LinkPreview::fromJson(*preview));
    return m;
}

// The unread count and sort time are passed in because they are columns of the contacts row that
// the caller supplies apart from the Contact.
DbParams MessageStore::_contactRow(const Contact& contact, qint64 unread, qint64 sortTs)
{
    return { contact.id(), contact.nickname(), contact.handle(), flag(contact.online()),
        textOrNull(contact.accountId()), unread, sortTs };
}

std::optional<qint64> MessageStore::_msOrNull(const DbValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    return std::nullopt;
}

std::optional<QString> MessageStore::_rootedMediaPath(const std::optional<QString>& path) const
{
    // Returned before the root check, which would otherwise turn an empty path into none.
    if (!path || path->isEmpty())
        return path;
    // Paths come from rows that restores and device sync also write: a
    // path may only ever name a file inside this account's data root, or
    // the expiry sweep and the media reads would reach other files.
    if (hasDotSegment(*path))
        return std::nullopt;
    // The resolver may answer with a different path, so its result is checked again below; without
    // a resolver the stored path must already lie under the root.
    const QString rooted = m_mediaResolver ? m_mediaResolver(*path) : *path;
    const auto& root = VelkaniStorage::instance().root();
    // The added slash keeps out siblings with a longer name: root "/data/a" accepts "/data/a/x"
    // but not "/data/ab/x". The second dot check is needed since "/data/a/../b" also starts with
    // that prefix.
    if (!root || rooted.isEmpty() || hasDotSegment(rooted) || !rooted.startsWith(*root + u'/'))
        return std::nullopt;
    return rooted;
}

} // namespace velkani
