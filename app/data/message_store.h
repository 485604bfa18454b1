#pragma once

// The message database of one account slot: one SQLite file encrypted in the
// SQLCipher 4 format at schema version 31, and the decoy database "store B"
// with the mirror that copies messages into it.
//
// A MessageStore lives on the main thread; its statements run on the
// database thread and every operation is awaited. Storage operations answer
// a neutral value (false, none, -1, empty) instead of throwing and report
// problems through `onProblem`; the exceptions are named where they apply.
//
// The operations are split by family over several .cpp files: opening and
// closing (message_store.cpp), the journal of taken relay items
// (message_store_inbound.cpp), the schema with its upgrades and healing
// (message_store_schema.cpp), store B (message_store_store_b.cpp) and health
// (message_store_health.cpp), sessions, franks, call log and stories
// (message_store_sessions.cpp), sync marks, backup restore and legacy
// migrations (message_store_sync.cpp), demo data (message_store_official.cpp).

#include "app/data/db/db_connection.h"
#include "app/models/contact.h"
#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/models/message.h"
#include "app/util/json.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velkani {

struct ReceiptWrites;
struct StoreOpening;

// A problem met on the database thread, handed to `onProblem` on the main
// thread once the job is done.
struct DbProblem {
    QString operation;
    QString detail;
};
using DbProblems = std::vector<DbProblem>;

// A relay item taken in: kept in the same write as what it became (a text's
// row), or with its payload until that payload is applied, so a delivery
// after a crash is recognised before it is decrypted again.
struct InboundTake {
    QString relayId;
    QString sender;
    // The wire id its delivered receipt names.
    std::optional<QString> wire;
    // The decrypted payload while it is still to be applied.
    std::optional<QByteArray> pending;
};

class MessageStore {
public:
    static constexpr int kSchemaVersion = 31;

    using ProblemReporter = std::function<void(const QString& operation, const QString& detail)>;
    using MediaResolver = std::function<QString(const QString& storedPath)>;

    MessageStore();
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // ---- opening and closing -------------------------------------------

    // Opens the current account slot's database with `key` (a database key
    // from the identity, or x'<64 hex digits>' for a raw key), then heals
    // its schema. Nothing happens when a database is open. A file with a
    // newer schema stays closed with futureVersion() and openError() set. An
    // unreadable file (wrong key, damage, failed upgrade) is set aside under
    // "<name>.aside.<ms>" with its companions and a fresh database created,
    // with reset() set; when it cannot be set aside it stays in place, the
    // store stays closed and the failure is reported. Throws only
    // StoreCipherUnavailable, AppSupportUnavailable and failures of opening
    // the fresh database.
    QCoro::Task<> open(QString key);
    // Closes the current database and opens the file at `path` without
    // healing, setting aside or retrying. A newer schema is refused as by
    // open(); other failures are thrown.
    QCoro::Task<> openAt(QString path, QString key);
    // Closes the database, if one is open.
    QCoro::Task<> close();
    // Empties every table (identity wipe); without a database nothing
    // happens. Failures are reported and the remaining tables still emptied.
    QCoro::Task<> clearAll();

    // The database file of account slot `slot`: "velkani_messages.db" for the
    // empty slot id, else "velkani_messages-<slot>.db".
    static QString databaseFileName(const QString& slot);

    // ---- store B ----------------------------------------------------------

    // Store B of account slot `slot`, named like its database:
    // "velkani_messages_b.db" for the empty slot id, else
    // "velkani_messages_b-<slot>.db".
    static QString storeBFileName(const QString& slot);
    // The current slot's store B in the application-support folder, made
    // when missing (a failure to make it is ignored).
    static QString storeBPath();
    // Creates store B with every table when it does not exist yet. True when
    // it created it; false for a key shorter than 32 characters, an existing
    // file, or any failure.
    static QCoro::Task<bool> ensureStoreB(QString key);
    // Opens store B as the mirror, unless decoy mode is on, the mirror is open
    // or store B does not exist. A failure leaves the mirror closed.
    QCoro::Task<> enableMirror(QString key);
    QCoro::Task<> disableMirror();

    // ---- health -----------------------------------------------------------

