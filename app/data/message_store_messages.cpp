// Writing whole messages, paging, search, labels, receipts, edits, deletions
// and the expiry of disappearing messages. Statements run on the database
// thread; rows are decoded on the main thread, where media paths are
// re-rooted.
#include "app/data/message_store.h"

#include "app/data/message_row.h"
#include "app/data/message_store_internal.h"
#include "app/data/receipt_writes.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// One statement in its two fixed forms: "{c}" in `pattern` replaced by each
// order column. Only column names go into the text, never values.
class ByOrder {
public:
    // Both forms are filled in at construction. The callers hold their instance as a function
    // static, so the text is built once and then only picked from.
    explicit ByOrder(std::string_view pattern) : m_received(fill(pattern, "ts")), m_sent(fill(pattern, "sent_ts")) { }
    const std::string& of(bool byReceived) const { return byReceived ? m_received : m_sent; }

private:
    static std::string fill(std::string_view pattern, std::string_view column)
    {
        std::string sql(pattern);
        // The search goes on behind the inserted name, so inserted text is never scanned again.
        // The 3 is the length of "{c}"; "{c} >= ? ORDER BY {c}" becomes "sent_ts >= ? ORDER BY
        // sent_ts".
        for (size_t at = sql.find("{c}"); at != std::string::npos; at = sql.find("{c}", at + column.size()))
            sql.replace(at, 3, column);
        return sql;
    }
    std::string m_received;
    std::string m_sent;
};

// LIKE with "\\" as escape: the term's own "\\", "%" and "_" match literally.
QString likeEscaped(QString text)
{
    // The backslash has to go first; done later, it would double the ones just put before "%" and
    // "_". The term 50%_a becomes 50\%\_a.
    text.replace(u"\\"_s, u"\\\\"_s);
    text.replace(u"%"_s, u"\\%"_s);
    text.replace(u"_"_s, u"\\_"_s);
    return text;
}

// Gives a "contains" pattern: 50% becomes %50\%%, where only the outer signs are wildcards. The
// statement that binds it must say ESCAPE '\', or the added backslashes would be matched as text.
QString containsPattern(const QString& text)
{
    return u'%' + likeEscaped(text) + u'%';
}

// The 46 message columns selected by name, so a raw row can carry them.
const std::string& selectNamedColumns()
{
    // Built on first use and kept. The columns stand in the order of messageRowColumns(), which
    // messageByWire needs to pair each value with its name by position.
    static const std::string sql = [] {
        std::string s = "SELECT ";
        bool first = true;
        for (const std::string_view column : messageRowColumns()) {
            if (!first)
                s += ", ";
            s += column;
            first = false;
        }
        return s + " FROM messages WHERE contact_id = ? AND wire_id = ? LIMIT 1";
    }();
    return sql;
}

// An empty set is stored as NULL, not as "[]". The members are sorted because a QSet has no fixed
// order; the set of b and a gives ["a","b"] each time.
DbValue setJson(const QSet<QString>& set)
{
    if (set.isEmpty())
        return {};
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    Json array = Json::array();
    for (const QString& item : std::as_const(sorted))
        array.push_back(item);
    return qstr(array.dump());
}

// What the resulting NULL does depends on the statement: inside COALESCE(?, column) it keeps the
// stored value, in a plain assignment such as setReaction's it clears the column.
DbValue optionalValue(const std::optional<qint64>& value)
{
    return value ? DbValue(*value) : DbValue();
}
DbValue optionalValue(const std::optional<QString>& value)
{
    return value ? DbValue(*value) : DbValue();
}

// Rethrows on the awaiting side the failure that stepsOnDatabase caught. Callers report the
// outcome's problems first, since nothing after this call runs when it throws.
void settle(const StepOutcome& outcome)
{
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

// Runs one update of a single message by (conversation id, local id), the
// key bound last.
QCoro::Task<> updateOne(
    std::shared_ptr<DbConnection> db, const char* sql, DbParams values, QString conversationId, QString messageId)
{
    if (!db)
        co_return;
    // The statement must therefore end in "contact_id = ? AND id = ?", in that order, after the
    // placeholders for the given values.
    values.emplace_back(conversationId);
    values.emplace_back(messageId);
    // Only the pointer to the SQL is captured, so the text must outlive the job; the callers pass
    // string literals. An exception from the statement reaches whoever awaits.
    auto job = [sql, values = std::move(values)](DbConnection& connection) { connection.run(sql, values); };
    auto task = onDatabase(std::move(db), std::move(job));
    co_await std::move(task);
}

} // namespace

// ---- whole rows -----------------------------------------------------------

