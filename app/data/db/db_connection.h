#pragma once

// One SQLite connection of the message database layer. Statements are
// prepared with their values bound as parameters; SQL text is never built
// from values. A connection is used by one thread at a time (the database
// thread); every failure throws DatabaseError.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velkani {

// A column value: NULL, INTEGER, REAL, TEXT or BLOB.
using DbValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using DbParams = std::vector<DbValue>;

// An INTEGER as it is and a REAL cut to an integer; none otherwise.
std::optional<qint64> dbInteger(const DbValue& value);
// TEXT as it is and numbers in their text form; none for NULL and BLOB.
std::optional<QString> dbText(const DbValue& value);

// One result row, its columns addressed by position or by name.
class DbRow {
public:
    DbRow(std::shared_ptr<const std::vector<QString>> names, std::vector<DbValue> values)
        : m_names(std::move(names)), m_values(std::move(values))
    {
    }

    int size() const { return static_cast<int>(m_values.size()); }
    const DbValue& at(int index) const { return m_values.at(static_cast<size_t>(index)); }
    // The named column, or nullptr when the row has none of that name.
    const DbValue* find(QStringView name) const;

    // dbInteger and dbText of a column; none for a missing column.
    std::optional<qint64> integerAt(int index) const;
    std::optional<qint64> integer(QStringView name) const;
    std::optional<QString> textAt(int index) const;
    std::optional<QString> text(QStringView name) const;

private:
    std::shared_ptr<const std::vector<QString>> m_names;
    std::vector<DbValue> m_values;
};
using DbRows = std::vector<DbRow>;

class DbConnection {
public:
    // Opens, creating when missing, the database at `path` through SQLite's
    // default file system layer.
    explicit DbConnection(const QString& path);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    const QString& path() const { return m_path; }

    // Runs one statement with `params` bound in order and returns its rows.
    // The prepared statement is kept for the next call with the same text.
    DbRows run(std::string_view sql, const DbParams& params = {});
    // Runs one fixed statement without keeping it prepared: schema changes,
    // pragmas and anything run once per connection.
    DbRows runOnce(std::string_view sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;

    // Runs `fn` between BEGIN IMMEDIATE and COMMIT; rolls back and rethrows
    // when `fn` throws.
    template <typename Fn> void transaction(Fn fn)
    {
        runOnce("BEGIN IMMEDIATE");
        try {
            fn();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        runOnce("COMMIT");
    }

private:
    DbRows step(sqlite3_stmt* statement, const DbParams& params);
    [[noreturn]] void fail(int code) const;
    void rollbackQuietly() noexcept;

    sqlite3* m_db = nullptr;
    QString m_path;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

} // namespace velkani