    // The first answer of "PRAGMA quick_check(1)" ("ok" for a sound file);
    // "unavailable" without a database, without an answer or on failure.
    QCoro::Task<QString> quickCheck();
    // The sizes of the file and its log, the free pages, page size, journal
    // mode and, with `checkpoint`, the outcome of a truncating checkpoint:
    // {"db", "wal", "shm", "freelist", "pageSize", "journal", "checkpointed",
    // "walAfter"}. An empty map without a database or path.
    QCoro::Task<Json> walHealth(bool checkpoint = false);
    // Compacts the database and checkpoints its log, so the file on disk
    // shrinks; false without a database or when the compaction fails.
    QCoro::Task<bool> vacuum();
    // Bytes of the database file and its "-wal", "-shm" and "-journal"
    // companions; 0 when no path is known. Works without an open database.
    QCoro::Task<qint64> databaseBytes();

    // ---- Message rows, queries and updates; contacts and groups -----------
    // Without a database reads answer an empty list, set or none and writes
    // do nothing; database errors reach the caller unless a comment says
    // otherwise. None of these writes reaches store B but insertMessage.

    // Bounds of the paged reads.
    static constexpr int kOlderPageSize = 80;
    static constexpr int kCatchUpLimit = 400;
    static constexpr int kSearchLimit = 200;
    static constexpr int kSearchAllLimit = 400;
    static constexpr int kLabelSearchLimit = 400;
    static constexpr int kInboxWindow = 80;

    // The values of a whole message row for conversation `conversationId`,
    // in the order of messageRowColumns() (message_row.h). Empty lists and
    // maps and a missing preview are NULL; sets are written sorted.
    static DbParams _messageRow(const QString& conversationId, const Message& message);
    // A Message from the scalar columns of a row; throws MessageRowError
    // when a required column is NULL or of the wrong type. Main thread.
    Message _messageFromRowBase(const DbRow& row) const;
    // _messageFromRowBase plus the JSON columns; a malformed JSON column
    // leaves its field empty and the rest of the row decodes.
    Message _messageFromRow(const DbRow& row) const;
    // The values of a contacts row: id, nickname, handle, online, account
    // id, unread, sort time (contactInsertSql()).
    static DbParams _contactRow(const Contact& contact, qint64 unread, qint64 sortTs);
    // An INTEGER as milliseconds; none for anything else.
    static std::optional<qint64> _msOrNull(const DbValue& value);
    // A stored media path as it may be used now: none and "" stay as they
    // are; the media resolver's answer, else the path itself, when it lies
    // inside the file store's data root; none for a path with a "." or ".."
    // segment, one outside the data root, or while the data root is unknown.
    // Main thread.
    std::optional<QString> _rootedMediaPath(const std::optional<QString>& path) const;

    // Writes a whole message (replacing the same conversation and id) and
    // raises the conversation's sort time to the message's time; copies it
    // into store B when `toDecoy`, the mirror is open, decoy mode is off and
    // the conversation is decoy-visible. False without a database (reported
    // once) or on failure (reported as "insertMessage"); never throws. With
    // `take`, the relay item it came from is kept in the same transaction.
    QCoro::Task<bool> insertMessage(
        QString conversationId, Message message, bool toDecoy = true, std::optional<InboundTake> take = std::nullopt);
    // Writes every conversation with all its messages in one transaction;
    // the sort time is the last message's time. Errors reach the caller.
    QCoro::Task<> seedAll(QList<Conversation> conversations);
    // True when there are no contacts, and without a database.
    QCoro::Task<bool> isEmpty();

    // (conversation id, message) pairs of reads across conversations.
    using StoredMessage = std::pair<QString, Message>;
    // The time column of the paged reads: "ts" by arrival, else "sent_ts".
    static const char* orderColumn(bool byReceived);

