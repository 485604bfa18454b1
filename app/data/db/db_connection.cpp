/*
 * Runs SQL on one SQLite handle and hands back rows of plain values. run looks up the statement by
 * its text and prepares it only when it is not yet kept, runOnce prepares one and finalises it
 * afterwards, and both go through step, which binds the parameters, reads to the end and resets
 * the statement. Column values are copied out, so rows stay usable after the statement has moved
 * on. Errors on these paths end in fail, which throws DatabaseError with the handle's message.
 */
#include "app/data/db/db_connection.h"

#include "app/data/db/db_errors.h"

#include <sqlite3.h>

namespace velkani {

namespace {

// Finalises a statement that is not kept.
struct StatementGuard {
    sqlite3_stmt* statement = nullptr;
    // Finalising null does nothing, so a failed prepare needs no case of its own.
    ~StatementGuard() { sqlite3_finalize(statement); }
};

// Text and blob pointers from SQLite last only until the next step or reset, so both are copied
// here.
DbValue columnValue(sqlite3_stmt* statement, int index)
{
    switch (sqlite3_column_type(statement, index)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(statement, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, index);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
            sqlite3_column_bytes(statement, index));
    case SQLITE_BLOB:
        return QByteArray(
            static_cast<const char*>(sqlite3_column_blob(statement, index)), sqlite3_column_bytes(statement, index));
    default:
        return std::monostate {};
    }
}

int bindValue(sqlite3_stmt* statement, int index, const DbValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return sqlite3_bind_int64(statement, index, *number);
    if (const auto* real = std::get_if<double>(&value))
        return sqlite3_bind_double(statement, index, *real);
    if (const auto* text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this function
        // returns, before the statement is stepped.
        return sqlite3_bind_text64(statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
            SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (const auto* blob = std::get_if<QByteArray>(&value))
        return sqlite3_bind_blob64(
            statement, index, blob->constData(), static_cast<sqlite3_uint64>(blob->size()), SQLITE_TRANSIENT);
    return sqlite3_bind_null(statement, index);
}

} // namespace

// The first column wins when two share a name, and the comparison is case-sensitive.
const DbValue* DbRow::find(QStringView name) const
{
    for (size_t i = 0; i < m_names->size() && i < m_values.size(); ++i) {
        if ((*m_names)[i] == name)
            return &m_values[i];
    }
    return nullptr;
}

std::optional<qint64> dbInteger(const DbValue& value)
{
    if (const auto* number = std::get_if<qint64>(&value))
        return *number;
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (const auto* real = std::get_if<double>(&value))
        return static_cast<qint64>(*real);
    return std::nullopt;
}

std::optional<QString> dbText(const DbValue& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    // QString::number keeps six significant digits by default, so 1234567.0 becomes 1.23457e+06.
    if (const auto* real = std::get_if<double>(&value))
        return QString::number(*real);
    return std::nullopt;
}

std::optional<qint64> DbRow::integerAt(int index) const
{
    return index >= 0 && index < size() ? dbInteger(at(index)) : std::nullopt;
}

std::optional<qint64> DbRow::integer(QStringView name) const
{
    const DbValue* value = find(name);
    return value ? dbInteger(*value) : std::nullopt;
}

std::optional<QString> DbRow::textAt(int index) const
{
    return index >= 0 && index < size() ? dbText(at(index)) : std::nullopt;
}

std::optional<QString> DbRow::text(QStringView name) const
{
    const DbValue* value = find(name);
    return value ? dbText(*value) : std::nullopt;
}

DbConnection::DbConnection(const QString& path) : m_path(path)
{
    const int rc
        = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually supplies a handle even when opening fails, and the destructor does not run
    // for a constructor that throws. The handle is closed here, after its message has been copied,
    // since the text belongs to it.
    if (rc != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw DatabaseError(rc, message);
    }
}

DbConnection::~DbConnection()
{
    // Kept statements go first: sqlite3_close_v2 puts off the real close while any are left.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

DbRows DbConnection::run(std::string_view sql, const DbParams& params)
{
    const std::string key(sql);
    auto it = m_statements.find(key);
    if (it == m_statements.end()) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(
            m_db, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        // A failed prepare throws before the map is touched, so only usable statements are kept.
        if (rc != SQLITE_OK)
            fail(rc);
        it = m_statements.emplace(key, statement).first;
    }
    return step(it->second, params);
}

DbRows DbConnection::runOnce(std::string_view sql)
{
    StatementGuard guard;
    const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &guard.statement, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
    return step(guard.statement, {});
}

qint64 DbConnection::changes() const
{
    return sqlite3_changes64(m_db);
}

DbRows DbConnection::step(sqlite3_stmt* statement, const DbParams& params)
{
    // A kept statement is left reset and unbound whatever happens, so it never
    // holds a read open or a value alive between calls.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset()
        {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } reset { statement };

    for (size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers parameters from 1. Any beyond the end of params read as NULL, as the
        // bindings were cleared after the last run.
        if (const int rc = bindValue(statement, static_cast<int>(i) + 1, params[i]); rc != SQLITE_OK)
            fail(rc);
    }
    DbRows rows;
    std::shared_ptr<std::vector<QString>> names;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            fail(rc);
        const int count = sqlite3_column_count(statement);
        // Names are read once, at the first row, and shared by all rows of the result.
        if (!names) {
            names = std::make_shared<std::vector<QString>>();
            for (int i = 0; i < count; ++i)
                names->push_back(QString::fromUtf8(sqlite3_column_name(statement, i)));
        }
        std::vector<DbValue> values;
        values.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            values.push_back(columnValue(statement, i));
        rows.emplace_back(names, std::move(values));
    }
}

void DbConnection::fail(int code) const
{
    throw DatabaseError(code, sqlite3_errmsg(m_db));
}

void DbConnection::rollbackQuietly() noexcept
{
    // SQLite ends the transaction itself on some errors, and a ROLLBACK outside one would fail.
    // The result is ignored so that the caller can rethrow the first error.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace velkani
