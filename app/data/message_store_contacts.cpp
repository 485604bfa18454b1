// Contacts, groups and the inbox as loaded when an account's store opens.
#include "app/data/message_store.h"

#include "app/data/message_store_internal.h"
#include "app/util/heap_trim.h"
#include "app/util/json_parse.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Everything the inbox is built from, read in one database job.
struct InboxRows {
    // The rows of contacts set the inbox order, by sort_ts with the newest first. messages[i] and
    // wires[i] belong to contacts[i], so all three must stay the same length and in the same
    // order.
    DbRows contacts;
    DbRows groups;
    DbRows members;
    // Per contact row: its newest messages (window + 1 at most, newest
    // first) and, when there were more than the window, the wire ids.
    std::vector<DbRows> messages;
    std::vector<DbRows> wires;
};

struct GroupRows {
    DbRows groups;
    DbRows members;
};

// The member columns are read by position in groupsFrom (0 gid, 1 account_id, 2 is_admin), so a
// change to this column list must be made there too. The group columns are read by name.
GroupRows readGroupRows(DbConnection& db)
{
    return { db.run("SELECT * FROM groups"), db.run("SELECT gid, account_id, is_admin FROM group_members") };
}

// NULL, empty text, text that does not parse and JSON that fromJson rejects with an exception all
// give nullopt, so a bad echo costs a group that one field and not the whole load.
std::optional<EchoMeta> echoFrom(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const Json parsed = parseJson(*text);
    if (parsed.is_discarded())
        return std::nullopt;
    try {
        return EchoMeta::fromJson(parsed);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Pins keep their stored order and any duplicates. Anything but a JSON array, text that failed to
// parse included, gives an empty list.
QStringList pinsFrom(const std::optional<QString>& text)
{
    QStringList pins;
    if (!text || text->isEmpty())
        return pins;
    const Json parsed = parseJson(*text);
    if (!parsed.is_array())
        return pins;
    // An entry that is not a string is kept as its JSON text: ["a", 7] gives the pins "a" and "7".
    for (const Json& pin : parsed)
        pins.append(pin.is_string() ? qstr(pin.get<std::string>()) : qstr(pin.dump()));
    return pins;
}

// Works in two passes: the member rows are first gathered by gid, then each group row picks up its
// lists. Member rows whose gid has no group row are dropped, and a group without member rows gets
// empty lists.
QMap<QString, Group> groupsFrom(const GroupRows& rows)
{
    QHash<QString, QStringList> members;
    QHash<QString, QStringList> admins;
    for (const DbRow& row : rows.members) {
        const QString gid = row.textAt(0).value_or(QString());
        const QString account = row.textAt(1).value_or(QString());
        members[gid].append(account);
        // An admin is in both lists. The rows (g1, a, 1) and (g1, b, 0) give the members a, b and
        // the admin a. Any flag other than 1 means a plain member.
        if (row.integerAt(2) == 1)
            admins[gid].append(account);
    }
    QMap<QString, Group> groups;
    for (const DbRow& row : rows.groups) {
        const QString gid = row.text(u"gid").value_or(QString());
        groups.insert(gid,
            Group(gid, row.text(u"name").value_or(u"Group"_s), members.value(gid), admins.value(gid),
                row.integer(u"epoch").value_or(0), row.text(u"created_by").value_or(QString()),
                row.text(u"description").value_or(QString()), row.text(u"avatar_path"), row.integer(u"ended") == 1,
                pinsFrom(row.text(u"pins")), row.integer(u"flags").value_or(0), echoFrom(row.text(u"echo"))));
    }
    return groups;
}

// The wire ids of one contact's stored messages with whether each is own.
DbRows readWires(DbConnection& db, const QString& contactId)
{
    // splitWires reads these columns by position, the id first and then mine. Rows without a wire
    // id are left out here.
    return db.run("SELECT wire_id, mine FROM messages WHERE contact_id = ? AND wire_id IS NOT NULL", { contactId });
}

// Copies the ids into sets made in the calling thread's own memory (see
// keptText): the rows came from the database thread.
void splitWires(const DbRows& wires, WireIdSet& theirs, WireIdSet& mine)
{
    WireIdSet::Builder theirIds;
    WireIdSet::Builder myIds;
    // Only a mine value of exactly 1 counts as own; any other value puts the id with theirs.
    for (const DbRow& wire : wires)
        (wire.integerAt(1) == 1 ? myIds : theirIds).add(wire.textAt(0).value_or(QString()));
    theirs = theirIds.take();
    mine = myIds.take();
}

} // namespace

// Takes the bare gid, without the "g:" that the contact id of a group chat carries. Runs inside a
// job on the connection it is given, and both deleteContact and deleteGroup go through it.
void deleteGroupOn(DbConnection& db, const QString& groupId)
{
    db.run("DELETE FROM groups WHERE gid = ?", { groupId });
    db.run("DELETE FROM group_members WHERE gid = ?", { groupId });
}

// Reads all rows in one database job, then builds the conversations from them after the await.
// Without an open store the list is empty. When withPastWires is false, no wire ids are read and
// both past sets are built from no rows.
QCoro::Task<QList<Conversation>> MessageStore::loadConversations(bool byReceived, int window, bool withPastWires)
{
    if (!m_db)
        co_return QList<Conversation> {};
    // A column name cannot be bound as a parameter, so orderColumn's text is joined into the SQL.
    // The id breaks ties between equal times, so the cut at the window falls on the same row at
    // each load.
    const std::string newest = std::string("SELECT * FROM messages WHERE contact_id = ? ORDER BY ")
        + orderColumn(byReceived) + " DESC, id DESC LIMIT ?";
    auto job = [newest, window, withPastWires](DbConnection& db) {
        // Each chat's newest rows lie on pages of their own, read once.
        const ScanPageCache scan(db);
        InboxRows rows;
        rows.contacts = db.run("SELECT * FROM contacts ORDER BY sort_ts DESC");
        GroupRows groups = readGroupRows(db);
        rows.groups = std::move(groups.groups);
        rows.members = std::move(groups.members);
        for (const DbRow& contact : rows.contacts) {
            const QString id = contact.text(u"id").value_or(QString());
            // One row more than the window shows whether older history exists without counting it.
            // With a window of 50 the query asks for 51: 51 rows back mean there is more, 50 or
            // fewer mean the chat is complete. Widening to qint64 before adding 1 keeps the
            // largest int from overflowing.
            DbRows messages = db.run(newest, { id, qint64(window) + 1 });
            // Only a conversation with older history needs the wire ids of
            // rows that are not loaded; nothing else beyond the window is read.
            DbRows wires = withPastWires && qsizetype(messages.size()) > window ? readWires(db, id) : DbRows {};
            // Pushed for each contact, even when empty, because the code after the await finds
            // both by the contact's index.
            rows.messages.push_back(std::move(messages));
            rows.wires.push_back(std::move(wires));
        }
        return Handoff(std::move(rows));
    };
    auto task = onDatabase(m_db, std::move(job));
    InboxRows rows = (co_await std::move(task)).take();
    const QMap<QString, Group> groups = groupsFrom({ std::move(rows.groups), std::move(rows.members) });
    QList<Conversation> inbox;
    for (size_t i = 0; i < rows.contacts.size(); ++i) {
        const DbRow& row = rows.contacts[i];
        DbRows& messageRows = rows.messages[i];
        const bool complete = qsizetype(messageRows.size()) <= window;
        // Must come before the reversal: the rows are still newest first, so cutting the tail
        // drops the extra, oldest one. After reversing, the same cut would drop the newest
        // message.
        if (!complete)
            messageRows.erase(messageRows.begin() + window, messageRows.end());
        // The query returns the newest first, while the conversation gets its messages oldest
        // first.
        std::reverse(messageRows.begin(), messageRows.end());
        QList<Message> messages;
        messages.reserve(qsizetype(messageRows.size()));
        for (const DbRow& messageRow : messageRows)
            messages.append(_messageFromRow(messageRow));
        WireIdSet pastWires;
        WireIdSet pastMineWires;
        // The ids cover all stored rows of the chat that have one, those inside the loaded window
        // included, since readWires does not filter by age.
        splitWires(rows.wires[i], pastWires, pastMineWires);
        const QString id = row.text(u"id").value_or(QString());
        std::optional<QString> accountId = row.text(u"account_id");
        Contact contact(id, row.text(u"nickname").value_or(QString()), row.text(u"handle").value_or(QString()),
            row.integer(u"online") == 1, std::move(accountId));
        std::optional<Group> group;
        // The contact id "g:abc" stands for the group with gid "abc". If no such group row is
        // stored, the conversation is still listed, only without a group.
        if (id.startsWith(u"g:"_s)) {
            const auto it = groups.constFind(id.mid(2));
            if (it != groups.constEnd())
                group = *it;
        }
        // A new contact row written without a sort time holds 0 (see upsertContactId), so 0 and
        // below are read back as no sort time.
        const qint64 sortTs = row.integer(u"sort_ts").value_or(0);
        inbox.append(
            Conversation(std::move(contact), std::move(messages), static_cast<int>(row.integer(u"unread").value_or(0)),
                complete, std::move(group), sortTs >= 1 ? std::optional<qint64>(sortTs) : std::nullopt,
                std::move(pastWires), std::move(pastMineWires)));
    }
    // The rows, several MiB for a large store, go back to the system before
    // the chat list's first frame (handed off, so the finished job keeps no
    // copy).
    rows = InboxRows {};
    // Has to follow the clearing above, since memory the rows still hold cannot be given back.
    trimHeap();
    co_return inbox;
}

// Returns one entry per requested id, in the order of contactIds, with repeated ids each getting
// their own. An id without stored wire ids still has its entry, built from no rows.
QCoro::Task<std::vector<MessageStore::PastWires>> MessageStore::loadPastWires(QStringList contactIds)
{
    if (!m_db)
        co_return std::vector<PastWires> {};
    // Captured by copy and not moved, because contactIds is needed again after the await to label
    // the results.
    auto job = [contactIds](DbConnection& db) {
        const ScanPageCache scan(db);
        std::vector<DbRows> rows;
        rows.reserve(size_t(contactIds.size()));
        for (const QString& id : contactIds)
            rows.push_back(readWires(db, id));
        return Handoff(std::move(rows));
    };
    auto task = onDatabase(m_db, std::move(job));
    std::vector<DbRows> rows = (co_await std::move(task)).take();
    std::vector<PastWires> wires(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        wires[i].contactId = contactIds[qsizetype(i)];
        splitWires(rows[i], wires[i].theirs, wires[i].mine);
    }
    // A row per stored message: much to hand back to the system at once.
    rows = {};
    trimHeap();
    co_return wires;
}

// Reads both tables in a single job and assembles the groups after it, through the same groupsFrom
// as the inbox load, so both give equal groups for equal rows.
QCoro::Task<QMap<QString, Group>> MessageStore::loadGroups()
{
    if (!m_db)
        co_return QMap<QString, Group> {};
    auto job = [](DbConnection& db) { return readGroupRows(db); };
    auto task = onDatabase(m_db, std::move(job));
    const GroupRows rows = co_await std::move(task);
    co_return groupsFrom(rows);
}

// Returns the id of the row that now holds the contact: its own, or that of another row already
// stored for the same account. Gives nullopt when there is no store or the write failed, and
// reports either case.
QCoro::Task<std::optional<QString>> MessageStore::upsertContactId(
    Contact contact, std::optional<qint64> sortTs, std::optional<int> unread)
{
    if (!m_db) {
        _reportSkip(u"upsertContact"_s);
        co_return std::nullopt;
    }
    // A value not given is bound as NULL, which the COALESCE calls in the statements below rely
    // on.
    const DbValue sortValue = sortTs ? DbValue(*sortTs) : DbValue();
    const DbValue unreadValue = unread ? DbValue(qint64(*unread)) : DbValue();
    // A chat the decoy shows keeps its row in store B too, or the decoy's
    // list, read from the rows, would never show it.
    const bool mirrored = m_mirror && !m_decoyActive && m_decoyVisible.contains(contact.id());
    // The job catches its own exceptions and returns a pair: an id with empty text on success, or
    // no id with the error's text. The mirror pointer is null when no copy is wanted.
    auto job = [contact, sortValue, unreadValue, mirror = mirrored ? m_mirror : nullptr](
                   DbConnection& db) -> std::pair<std::optional<QString>, QString> {
        // A sort time or unread count not given keeps the stored one, so
        // an update never moves a chat in the inbox or loses its count.
        const auto write = [&](DbConnection& target) {
            // Numbered parameters let ?6 and ?7 serve both branches. The update must test them and
            // not excluded.unread or excluded.sort_ts, which have already been turned from NULL
            // into 0. With unread 3 and sort_ts 900 stored, an update giving neither keeps 3 and
            // 900, while a new row gets 0 and 0.
            target.run("INSERT INTO contacts (id, nickname, handle, online, account_id, unread, sort_ts) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, COALESCE(?6, 0), COALESCE(?7, 0)) "
                       "ON CONFLICT(id) DO UPDATE SET nickname = excluded.nickname, handle = excluded.handle, "
                       "online = excluded.online, account_id = excluded.account_id, "
                       "unread = COALESCE(?6, unread), sort_ts = COALESCE(?7, sort_ts)",
                { contact.id(), contact.nickname(), contact.handle(), qint64(contact.online() ? 1 : 0),
                    contact.accountId() ? DbValue(*contact.accountId()) : DbValue(), unreadValue, sortValue });
        };
        try {
            const QString account = contact.accountId().value_or(QString());
            // Contacts without an account skip the lookup, so they are never matched with one
            // another over an empty account id.
            if (!account.isEmpty()) {
                const DbRows owner = db.run("SELECT id FROM contacts WHERE account_id = ? LIMIT 1", { account });
                const QString ownerId = owner.empty() ? QString() : owner.front().textAt(0).value_or(QString());
                // If the owner is this very contact, the normal write below applies. Otherwise,
                // with account a7 stored on row c1, saving contact c2 with a7 updates c1, returns
                // c1 and creates no row c2.
                if (!owner.empty() && ownerId != contact.id()) {
                    // One row per account: the stored row keeps its name and
                    // unread count, and the caller adopts its id.
                    db.run("UPDATE contacts SET handle = ?, online = ?, sort_ts = COALESCE(?, sort_ts) WHERE id = ?",
                        { contact.handle(), qint64(contact.online() ? 1 : 0), sortValue, ownerId });
                    return { ownerId, {} };
                }
            }
            write(db);
        } catch (const std::exception& error) {
            return { std::nullopt, QString::fromUtf8(error.what()) };
        }
        // Reached only once the main write has succeeded. The separate try keeps an error here
        // from changing the result, which speaks for the main store alone.
        if (mirror) {
            try {
                write(*mirror);
            } catch (const std::exception&) {
                // Store B is a decoy: a copy it misses is no loss to the user.
            }
        }
        return { contact.id(), {} };
    };
    auto task = onDatabase(m_db, std::move(job));
    auto [id, failure] = co_await std::move(task);
    if (!id)
        report({ { u"upsertContact"_s, failure } });
    co_return id;
}

// True also when the contact was folded into another row with the same account. A caller that has
// to know which row was used needs upsertContactId.
QCoro::Task<bool> MessageStore::upsertContact(Contact contact, std::optional<qint64> sortTs, std::optional<int> unread)
{
    auto task = upsertContactId(std::move(contact), sortTs, unread);
    const std::optional<QString> id = co_await std::move(task);
    co_return id.has_value();
}

namespace {

// Only the pointer to the SQL is kept until the job runs, so sql must outlive the task; string
// literals do. Without a store it finishes without doing or reporting anything.
QCoro::Task<> runStatement(std::shared_ptr<DbConnection> db, const char* sql, DbParams values)
{
    if (!db)
        co_return;
    auto job = [sql, values = std::move(values)](DbConnection& connection) { connection.run(sql, values); };
    auto task = onDatabase(std::move(db), std::move(job));
    co_await std::move(task);
}

} // namespace

// Not a coroutine itself: it hands on runStatement's task, which owns copies of the values. They
// must stand in the order of the placeholders, so the nickname comes first. An unknown id matches
// no row and changes nothing.
QCoro::Task<> MessageStore::renameContact(QString conversationId, QString nickname)
{
    return runStatement(m_db, "UPDATE contacts SET nickname = ? WHERE id = ?", { nickname, conversationId });
}

// Stores the count as given and adds nothing to the old one.
QCoro::Task<> MessageStore::setUnread(QString conversationId, int count)
{
    return runStatement(m_db, "UPDATE contacts SET unread = ? WHERE id = ?", { qint64(count), conversationId });
}

// No store, no such contact, a NULL account and an empty one all come back as nullopt, so a value
// returned is never empty.
QCoro::Task<std::optional<QString>> MessageStore::accountIdOfContact(QString conversationId)
{
    if (!m_db)
        co_return std::nullopt;
    auto job = [conversationId](DbConnection& db) -> std::optional<QString> {
        const DbRows rows = db.run("SELECT account_id FROM contacts WHERE id = ? LIMIT 1", { conversationId });
        if (rows.empty())
            return std::nullopt;
        // Gives null when the column holds anything but text, NULL included.
        const auto* text = std::get_if<QString>(&rows.front().at(0));
        return text && !text->isEmpty() ? std::optional<QString>(*text) : std::nullopt;
    };
    auto task = onDatabase(m_db, std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<> MessageStore::deleteContact(QString conversationId)
{
    if (!m_db)
        co_return;
    auto steps = [conversationId](DbConnection& db, DbProblems& problems) {
        // Runs while the chat's messages and contact row still exist, whereas pruneFranksOn below
        // runs once they are gone. Keep that in mind before reordering the steps.
        noteClearedOn(db, conversationId, problems);
        db.run("DELETE FROM messages WHERE contact_id = ?", { conversationId });
        db.run("DELETE FROM contacts WHERE id = ?", { conversationId });
        pruneFranksOn(db, problems, conversationId);
        // For a group chat the group and its member list go too: "g:abc" removes the group "abc".
        if (conversationId.startsWith(u"g:"_s))
            deleteGroupOn(db, conversationId.mid(2));
    };
    auto task = stepsOnDatabase(m_db, std::move(steps));
    const StepOutcome outcome = co_await std::move(task);
    // Reported before the rethrow, which would otherwise leave the function with the collected
    // problems lost.
    report(outcome.problems);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

// Removes only the group row and its members. The chat's contact row and messages stay;
// deleteContact is the call that removes them all.
QCoro::Task<> MessageStore::deleteGroup(QString groupId)
{
    if (!m_db)
        co_return;
    auto job = [groupId](DbConnection& db) { deleteGroupOn(db, groupId); };
    auto task = onDatabase(m_db, std::move(job));
    co_await std::move(task);
}

// Replaces the stored group as a whole, member list included, so the caller must pass the complete
// group and not just what changed.
QCoro::Task<> MessageStore::upsertGroup(Group group)
{
    if (!m_db)
        co_return;
    Json pins = Json::array();
    for (const QString& pin : group.pins())
        pins.push_back(pin);
    // The values must follow the column order of the INSERT below. No pins are stored as NULL,
    // which pinsFrom reads back as an empty list.
    const DbParams row = { group.id(), group.name(), group.epoch(), group.createdBy(), group.description(),
        group.avatarPath() ? DbValue(*group.avatarPath()) : DbValue(), qint64(group.ended() ? 1 : 0),
        group.pins().isEmpty() ? DbValue() : DbValue(qstr(pins.dump())), group.flags(),
        group.echo() ? DbValue(qstr(group.echo()->toJson().dump())) : DbValue() };
    std::vector<DbParams> members;
    // The admin role is stored only as a flag on a member's row, so an admin missing from
    // members() would not be saved.
    for (const QString& member : group.members())
        members.push_back({ group.id(), member, qint64(group.isAdmin(member) ? 1 : 0) });
    auto job = [row, members = std::move(members), gid = group.id()](DbConnection& db) {
        // One transaction covers both tables, so a failure between the delete and the last insert
        // does not leave a group with half its members.
        db.transaction([&] {
            // REPLACE swaps the whole row on a conflict. A column added to the table but not to
            // this list would fall back to its default at each save.
            db.run("INSERT OR REPLACE INTO groups (gid, name, epoch, created_by, description, avatar_path, ended, "
                   "pins, flags, echo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                row);
            // Inserting alone would never remove anyone: if a, b and c are stored and the group
            // now has a and b, this is what drops c.
            db.run("DELETE FROM group_members WHERE gid = ?", { gid });
            for (const DbParams& member : members)
                db.run("INSERT OR REPLACE INTO group_members (gid, account_id, is_admin) VALUES (?, ?, ?)", member);
        });
    };
    auto task = onDatabase(m_db, std::move(job));
    co_await std::move(task);
}

// Returns the count from _foldContactRows, where 0 is still a success. -1 means that there was no
// store or that the merge threw, and both are reported.
QCoro::Task<qint64> MessageStore::mergeContactRows(QString from, QString into)
{
    if (!m_db) {
        _reportSkip(u"mergeContactRows"_s);
        co_return -1;
    }
    auto job = [from, into](DbConnection& db) -> std::pair<qint64, QString> {
        try {
            return { _foldContactRows(db, from, into), {} };
        } catch (const std::exception& error) {
            // The error travels back as text beside the -1, so that it can be reported after the
            // await and the caller sees no exception from the merge.
            return { -1, QString::fromUtf8(error.what()) };
        }
    };
    auto task = onDatabase(m_db, std::move(job));
    const auto [moved, failure] = co_await std::move(task);
    if (moved < 0)
        report({ { u"mergeContactRows"_s, failure } });
    co_return moved;
}

} // namespace velkani