    // Up to kOlderPageSize messages strictly before the cursor (time in the
    // order column, then local id), oldest first.
    QCoro::Task<QList<Message>> loadOlderMessages(
        QString conversationId, qint64 cursorTime, QString cursorId, bool byReceived);
    // Up to kCatchUpLimit messages at or after `fromTime`, oldest first.
    QCoro::Task<QList<Message>> loadMessagesFrom(QString conversationId, qint64 fromTime, bool byReceived);
    QCoro::Task<QList<Message>> loadAllMessages(QString conversationId);
    // Photos and videos that are neither deleted nor view-once, oldest first.
    QCoro::Task<QList<Message>> loadMediaFor(QString conversationId);
    // Messages whose text or file name holds the trimmed term literally
    // (ASCII letters in either case), newest first; deleted and view-once
    // messages are never found. A blank term answers [] without a query.
    QCoro::Task<QList<Message>> searchMessages(QString conversationId, QString term);
    QCoro::Task<QList<StoredMessage>> searchAllMessages(QString term);
    // Messages of the conversation carrying exactly this label, newest first.
    QCoro::Task<QList<StoredMessage>> messagesWithLabel(QString label, QString conversationId);
    // Every label in use, in one conversation (deleted messages left out)
    // or in all of them.
    QCoro::Task<QSet<QString>> labelVocabulary(std::optional<QString> contactId = std::nullopt);
    // The raw row (column name to value, null for NULL), or none.
    QCoro::Task<std::optional<Json>> messageByWire(QString conversationId, QString wireId);
    struct MessageRef {
        std::optional<Message> m;
        // False only when no database is open.
        bool ok = false;
    };
    // "local:" and a local id, or a wire id.
    QCoro::Task<MessageRef> messageRef(QString conversationId, QString reference);
    // Media paths of the conversation's own files (Focus copies left out),
    // re-rooted; paths that may not be used are left out.
    QCoro::Task<QStringList> mediaPathsFor(QString conversationId);
    QCoro::Task<QList<StoredMessage>> loadAllMediaMessages();
    QCoro::Task<QList<StoredMessage>> loadAllLinkMessages();
    // {contact_id, id, media_path} of every message due at `now`; the media
    // path re-rooted, null when it may not be used.
    QCoro::Task<std::vector<Json>> loadExpiredMessages(qint64 now);

    // Single-column updates of one message (conversation id, local id).
    QCoro::Task<> updateMessageStatus(QString conversationId, QString messageId, MessageStatus status);
    QCoro::Task<> markReadReceiptSent(QString conversationId, QString messageId);
    QCoro::Task<> setReaction(QString conversationId, QString messageId, std::optional<QString> reaction);
    // Only the given times are written; none given, no statement.
    QCoro::Task<> setReceiptTimes(QString conversationId, QString messageId, std::optional<qint64> delivered,
        std::optional<qint64> read, std::optional<qint64> seen);
    QCoro::Task<> setDeliveredBy(QString conversationId, QString messageId, QSet<QString> accounts);
    QCoro::Task<> setReadBy(QString conversationId, QString messageId, QSet<QString> accounts);
    QCoro::Task<> setReactionsBy(QString conversationId, QString messageId, QMap<QString, QString> reactions);
    QCoro::Task<> setLabels(QString conversationId, QString messageId, QStringList labels);
    QCoro::Task<> setPreview(QString conversationId, QString messageId, LinkPreview preview);
    // Only the given values are written; none given, no statement.
    QCoro::Task<> updateMediaPath(QString conversationId, QString messageId, std::optional<QString> path,
        std::optional<QString> blobId = std::nullopt, std::optional<QString> mediaKey = std::nullopt);
    QCoro::Task<> updateMediaName(QString conversationId, QString messageId, QString name);
    // Never throws: a failure is reported as "setMediaGone", a missing
    // database once through _reportSkip.
    QCoro::Task<> setMediaGone(QString conversationId, QString messageId, bool gone);
    // New text, marked edited; the message's frank no longer matches and goes.
    QCoro::Task<> updateMessageText(QString conversationId, QString messageId, QString text);
    // New text without the edited mark, after dropping the message's frank.
    QCoro::Task<> updateMessageBody(QString conversationId, QString messageId, QString text);
    QCoro::Task<> markDeleted(QString conversationId, QString messageId);
    // Keeps the row, viewed, without text, media path or media key.
    QCoro::Task<> burnMessage(QString conversationId, QString messageId);
    // Raises the status of own messages with this wire id, never lowering
    // it, and stamps the first delivery or read time.
    QCoro::Task<> upgradeStatusByWire(QString wireId, int status);
    // A batch of receipts' writes in one transaction: the rows of loaded
    // messages, then the raises by wire id.
    QCoro::Task<> storeReceipts(ReceiptWrites writes);
    // ORs denied-permission bits into every message with this wire id.
    QCoro::Task<> addMessagePerms(QString wireId, qint64 bits);
    // Each writes its sync mark first and prunes the franks after; the steps
    // are separate statements.
    QCoro::Task<> deleteMessage(QString conversationId, QString messageId);
    QCoro::Task<> clearMessages(QString conversationId);
    QCoro::Task<> purgeExpiredMessages(qint64 now);