QCoro::Task<bool> MessageStore::insertMessage(
    QString conversationId, Message message, bool toDecoy, std::optional<InboundTake> take)
{
    if (!m_db) {
        _reportSkip(u"insertMessage"_s);
        co_return false;
    }
    // The copy needs all four: the caller's wish, an open mirror, the decoy not being the active
    // store, and a conversation that is visible there.
    const bool mirrored = toDecoy && m_mirror && !m_decoyActive && m_decoyVisible.contains(conversationId);
    std::optional<DbParams> takeRow;
    if (take)
        takeRow = inboundTakeRow(*take);
    // Everything the job needs is turned into plain values here, so that on the database thread it
    // does not touch the store's own members.
    auto job
        = [mirror = mirrored ? m_mirror : nullptr, row = _messageRow(conversationId, message), sortTs = message.t(),
              conversationId, takeRow = std::move(takeRow)](DbConnection& db) -> std::optional<QString> {
        // One transaction per store holds the message, the conversation's sort time and, for the
        // main store, the take. After a crash either the message and its take are both there or
        // neither is, so an item is not marked as taken while its message is lost.
        const auto write = [&](DbConnection& target, bool withTake) {
            target.transaction([&] {
                target.run(messageInsertSql(), row);
                // MAX keeps a late, older message from moving the conversation back: with a sort
                // time of 200, a message of 150 leaves it at 200 and one of 250 raises it.
                target.run("UPDATE contacts SET sort_ts = MAX(sort_ts, ?) WHERE id = ?", { sortTs, conversationId });
                if (withTake && takeRow)
                    target.run(inboundTakeInsertSql(), *takeRow);
            });
        };
        try {
            // The main store goes first. If it fails the job ends here, so the mirror does not
            // receive a message that the main store lacks.
            write(db, true);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        if (mirror) {
            try {
                write(*mirror, false);
            } catch (const std::exception&) {
                // Store B is a decoy: a copy it misses is no loss to the user.
            }
        }
        return std::nullopt;
    };
    auto task = onDatabase(m_db, std::move(job));
    const std::optional<QString> failure = co_await std::move(task);
    // The failure comes back as text instead of an exception, so callers have to look at the
    // result to learn that the message was not stored.
    if (failure) {
        report({ { u"insertMessage"_s, *failure } });
        co_return false;
    }
    co_return true;
}

// Rows are prepared for all conversations first and then written in a single transaction, so a
// failure leaves none of them behind. Unlike insertMessage, it lets the exception through to the
// awaiter.
QCoro::Task<> MessageStore::seedAll(QList<Conversation> conversations)
{
    if (!m_db)
        co_return;
    struct Seed {
        DbParams contact;
        std::vector<DbParams> messages;
    };
    std::vector<Seed> seeds;
    for (const Conversation& conversation : std::as_const(conversations)) {
        const auto& messages = conversation.messages();
        // The sort time is that of the last message in list order, not the highest one, so the
        // list is expected oldest first. A conversation without messages gets 0.
        Seed seed {
            _contactRow(conversation.contact(), conversation.unread(), messages.isEmpty() ? 0 : messages.last().t()), {}
        };
        for (const Message& message : messages)
            seed.messages.push_back(_messageRow(conversation.contact().id(), message));
        seeds.push_back(std::move(seed));
    }
    auto job = [seeds = std::move(seeds)](DbConnection& db) {
        db.transaction([&] {
            for (const Seed& seed : seeds) {
                db.run(contactInsertSql(), seed.contact);
                for (const DbParams& row : seed.messages)
                    db.run(messageInsertSql(), row);
            }
        });
    };
    auto task = onDatabase(m_db, std::move(job));
    co_await std::move(task);
}

// Looks at contacts only: a store with a contact but no messages is not empty. Without a database
// the answer is true, while a failed read throws.
QCoro::Task<bool> MessageStore::isEmpty()
{
    if (!m_db)
        co_return true;
    auto job = [](DbConnection& db) {
        const DbRows rows = db.run("SELECT COUNT(*) AS n FROM contacts");
        return rows.empty() ? 0 : rows.front().integerAt(0).value_or(0);
    };
    auto task = onDatabase(m_db, std::move(job));
    const qint64 count = co_await std::move(task);
    co_return count == 0;
}

// ---- reads ------------------------------------------------------------------

const char* MessageStore::orderColumn(bool byReceived)
{
    // ByOrder fills in the same two names; a change here has to be made there too.
    return byReceived ? "ts" : "sent_ts";
}

namespace {

// Takes the statement and values by value, so the job owns them. A missing database gives no rows,
// which spares most readers a check of their own. Some updates run through here too and ignore the
// empty result.
QCoro::Task<DbRows> selectRows(std::shared_ptr<DbConnection> db, std::string sql, DbParams params)
{
    if (!db)
        co_return DbRows {};
    auto job = [sql = std::move(sql), params = std::move(params)](
                   DbConnection& connection) { return connection.run(sql, params); };
    auto task = onDatabase(std::move(db), std::move(job));
    co_return co_await std::move(task);
}

} // namespace

namespace {

QList<Message> decoded(const MessageStore& store, const DbRows& rows)
{
    QList<Message> messages;
    messages.reserve(static_cast<qsizetype>(rows.size()));
    for (const DbRow& row : rows)
        messages.append(store._messageFromRow(row));
    return messages;
}

// Reads contact_id by name, so the statement behind these rows has to select that column.
QList<MessageStore::StoredMessage> decodedPairs(const MessageStore& store, const DbRows& rows)
{
    QList<MessageStore::StoredMessage> pairs;
    pairs.reserve(static_cast<qsizetype>(rows.size()));
    for (const DbRow& row : rows)
        pairs.append({ row.text(u"contact_id").value_or(QString()), store._messageFromRow(row) });
    return pairs;
}

} // namespace

// The cursor is the time and id of the oldest message already loaded. Its time must come from the
// column that byReceived selects, or the page would skip or repeat messages.
QCoro::Task<QList<Message>> MessageStore::loadOlderMessages(
    QString conversationId, qint64 cursorTime, QString cursorId, bool byReceived)
{
    // The id breaks ties between equal times. With the cursor at 1000 and "m5", the row 1000/"m4"
    // is in the page, 1000/"m5" is not, and 999/"m9" is. Comparing the time alone would lose the
    // other messages of the same millisecond at a page border.
    static const ByOrder kSql("SELECT * FROM messages WHERE contact_id = ? AND ({c} < ? OR ({c} = ? AND id < ?)) "
                              "ORDER BY {c} DESC, id DESC LIMIT 80");
    auto task = selectRows(m_db, kSql.of(byReceived), { conversationId, cursorTime, cursorTime, cursorId });
    DbRows rows = co_await std::move(task);
    // The statement sorts downwards so that the limit keeps the 80 rows nearest the cursor;
    // turning them round hands the page over oldest first.
    std::reverse(rows.begin(), rows.end());
    co_return decoded(*this, rows);
}

// Messages at exactly fromTime are included. The limit cuts at the newest end: of 500 matching
// rows, the 400 oldest come back and the latest 100 do not.
QCoro::Task<QList<Message>> MessageStore::loadMessagesFrom(QString conversationId, qint64 fromTime, bool byReceived)
{
    static const ByOrder kSql("SELECT * FROM messages WHERE contact_id = ? AND {c} >= ? ORDER BY {c} ASC, id ASC "
                              "LIMIT 400");
    auto task = selectRows(m_db, kSql.of(byReceived), { conversationId, fromTime });
    const DbRows rows = co_await std::move(task);
    co_return decoded(*this, rows);
}

// Sorted by ts alone, with no id to break ties, so messages of equal time have no promised order
// among themselves.
QCoro::Task<QList<Message>> MessageStore::loadAllMessages(QString conversationId)
{
    auto task = selectRows(m_db, "SELECT * FROM messages WHERE contact_id = ? ORDER BY ts ASC", { conversationId });
    const DbRows rows = co_await std::move(task);
    co_return decoded(*this, rows);
}

QCoro::Task<QList<Message>> MessageStore::loadMediaFor(QString conversationId)
{
    // The kinds are compared by the numbers of the MediaKind enum, which are also what the rows
    // hold; renumbering the enum would change what stored rows match.
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE contact_id = ? AND deleted = 0 AND view_once = 0 AND "
        "media_kind IN (?, ?) ORDER BY ts ASC",
        { conversationId, qint64(static_cast<int>(MediaKind::image)), qint64(static_cast<int>(MediaKind::video)) });
    const DbRows rows = co_await std::move(task);
    co_return decoded(*this, rows);
}

