// Opening, closing and clearing the message database, and the set-aside of a
// file that cannot be read.
#include "app/data/message_store.h"

#include "app/data/account_slots.h"
#include "app/data/db/db_errors.h"
#include "app/data/db/db_thread.h"
#include "app/data/db/encrypted_db.h"
#include "app/data/message_store_internal.h"
#include "app/util/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace velkani {

// What an opening on the database thread found, applied on the main thread.
struct StoreOpening {
    Handoff<std::shared_ptr<DbConnection>> db;
    std::optional<QString> path;
    std::optional<bool> existed;
    bool reset = false;
    std::optional<QString> openError;
    std::optional<int> futureVersion;
    DbProblems problems;
    std::exception_ptr failure;
};

namespace {

// Moves the database file and each companion that exists to its name plus
// ".aside." and `stamp`. All or nothing: when one rename fails, those done
// are undone, so the files stay together under one set of names.
bool setAside(const QString& path, qint64 stamp)
{
    std::vector<std::pair<QString, QString>> moved;
    for (const QStringView suffix : kDbFileSuffixes) {
        const QString from = QString(path).append(suffix);
        if (!QFileInfo::exists(from))
            continue;
        const QString to = from + u".aside."_s + QString::number(stamp);
        if (!QFile::rename(from, to)) {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                QFile::rename(it->second, it->first);
            return false;
        }
        moved.emplace_back(from, to);
    }
    return true;
}

// "" for the empty slot id, else "-" and the slot: a slot's files differ
// only by it.
QString slotSuffix(const QString& slot)
{
    return slot.isEmpty() ? QString() : u"-"_s + slot;
}

QString futureText(int version)
{
    return u"db schema v%1 is newer than this build (v%2)"_s.arg(version).arg(MessageStore::kSchemaVersion);
}

// The account slot's database, opened and healed; an unreadable file is set
// aside and a fresh one made. Runs on the database thread.
void openAccountDatabase(const QString& slot, const QString& key, StoreOpening& out);

} // namespace

MessageStore::MessageStore() = default;

MessageStore::~MessageStore()
{
    if (m_db || m_mirror)
        databaseThread().post([db = std::move(m_db), mirror = std::move(m_mirror)] {});
}

QString MessageStore::databaseFileName(const QString& slot)
{
    return u"velkani_messages"_s + slotSuffix(slot) + u".db"_s;
}

QString MessageStore::storeBFileName(const QString& slot)
{
    return u"velkani_messages_b"_s + slotSuffix(slot) + u".db"_s;
}

namespace {

void openAccountDatabase(const QString& slot, const QString& key, StoreOpening& out)
{
    const QString dir = getDatabasesPath();
    QDir().mkpath(dir);
    const QString path = dir + u'/' + MessageStore::databaseFileName(slot);
    out.path = path;
    out.existed = QFileInfo::exists(path);
    try {
        auto db = openDatabase(path, storeSchemaSteps(out.problems), key);
        MessageStore::_healSchema(*db, out.problems);
        out.db = Handoff(std::move(db));
        return;
    } catch (const SchemaFromFuture& error) {
        out.futureVersion = error.version();
        out.openError = futureText(error.version());
        return;
    } catch (const StoreCipherUnavailable& error) {
        out.openError = QString::fromUtf8(error.what());
        throw;
    } catch (const std::exception& error) {
        out.openError = QString::fromUtf8(error.what());
    }
    // A wrong key, a damaged file or a failed upgrade: the file is kept under
    // another name, never deleted, and a fresh database takes its place.
    if (!setAside(path, Clock::instance().nowMs())) {
        out.problems.push_back({ u"open"_s, u"set_aside_failed — database left closed"_s });
        return;
    }
    out.reset = true;
    auto db = openDatabase(path, storeSchemaSteps(out.problems), key);
    MessageStore::_healSchema(*db, out.problems);
    out.db = Handoff(std::move(db));
}

} // namespace