    // The inbox, newest sort time first, each conversation with its newest
    // `window` messages; historyComplete and the wire-id sets as loaded. The
    // sets, the one read that goes through a chat's whole history, are left
    // empty without `withPastWires`, for loadPastWires to fill later.
    QCoro::Task<QList<Conversation>> loadConversations(
        bool byReceived, int window = kInboxWindow, bool withPastWires = true);
    // The wire ids stored for each of those conversations, theirs and own.
    struct PastWires {
        QString contactId;
        WireIdSet theirs;
        WireIdSet mine;
    };
    QCoro::Task<std::vector<PastWires>> loadPastWires(QStringList contactIds);
    QCoro::Task<QMap<QString, Group>> loadGroups();
    // Writes a contact, keeping one row per account: a row of another id
    // with the same account id wins and only its handle, online flag and
    // (when given) sort time change. A sort time or unread count not given
    // keeps the stored one. The id of the row written; none on failure
    // (reported as "upsertContact") or without a database.
    QCoro::Task<std::optional<QString>> upsertContactId(
        Contact contact, std::optional<qint64> sortTs = std::nullopt, std::optional<int> unread = std::nullopt);
    QCoro::Task<bool> upsertContact(
        Contact contact, std::optional<qint64> sortTs = std::nullopt, std::optional<int> unread = std::nullopt);
    QCoro::Task<> renameContact(QString conversationId, QString nickname);
    QCoro::Task<> setUnread(QString conversationId, int count);
    // A non-empty stored account id, else none.
    QCoro::Task<std::optional<QString>> accountIdOfContact(QString conversationId);
    // Notes the conversation cleared for sync, deletes its messages and row,
    // prunes the franks and, for a group conversation, deletes the group.
    QCoro::Task<> deleteContact(QString conversationId);
    // Deletes the group's row and its member rows.
    QCoro::Task<> deleteGroup(QString groupId);
    // Writes the group row and replaces its members in one transaction.
    QCoro::Task<> upsertGroup(Group group);
    // Folds row `from` into `into` (see _foldContactRows); the number of
    // messages moved, -1 on failure ("mergeContactRows") or without a database.
    QCoro::Task<qint64> mergeContactRows(QString from, QString into);

    // ---- Sessions, franks, call log, stories ------------------------------
    // Without a database reads answer null or empty and writes do nothing.
    // Session, call-log and story operations let database errors through.

    // Franks kept per (conversation, sender): the material an abuse report
    // can need, bounded so one chatty sender cannot grow the table forever.
    static constexpr int kMaxFranksPerSender = 20000;
    // Call-log rows one read returns, newest first.
    static constexpr int kCallLogLimit = 300;
    // Wire ids per no-save statement: with the bit, 401 bound values, well
    // under SQLite's parameter limit.
    static constexpr int kNoSaveBatch = 400;

    // The ratchet state of one session key ("<account>", "<account>|<device>"
    // or either followed by "#prev").
    QCoro::Task<> saveSession(QString key, QString state);
    QCoro::Task<std::optional<QString>> loadSession(QString key);
    QCoro::Task<> deleteSession(QString key);

    // Keeps the franking material of a received message, then trims the
    // (conversation, sender) pair to its newest kMaxFranksPerSender rows.
    // Failures are reported under "keep_frank", never thrown.
    QCoro::Task<> keepFrank(QString conversationId, QString senderId, QString wireId, Json material);
    // Prunes, then the material of every frank of the pair by wire id; rows
    // whose material is not a JSON object are left out. {} on any error.
    QCoro::Task<QMap<QString, Json>> franksByWire(QString conversationId, QString senderId);
    // Drops every frank whose message is gone or no longer exactly as it was
    // received. Failures are reported under "prune_franks".
    QCoro::Task<> pruneFranks();
    // Drops the frank of one message; errors are swallowed.
    QCoro::Task<> _dropFrankOf(QString conversationId, QString messageId);

    // Inserts a call and answers its new row id; -1 without a database.
    QCoro::Task<qint64> insertCallLog(
        QString peer, bool video, bool incoming, QString reason, bool connected, qint64 ts, qint64 duration);
    // Raw rows (column name to value, null for NULL), newest first, at most
    // kCallLogLimit; CallLogEntry::fromRow reads them.
    QCoro::Task<std::vector<Json>> loadCallLog();
    QCoro::Task<> deleteCallLogEntry(qint64 id);
    QCoro::Task<> clearCallLog();