QCoro::Task<QList<Message>> MessageStore::searchMessages(QString conversationId, QString term)
{
    // A blank term stops here. Its pattern would be "%%", which matches any body that is not NULL
    // and would return the latest messages as if they were hits.
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty() || !m_db)
        co_return QList<Message> {};
    const QString pattern = containsPattern(trimmed);
    // The one pattern is bound twice, for the body and for the media name. Sorting newest first
    // means that the limit of 200 drops the oldest hits.
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE contact_id = ? AND deleted = 0 AND view_once = 0 AND "
        "(body LIKE ? ESCAPE '\\' OR media_name LIKE ? ESCAPE '\\') ORDER BY ts DESC LIMIT 200",
        { conversationId, pattern, pattern });
    const DbRows rows = co_await std::move(task);
    co_return decoded(*this, rows);
}

// The same search over all conversations, with a limit of 400 for all of them together. Each hit
// is paired with its conversation id, since the message alone does not tell the caller where it
// belongs.
QCoro::Task<QList<MessageStore::StoredMessage>> MessageStore::searchAllMessages(QString term)
{
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty() || !m_db)
        co_return QList<StoredMessage> {};
    const QString pattern = containsPattern(trimmed);
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE deleted = 0 AND view_once = 0 AND "
        "(body LIKE ? ESCAPE '\\' OR media_name LIKE ? ESCAPE '\\') ORDER BY ts DESC LIMIT 400",
        { pattern, pattern });
    const DbRows rows = co_await std::move(task);
    co_return decodedPairs(*this, rows);
}