QCoro::Task<> MessageStore::open(QString key)
{
    if (m_db)
        co_return;
    const QString slot = AccountSlots::current();
    // Jobs and tasks are named locals, never temporaries inside a co_await:
    // GCC 12 destroys such a temporary's captures twice.
    auto job = [slot, key] {
        StoreOpening out;
        try {
            openAccountDatabase(slot, key, out);
        } catch (...) {
            out.failure = std::current_exception();
        }
        return out;
    };
    auto task = databaseThread().run(std::move(job));
    auto finishing = finishOpening(std::move(task));
    co_await std::move(finishing);
}

QCoro::Task<> MessageStore::openAt(QString path, QString key)
{
    co_await close();
    auto job = [path, key] {
        StoreOpening out;
        out.path = path;
        out.existed = QFileInfo::exists(path);
        try {
            out.db = Handoff(openDatabase(path, storeSchemaSteps(out.problems), key));
        } catch (const SchemaFromFuture& error) {
            out.futureVersion = error.version();
            out.openError = futureText(error.version());
        } catch (...) {
            out.failure = std::current_exception();
        }
        return out;
    };
    auto task = databaseThread().run(std::move(job));
    auto finishing = finishOpening(std::move(task));
    co_await std::move(finishing);
}

QCoro::Task<> MessageStore::finishOpening(QCoro::Task<StoreOpening> opening)
{
    const std::weak_ptr<const bool> life = m_life;
    StoreOpening outcome = co_await std::move(opening);
    if (life.expired()) {
        // The store was dropped while its database opened: close what opened.
        auto closing = release(outcome.db.take());
        co_await std::move(closing);
        co_return;
    }
    apply(std::move(outcome));
}

void MessageStore::apply(StoreOpening outcome)
{
    m_db = outcome.db.take();
    if (outcome.path)
        m_path = outcome.path;
    if (outcome.existed)
        m_existed = *outcome.existed;
    if (outcome.reset)
        m_reset = true;
    if (outcome.openError)
        m_openError = outcome.openError;
    if (outcome.futureVersion)
        m_futureVersion = outcome.futureVersion;
    report(outcome.problems);
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
}

QCoro::Task<> MessageStore::release(std::shared_ptr<DbConnection> db)
{
    if (!db)
        co_return;
    auto job = [db = std::move(db)]() mutable { db.reset(); };
    auto task = databaseThread().run(std::move(job));
    co_await std::move(task);
}

QCoro::Task<> MessageStore::close()
{
    co_await release(std::move(m_db));
}

QCoro::Task<> MessageStore::clearAll()
{
    if (!m_db)
        co_return;
    auto job = [db = m_db] {
        // Tables the heal step makes may be missing from a file that was
        // opened without healing; emptying them may fail harmlessly.
        struct Table {
            const char* sql;
            bool mayBeMissing;
        };
        static constexpr Table kTables[] = {
            { "DELETE FROM messages", false },
            { "DELETE FROM franks", true },
            { "DELETE FROM contacts", false },
            { "DELETE FROM sessions", false },
            { "DELETE FROM groups", false },
            { "DELETE FROM group_members", false },
            { "DELETE FROM call_log", false },
            { "DELETE FROM stories", false },
            { "DELETE FROM story_pending_del", false },
            { "DELETE FROM sync_tombs", true },
            { "DELETE FROM sync_cleared", true },
            { "DELETE FROM inbound_taken", true },
            { "DELETE FROM inbound_failures", true },
        };
        DbProblems problems;
        for (const Table& table : kTables) {
            try {
                db->runOnce(table.sql);
            } catch (const std::exception& error) {
                if (!table.mayBeMissing)
                    problems.push_back({ u"clearAll"_s, QString::fromUtf8(error.what()) });
            }
        }
        return problems;
    };
    auto task = databaseThread().run(std::move(job));
    const DbProblems problems = co_await std::move(task);
    report(problems);
}

void MessageStore::_reportSkip(const QString& operation)
{
    if (m_skipReported)
        return;
    m_skipReported = true;
    report({ { operation, u"db_not_open — write dropped"_s } });
}

void MessageStore::report(const DbProblems& problems)
{
    if (!m_onProblem)
        return;
    for (const DbProblem& problem : problems) {
        try {
            m_onProblem(problem.operation, problem.detail);
        } catch (...) {
            // A failing reporter must not turn a storage operation into a throw.
        }
    }
}

} // namespace velkani