    // Inserts a story row (column name to value) unless its id is stored;
    // an existing row stays as it is. Keys that are no column are ignored.
    QCoro::Task<> insertStory(Json row);
    // Raw rows oldest first; StoryItem::fromRow reads them.
    QCoro::Task<std::vector<Json>> loadStories();
    QCoro::Task<> markStoryViewed(QString storyId);
    QCoro::Task<> setStoryViewers(QString storyId, QString viewers);
    QCoro::Task<> setStoryReactions(QString storyId, QString reactions);
    QCoro::Task<> setStoryRepliers(QString storyId, QString repliers);
    QCoro::Task<> expireStory(QString storyId, qint64 expires);
    QCoro::Task<> deleteStory(QString storyId);
    // Deletes other people's stories that expired before `now`; the user's
    // own stories stay.
    QCoro::Task<> purgeExpiredStories(qint64 now);

    // Story deletions still to be sent to a peer, until a time.
    QCoro::Task<> addPendingStoryDel(QString storyId, QString peer, qint64 until);
    QCoro::Task<> removePendingStoryDel(QString storyId, QString peer);
    QCoro::Task<std::vector<Json>> loadPendingStoryDel();
    QCoro::Task<> purgeStalePendingStoryDel(qint64 now);

    // ---- Taken relay items and failing ones -------------------------------
    // Without a database reads answer none or 0 and writes false; failures
    // are reported under the operation's name, never thrown.

    // Taken items older than this are forgotten: the relay keeps none so long.
    static constexpr qint64 kInboundTakeKeepMs = 30LL * 24 * 3600 * 1000;

    // Keeps (replaces) the item; false when it could not be written.
    QCoro::Task<bool> keepInboundTake(InboundTake take);
    QCoro::Task<std::optional<InboundTake>> inboundTake(QString relayId);
    // The items with a wire id taken at or after `fromMs` and before `toMs`,
    // without their payloads; empty on any error.
    QCoro::Task<std::vector<InboundTake>> inboundTakesBetween(qint64 fromMs, qint64 toMs);
    // The item's payload was applied: only its relay id and wire id stay.
    QCoro::Task<> settleInboundTake(QString relayId);
    // One more failed decryption of the item; its count so far (0 when it
    // could not be written).
    QCoro::Task<int> countInboundFailure(QString relayId);
    QCoro::Task<> forgetInboundFailure(QString relayId);

    // ---- Sync marks, backup restore, legacy migrations ----------------------

    // The key devices agree on for a conversation: a group's own id, else
    // "a:" and a non-empty account id; none for anything else.
    static std::optional<QString> syncKeyFor(const QString& conversationId, const std::optional<QString>& accountId);
    // Records the wire id of a message about to be deleted ("sync_tomb").
    QCoro::Task<> _tombstone(QString conversationId, QString messageId);
    // Records the sync key of a conversation about to be cleared or deleted
    // ("sync_cleared").
    QCoro::Task<> _noteCleared(QString conversationId);
    struct SyncMarks {
        QMap<QString, qint64> cleared;
        QSet<QString> tombs;
    };
    // Every mark; empty without a database or on failure ("sync_tombs_read").
    QCoro::Task<SyncMarks> syncTombstones();
    // Merges a decoded backup in one transaction: stored contacts and
    // messages are never replaced; a conversation matched by account id
    // takes the backup's messages and its sort time can only rise. Errors
    // roll the whole merge back and reach the caller.
    QCoro::Task<> restoreBackup(QList<Contact> contacts, QMap<QString, QList<Message>> messages);
    // Turns the saved-messages chat of older versions into the Focus
    // collection "f:legacy-saved" named "Saved". Failures are reported under
    // "migrateLegacySavedToFocus" and the call at the next opening resumes.
    QCoro::Task<> migrateLegacySavedToFocus();
    // Sets the "no saving" bit on the messages with these wire ids; the
    // number of rows changed. Errors reach the caller.
    QCoro::Task<qint64> migrateNoSaveWires(QStringList wireIds);
    // A message whose media file lies in a folder outside the data root.
    struct MediaFileRef {
        QString conversationId;
        QString messageId;
        MediaKind kind = MediaKind::none;
        // As stored: never re-rooted.
        QString path;
        std::optional<QString> mediaKey;
    };
    // Every message, loaded or not, whose stored media path names a file
    // directly inside `folder` ("<folder>/<name>", the name without "/" and
    // neither "." nor ".."), oldest first. Empty without a database; errors
    // reach the caller.
    QCoro::Task<QList<MediaFileRef>> mediaFilesIn(QString folder);