QCoro::Task<QList<MessageStore::StoredMessage>> MessageStore::messagesWithLabel(QString label, QString conversationId)
{
    // Labels are stored as a JSON array of strings: matching the label's
    // JSON literal, quotes included, finds only whole elements.
    const QString pattern = containsPattern(qstr(Json(label).dump()));
    // For the label work the pattern is %"work"%, which finds ["home","work"] but not
    // ["homework"]. A quote inside a label is written as \" in JSON, and containsPattern then
    // escapes that backslash for LIKE, so such labels match as well.
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE contact_id = ? AND deleted = 0 AND view_once = 0 AND "
        "labels LIKE ? ESCAPE '\\' ORDER BY ts DESC LIMIT 400",
        { conversationId, pattern });
    const DbRows rows = co_await std::move(task);
    co_return decodedPairs(*this, rows);
}

// Reads the label lists row by row and merges them into a set, so a label used on many messages
// appears once.
QCoro::Task<QSet<QString>> MessageStore::labelVocabulary(std::optional<QString> contactId)
{
    auto task = contactId ? selectRows(m_db,
                    "SELECT labels FROM messages WHERE labels IS NOT NULL AND contact_id = ? AND "
                    "deleted = 0",
                    { *contactId })
                          : selectRows(m_db, "SELECT labels FROM messages WHERE labels IS NOT NULL", {});
    const DbRows rows = co_await std::move(task);
    QSet<QString> vocabulary;
    for (const DbRow& row : rows) {
        const QString text = row.textAt(0).value_or(QString());
        if (text.isEmpty())
            continue;
        const Json list = parseJson(text);
        // A text that does not yield an array is passed over, so one odd row does not cost the
        // labels of the others.
        if (!list.is_array())
            continue;
        // An item that is not a string goes in as its JSON text: the number 7 becomes "7".
        for (const Json& item : list)
            vocabulary.insert(item.is_string() ? qstr(item.get<std::string>()) : qstr(item.dump()));
    }
    co_return vocabulary;
}

QCoro::Task<std::optional<Json>> MessageStore::messageByWire(QString conversationId, QString wireId)
{
    auto task = selectRows(m_db, selectNamedColumns(), { conversationId, wireId });
    const DbRows rows = co_await std::move(task);
    // Also the result without a database, since selectRows then gives no rows.
    if (rows.empty())
        co_return std::nullopt;
    Json raw = Json::object();
    const auto columns = messageRowColumns();
    // Position i of the row belongs to name i because selectNamedColumns() builds its list from
    // the same messageRowColumns().
    for (size_t i = 0; i < columns.size(); ++i)
        raw[std::string(columns[i])] = jsonOf(rows.front().at(static_cast<int>(i)));
    // The stored path is replaced by its re-rooted form, or by null when there is none, so the
    // caller does not get the path as it stands in the row.
    if (raw["media_path"].is_string()) {
        const auto rooted = _rootedMediaPath(raw["media_path"].get<QString>());
        raw["media_path"] = rooted ? Json(*rooted) : Json(nullptr);
    }
    co_return raw;
}

// Three results are possible: ok unset without a database, ok set with no message when the lookup
// found nothing, and ok set with the message. A failed statement throws.
QCoro::Task<MessageStore::MessageRef> MessageStore::messageRef(QString conversationId, QString reference)
{
    if (!m_db)
        co_return MessageRef {};
    // The prefix has six characters, which mid(6) cuts off: "local:abc" looks up the local id abc.
    // A reference without it is taken whole as a wire id.
    const bool local = reference.startsWith(u"local:"_s);
    auto task = local ? selectRows(m_db, "SELECT * FROM messages WHERE contact_id = ? AND id = ? LIMIT 1",
                    { conversationId, reference.mid(6) })
                      : selectRows(m_db, "SELECT * FROM messages WHERE contact_id = ? AND wire_id = ? LIMIT 1",
                          { conversationId, reference });
    const DbRows rows = co_await std::move(task);
    MessageRef ref;
    ref.ok = true;
    if (!rows.empty())
        ref.m = _messageFromRow(rows.front());
    co_return ref;
}

QCoro::Task<QStringList> MessageStore::mediaPathsFor(QString conversationId)
{
    // Deleted and view-once messages are not filtered out here, unlike in loadAllMediaMessages, so
    // their paths are listed too. Rows with a ref_wire are left out.
    auto task = selectRows(m_db,
        "SELECT media_path FROM messages WHERE contact_id = ? AND media_path IS NOT NULL AND "
        "ref_wire IS NULL",
        { conversationId });
    const DbRows rows = co_await std::move(task);
    QStringList paths;
    for (const DbRow& row : rows) {
        // A path that cannot be re-rooted, or is empty afterwards, is dropped, so the list may be
        // shorter than the number of rows.
        if (const auto rooted = _rootedMediaPath(row.textAt(0)); rooted && !rooted->isEmpty())
            paths.append(*rooted);
    }
    co_return paths;
}

QCoro::Task<QList<MessageStore::StoredMessage>> MessageStore::loadAllMediaMessages()
{
    // There is no limit: the result grows with all the media in the store, and the whole list is
    // decoded at once.
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE media_path IS NOT NULL AND deleted = 0 AND view_once = 0 AND "
        "ref_wire IS NULL ORDER BY ts DESC",
        {});
    const DbRows rows = co_await std::move(task);
    co_return decodedPairs(*this, rows);
}

QCoro::Task<QList<MessageStore::StoredMessage>> MessageStore::loadAllLinkMessages()
{
    auto task = selectRows(m_db,
        "SELECT * FROM messages WHERE deleted = 0 AND view_once = 0 AND system = 0 AND "
        "(body LIKE '%http://%' OR body LIKE '%https://%' OR body LIKE '%www.%') ORDER BY ts DESC",
        {});
    const DbRows rows = co_await std::move(task);
    co_return decodedPairs(*this, rows);
}

QCoro::Task<std::vector<Json>> MessageStore::loadExpiredMessages(qint64 now)
{
    // The same condition as in purgeExpiredMessages. Callers that need the media paths must read
    // them before that purge, which deletes the rows holding them. An expiry of 0 means none, and
    // one equal to now has already expired.
    auto task = selectRows(
        m_db, "SELECT contact_id, id, media_path FROM messages WHERE expires_at > 0 AND expires_at <= ?", { now });
    const DbRows rows = co_await std::move(task);
    std::vector<Json> expired;
    for (const DbRow& row : rows) {
        // A missing, empty or unrooted path becomes null, and the message is still listed, so the
        // caller has to check before using the path.
        const auto rooted = _rootedMediaPath(row.textAt(2));
        expired.push_back(Json { { "contact_id", jsonOf(row.at(0)) }, { "id", jsonOf(row.at(1)) },
            { "media_path", rooted && !rooted->isEmpty() ? Json(*rooted) : Json(nullptr) } });
    }
    co_return expired;
}

// ---- updates of one message -------------------------------------------------