    // ---- Demo data ------------------------------------------------------------

    // The four sample conversations ("c1" to "c4") that the settings screen
    // can show a new user, their times counted back from now. Never stored.
    static QList<Conversation> seedConversations();

    // ---- state ------------------------------------------------------------

    bool isOpen() const { return m_db != nullptr; }
    bool isMirrorOpen() const { return m_mirror != nullptr; }
    const std::optional<QString>& path() const { return m_path; }
    bool existed() const { return m_existed; }
    bool reset() const { return m_reset; }
    const std::optional<QString>& openError() const { return m_openError; }
    // Whether a legacy database file was moved into place. The legacy folder
    // is the application-support folder itself on this platform, so nothing
    // ever moves and this stays false.
    bool migrated() const { return m_migrated; }
    const std::optional<int>& futureVersion() const { return m_futureVersion; }

    void setOnProblem(ProblemReporter reporter) { m_onProblem = std::move(reporter); }
    void setMediaResolver(MediaResolver resolver) { m_mediaResolver = std::move(resolver); }
    const MediaResolver& mediaResolver() const { return m_mediaResolver; }
    // Conversation ids whose messages the mirror copies into store B.
    QSet<QString>& decoyVisible() { return m_decoyVisible; }
    bool decoyActive() const { return m_decoyActive; }
    void setDecoyActive(bool active) { m_decoyActive = active; }

    // Reports a write dropped for want of a database: the first call of the
    // store's lifetime calls onProblem with `operation` and "db_not_open —
    // write dropped"; later calls do nothing.
    void _reportSkip(const QString& operation);

    // ---- schema (database thread) -------------------------------------------

    // Creates every table and index of schema `version` (30) in a new file.
    static void _onCreate(DbConnection& db, int version);
    // Brings a file of `oldVersion` (1 to 29) to schema 30; a failing
    // statement throws, failures inside the backfills are only reported.
    static void _onUpgrade(DbConnection& db, int oldVersion, int newVersion, DbProblems& problems);
    // Fills sent_ts from ts (with `rows`) and ensures the sent-time and album
    // indexes.
    static void _v26Backfill(DbConnection& db, bool rows, DbProblems& problems);
    // Marks receipt times of older messages as never recorded (0).
    static void _v27Backfill(DbConnection& db, DbProblems& problems);
    // Folds conversations that share one non-empty account id into the one
    // with the most messages (then the newest, then the smallest id), then
    // ensures the unique account index.
    static void _ensureContactAccountUnique(DbConnection& db, DbProblems& problems);
    // Moves every message of conversation `from` into `into` (dropping those
    // whose wire id `into` already holds) and deletes `from`; the number of
    // messages moved. Throws on failure.
    static qint64 _foldContactRows(DbConnection& db, const QString& from, const QString& into);
    // Adds columns a file lacks although its version says otherwise, and the
    // tables older files never got. Never throws.
    static void _healSchema(DbConnection& db, DbProblems& problems);

private:
    // Applies an opening's outcome, hands its problems to onProblem and
    // rethrows its failure, if any.
    void apply(StoreOpening outcome);
    // Awaits an opening on the database thread and applies it while the store lives.
    QCoro::Task<> finishOpening(QCoro::Task<StoreOpening> opening);
    void report(const DbProblems& problems);
    // Closes `db` on the database thread, after the jobs already posted.
    static QCoro::Task<> release(std::shared_ptr<DbConnection> db);

    std::shared_ptr<DbConnection> m_db;
    MediaResolver m_mediaResolver;
    std::optional<QString> m_path;
    bool m_existed = false;
    bool m_reset = false;
    std::optional<QString> m_openError;
    bool m_migrated = false;
    QSet<QString> m_decoyVisible;
    bool m_decoyActive = false;
    std::shared_ptr<DbConnection> m_mirror;
    std::optional<int> m_futureVersion;
    ProblemReporter m_onProblem;
    bool m_skipReported = false;
    // Expires with the store, for the openings still under way then.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace velkani