QCoro::Task<> MessageStore::updateMessageStatus(QString conversationId, QString messageId, MessageStatus status)
{
    // Writes the status as given, even a lower one; only the updates by wire id and storeReceipts
    // keep it from moving back.
    return updateOne(m_db, "UPDATE messages SET status = ? WHERE contact_id = ? AND id = ?",
        { qint64(static_cast<int>(status)) }, std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::markReadReceiptSent(QString conversationId, QString messageId)
{
    return updateOne(m_db, "UPDATE messages SET read_receipt_sent = 1 WHERE contact_id = ? AND id = ?", {},
        std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setReaction(QString conversationId, QString messageId, std::optional<QString> reaction)
{
    // No reaction binds NULL and so removes the stored one.
    return updateOne(m_db, "UPDATE messages SET reaction = ? WHERE contact_id = ? AND id = ?",
        { optionalValue(reaction) }, std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setReceiptTimes(QString conversationId, QString messageId, std::optional<qint64> delivered,
    std::optional<qint64> read, std::optional<qint64> seen)
{
    // With nothing to set, no job is queued. A time that is given replaces the stored one, but
    // none can be cleared this way, since NULL means "keep".
    if (!delivered && !read && !seen)
        co_return;
    // A time not given keeps the stored one.
    auto task = updateOne(m_db,
        "UPDATE messages SET delivered_ts = COALESCE(?, delivered_ts), read_ts = COALESCE(?, read_ts), "
        "seen_ts = COALESCE(?, seen_ts) WHERE contact_id = ? AND id = ?",
        { optionalValue(delivered), optionalValue(read), optionalValue(seen) }, std::move(conversationId),
        std::move(messageId));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::setDeliveredBy(QString conversationId, QString messageId, QSet<QString> accounts)
{
    // The stored set is replaced, not added to, so the caller passes the full set of accounts; an
    // empty one clears the column.
    return updateOne(m_db, "UPDATE messages SET delivered_by = ? WHERE contact_id = ? AND id = ?",
        { setJson(accounts) }, std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setReadBy(QString conversationId, QString messageId, QSet<QString> accounts)
{
    return updateOne(m_db, "UPDATE messages SET read_by = ? WHERE contact_id = ? AND id = ?", { setJson(accounts) },
        std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setReactionsBy(QString conversationId, QString messageId, QMap<QString, QString> reactions)
{
    // The whole map is written anew, so an account missing from it loses its stored reaction. An
    // empty map is stored as NULL.
    Json map = Json::object();
    for (auto it = reactions.cbegin(); it != reactions.cend(); ++it)
        map[it.key().toStdString()] = it.value();
    const DbValue value = reactions.isEmpty() ? DbValue() : DbValue(qstr(map.dump()));
    return updateOne(m_db, "UPDATE messages SET reactions_by = ? WHERE contact_id = ? AND id = ?", { value },
        std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setLabels(QString conversationId, QString messageId, QStringList labels)
{
    // The labels keep the caller's order. Each is written as a JSON string, the form that
    // messagesWithLabel searches for; another encoding would make that search miss them.
    Json list = Json::array();
    for (const QString& label : std::as_const(labels))
        list.push_back(label);
    const DbValue value = labels.isEmpty() ? DbValue() : DbValue(qstr(list.dump()));
    return updateOne(m_db, "UPDATE messages SET labels = ? WHERE contact_id = ? AND id = ?", { value },
        std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::setPreview(QString conversationId, QString messageId, LinkPreview preview)
{
    return updateOne(m_db, "UPDATE messages SET preview = ? WHERE contact_id = ? AND id = ?",
        { qstr(preview.toJson().dump()) }, std::move(conversationId), std::move(messageId));
}

QCoro::Task<> MessageStore::updateMediaPath(QString conversationId, QString messageId, std::optional<QString> path,
    std::optional<QString> blobId, std::optional<QString> mediaKey)
{
    // As in setReceiptTimes, an absent value keeps the stored one, so this can fill in or replace
    // the three columns but not empty them. burnMessage is what sets the path and key to NULL.
    if (!path && !blobId && !mediaKey)
        co_return;
    auto task = updateOne(m_db,
        "UPDATE messages SET media_path = COALESCE(?, media_path), blob_id = COALESCE(?, blob_id), "
        "media_key = COALESCE(?, media_key) WHERE contact_id = ? AND id = ?",
        { optionalValue(path), optionalValue(blobId), optionalValue(mediaKey) }, std::move(conversationId),
        std::move(messageId));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::updateMediaName(QString conversationId, QString messageId, QString name)
{
    return updateOne(m_db, "UPDATE messages SET media_name = ? WHERE contact_id = ? AND id = ?", { name },
        std::move(conversationId), std::move(messageId));
}

// Unlike the other updates of one message, this one does not pass a failed statement on: it
// reports it and returns normally. A missing database is reported too.
QCoro::Task<> MessageStore::setMediaGone(QString conversationId, QString messageId, bool gone)
{
    if (!m_db) {
        _reportSkip(u"setMediaGone"_s);
        co_return;
    }
    try {
        auto task = updateOne(m_db, "UPDATE messages SET media_gone = ? WHERE contact_id = ? AND id = ?",
            { qint64(gone ? 1 : 0) }, conversationId, messageId);
        // The await has to be inside the try block, because the job's exception comes out here and
        // not where the task is made.
        co_await std::move(task);
    } catch (const std::exception& error) {
        report({ { u"setMediaGone"_s, QString::fromUtf8(error.what()) } });
    }
}

namespace {

// Where a message change stands with the franks: the edit or deletion makes
// the stored frank stale (prune after) or the frank must go before the text
// changes (drop first).
enum class FrankStep { pruneAfter, dropFirst };

// One update of a message by (conversation id, local id), the key bound last,
// with its frank step.
QCoro::Task<StepOutcome> updateWithFranks(std::shared_ptr<DbConnection> db, const char* sql, DbParams values,
    QString conversationId, QString messageId, FrankStep frankStep)
{
    // An outcome without problems or failure, so the callers' report and settle do nothing and the
    // change is silently skipped.
    if (!db)
        co_return StepOutcome {};
    values.emplace_back(conversationId);
    values.emplace_back(messageId);
    auto steps = [sql, values = std::move(values), conversationId, messageId, frankStep](
                     DbConnection& connection, DbProblems& problems) {
        // Runs ahead of the update and is not undone if the update throws: the message then keeps
        // its old text but has no frank.
        if (frankStep == FrankStep::dropFirst)
            dropFrankOn(connection, conversationId, messageId);
        connection.run(sql, values);
        // The pruning compares franks with the messages as they are now, so before the update it
        // would find this one still in order. It is not reached when the update throws.
        if (frankStep == FrankStep::pruneAfter)
            pruneFranksOn(connection, problems, conversationId);
    };
    auto task = stepsOnDatabase(std::move(db), std::move(steps));
    co_return co_await std::move(task);
}

} // namespace

QCoro::Task<> MessageStore::updateMessageText(QString conversationId, QString messageId, QString text)
{
    // Also marks the message as edited, which updateMessageBody does not do.
    auto task = updateWithFranks(m_db, "UPDATE messages SET body = ?, edited = 1 WHERE contact_id = ? AND id = ?",
        { text }, conversationId, messageId, FrankStep::pruneAfter);
    const StepOutcome outcome = co_await std::move(task);
    // The problems have to be reported before settle, which may throw and would take them along.
    // The callers below keep the same order.
    report(outcome.problems);
    settle(outcome);
}

QCoro::Task<> MessageStore::updateMessageBody(QString conversationId, QString messageId, QString text)
{
    // The body changes without the edited mark. The frank goes first, so at no point does a frank
    // stand beside a text it was not made for.
    auto task = updateWithFranks(m_db, "UPDATE messages SET body = ? WHERE contact_id = ? AND id = ?", { text },
        conversationId, messageId, FrankStep::dropFirst);
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

QCoro::Task<> MessageStore::markDeleted(QString conversationId, QString messageId)
{
    // The row stays, emptied of its text and reaction, and the searches and media lists above skip
    // it by its deleted flag. deleteMessage removes the row itself.
    auto task = updateWithFranks(m_db,
        "UPDATE messages SET deleted = 1, body = '', reaction = NULL WHERE contact_id = ? "
        "AND id = ?",
        {}, conversationId, messageId, FrankStep::pruneAfter);
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

QCoro::Task<> MessageStore::burnMessage(QString conversationId, QString messageId)
{
    // The message remains as a viewed one without text, media path or key. It is not flagged as
    // deleted, so queries that filter on that flag alone still return it.
    auto task = updateWithFranks(m_db,
        "UPDATE messages SET viewed = 1, body = '', media_path = NULL, media_key = NULL "
        "WHERE contact_id = ? AND id = ?",
        {}, conversationId, messageId, FrankStep::pruneAfter);
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

// ---- updates by wire id -------------------------------------------------------

namespace {

// The statement that raises the status of own messages with this wire id.
// COALESCE keeps the first receipt time; "status < ?" keeps a status from
// ever moving back and makes a repeat a no-op.
std::pair<std::string_view, DbParams> raiseByWire(const QString& wireId, int status, qint64 now)
{
    // Bound twice in each statement: as the new status and as the bound that the stored one must
    // lie below.
    const qint64 index = status;
    // A read message was also delivered, so a missing delivery time is filled in with the same
    // moment. With delivered_ts at 500 and now at 900, read_ts becomes 900 and delivered_ts stays
    // 500; a second receipt at 950 changes nothing.
    if (status >= static_cast<int>(MessageStatus::read)) {
        return { "UPDATE messages SET status = ?, read_ts = COALESCE(read_ts, ?), delivered_ts = "
                 "COALESCE(delivered_ts, ?) WHERE mine = 1 AND wire_id = ? AND status < ?",
            { index, now, now, wireId, index } };
    }
    if (status == static_cast<int>(MessageStatus::delivered)) {
        return { "UPDATE messages SET status = ?, delivered_ts = COALESCE(delivered_ts, ?) "
                 "WHERE mine = 1 AND wire_id = ? AND status < ?",
            { index, now, wireId, index } };
    }
    // The statuses that are neither delivered nor read or above have no time column to fill.
    return { "UPDATE messages SET status = ? WHERE mine = 1 AND wire_id = ? AND status < ?", { index, wireId, index } };
}

} // namespace

QCoro::Task<> MessageStore::upgradeStatusByWire(QString wireId, int status)
{
    if (!m_db)
        co_return;
    auto [sql, values] = raiseByWire(wireId, status, Clock::instance().nowMs());
    // selectRows serves here only as the way to the database thread; the update gives no rows to
    // look at.
    auto task = selectRows(m_db, std::string(sql), std::move(values));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::storeReceipts(ReceiptWrites writes)
{
    if (!m_db || writes.empty())
        co_return;
    // The clock is read once, so all raises by wire id in this batch carry the same time. The rows
    // bring their own times.
    auto job = [writes = std::move(writes), now = Clock::instance().nowMs()](DbConnection& db) {
        // A batch is stored whole or not at all, and needs one commit instead of one for each
        // receipt.
        db.transaction([&] {
            for (const ReceiptRowWrite& row : writes.rows) {
                // An absent set leaves the column alone, while a set that is present but empty
                // clears it.
                if (row.deliveredBy) {
                    db.run("UPDATE messages SET delivered_by = ? WHERE contact_id = ? AND id = ?",
                        { setJson(*row.deliveredBy), row.conversationId, row.messageId });
                }
                if (row.status) {
                    // Here the stored time wins, the reverse of setReceiptTimes: with 500 stored
                    // and 700 given, this keeps 500 and that one writes 700. There is no "status <
                    // ?" condition, so a missing time is filled in even when the status is already
                    // as high.
                    db.run("UPDATE messages SET status = MAX(status, ?), delivered_ts = COALESCE(delivered_ts, ?), "
                           "read_ts = COALESCE(read_ts, ?) WHERE contact_id = ? AND id = ?",
                        { qint64(static_cast<int>(*row.status)), optionalValue(row.delivered), optionalValue(row.read),
                            row.conversationId, row.messageId });
                }
            }
            // These raises run after the row writes and see their result, so a status already set
            // above does not drop back.
            for (const auto& [wire, status] : writes.byWire) {
                const auto [sql, values] = raiseByWire(wire, static_cast<int>(status), now);
                db.run(sql, values);
            }
        });
    };
    auto task = onDatabase(m_db, std::move(job));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::addMessagePerms(QString wireId, qint64 bits)
{
    if (bits == 0)
        co_return;
    // The OR only adds bits: 1 stored and 4 given make 5, and giving 4 again leaves 5. There is no
    // conversation in the condition, so each row with this wire id is changed.
    auto task = selectRows(m_db, "UPDATE messages SET perms = perms | ? WHERE wire_id = ?", { bits, wireId });
    co_await std::move(task);
}

// ---- deletions ------------------------------------------------------------------

QCoro::Task<> MessageStore::deleteMessage(QString conversationId, QString messageId)
{
    if (!m_db)
        co_return;
    auto steps = [conversationId, messageId](DbConnection& db, DbProblems& problems) {
        // Has to come before the DELETE, because the wire id is read from the row that the DELETE
        // removes. If recording it fails, that lands in the problems and the message is deleted
        // all the same.
        tombstoneOn(db, conversationId, messageId, problems);
        db.run("DELETE FROM messages WHERE contact_id = ? AND id = ?", { conversationId, messageId });
        // Only after the DELETE does the frank count as one whose message is gone.
        pruneFranksOn(db, problems, conversationId);
    };
    auto task = stepsOnDatabase(m_db, std::move(steps));
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

QCoro::Task<> MessageStore::clearMessages(QString conversationId)
{
    if (!m_db)
        co_return;
    auto steps = [conversationId](DbConnection& db, DbProblems& problems) {
        // Noted before the rows go, for the same reason as in deleteMessage. The contact's own row
        // is not touched, so the conversation remains, only empty.
        noteClearedOn(db, conversationId, problems);
        db.run("DELETE FROM messages WHERE contact_id = ?", { conversationId });
        pruneFranksOn(db, problems, conversationId);
    };
    auto task = stepsOnDatabase(m_db, std::move(steps));
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

QCoro::Task<> MessageStore::purgeExpiredMessages(qint64 now)
{
    if (!m_db)
        co_return;
    auto steps = [now](DbConnection& db, DbProblems& problems) {
        // Rows that expire leave no tombstone, unlike those removed by deleteMessage. The
        // condition must stay the same as in loadExpiredMessages, or rows would vanish without
        // their media paths having been listed.
        db.run("DELETE FROM messages WHERE expires_at > 0 AND expires_at <= ?", { now });
        // No conversation is given, since the expired rows may come from several; the pruning
        // therefore covers the whole store.
        pruneFranksOn(db, problems);
    };
    auto task = stepsOnDatabase(m_db, std::move(steps));
    const StepOutcome outcome = co_await std::move(task);
    report(outcome.problems);
    settle(outcome);
}

} // namespace velkani
