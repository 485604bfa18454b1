// The journal of taken relay items and the counts of failing ones: what lets
// a delivery that comes again after a crash be answered without decrypting
// it again, and an item that never decrypts be dropped across restarts.
#include "app/data/message_store.h"
#include "app/data/message_store_internal.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An absent text becomes a NULL column, not an empty string; inboundTakesBetween relies on that to
// pass over takes without a wire.
DbValue takenValue(const std::optional<QString>& text)
{
    return text ? DbValue(*text) : DbValue();
}

QString takenFailureText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

// The placeholders stand in the order in which inboundTakeRow lists its values, so the two must
// change together. insertMessage runs the same pair inside its own transaction.
const char* inboundTakeInsertSql()
{
    return "INSERT OR REPLACE INTO inbound_taken (relay_id, sender, wire, pending, at) VALUES (?, ?, ?, ?, ?)";
}

// The stamp has to stay the last value: keepInboundTake reads it back from the end of the row to
// work out its cutoff.
DbParams inboundTakeRow(const InboundTake& take)
{
    // The pending bytes are kept as base64 text, which inboundTake turns back into bytes.
    const std::optional<QString> pending
        = take.pending ? std::optional<QString>(QString::fromLatin1(take.pending->toBase64())) : std::nullopt;
    return { take.relayId, take.sender, takenValue(take.wire), takenValue(pending), Clock::instance().nowMs() };
}

// True only when the transaction went through. Without a database the answer is false and nothing
// is reported; a failed write is reported and gives false as well.
QCoro::Task<bool> MessageStore::keepInboundTake(InboundTake take)
{
    if (!m_db)
        co_return false;
    // The row is built before the job is queued, so its stamp is the time of the call and not the
    // time the database thread gets to it.
    auto job = [row = inboundTakeRow(take)](DbConnection& db) -> std::optional<QString> {
        try {
            db.transaction([&] {
                db.run(inboundTakeInsertSql(), row);
                // The cutoff comes from the new row's own stamp. With a stamp of 10000 and a keep
                // time of 3000, rows stamped below 7000 go, and one stamped exactly 7000 stays.
                db.run("DELETE FROM inbound_taken WHERE at < ?", { std::get<qint64>(row.back()) - kInboundTakeKeepMs });
            });
        } catch (const std::exception& error) {
            return takenFailureText(error);
        }
        return std::nullopt;
    };
    auto task = onDatabase(m_db, std::move(job));
    const std::optional<QString> failure = co_await std::move(task);
    if (failure)
        report({ { u"keep_inbound_take"_s, *failure } });
    co_return !failure;
}

// No database, an unknown id and a failed read all give nullopt, and the failure is not reported,
// so the caller cannot tell them apart.
QCoro::Task<std::optional<InboundTake>> MessageStore::inboundTake(QString relayId)
{
    if (!m_db)
        co_return std::nullopt;
    auto job = [relayId](DbConnection& db) -> std::optional<InboundTake> {
        try {
            const DbRows rows
                = db.run("SELECT sender, wire, pending FROM inbound_taken WHERE relay_id = ? LIMIT 1", { relayId });
            if (rows.empty())
                return std::nullopt;
            const DbRow& row = rows.front();
            // A NULL sender reads as an empty string, while a NULL wire stays absent.
            InboundTake take { relayId, row.textAt(0).value_or(QString()), row.textAt(1), std::nullopt };
            if (const std::optional<QString> pending = row.textAt(2))
                take.pending = QByteArray::fromBase64(pending->toLatin1());
            return take;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    auto task = onDatabase(m_db, std::move(job));
    co_return co_await std::move(task);
}

// The range includes fromMs and excludes toMs, so windows that touch share no row: a take stamped
// 1000 is in 1000 to 2000 but not in 0 to 1000. The pending column is not read, so its absence
// from these results does not mean the take is settled.
QCoro::Task<std::vector<InboundTake>> MessageStore::inboundTakesBetween(qint64 fromMs, qint64 toMs)
{
    if (!m_db)
        co_return {};
    auto job = [fromMs, toMs](DbConnection& db) {
        std::vector<InboundTake> takes;
        try {
            const DbRows rows = db.run("SELECT relay_id, sender, wire FROM inbound_taken WHERE wire IS NOT NULL AND "
                                       "at >= ? AND at < ? ORDER BY at",
                { fromMs, toMs });
            for (const DbRow& row : rows)
                takes.push_back({ row.textAt(0).value_or(QString()), row.textAt(1).value_or(QString()), row.textAt(2),
                    std::nullopt });
        } catch (const std::exception&) {
            // A failure halfway through the rows gives an empty list, never a partial one.
            takes.clear();
        }
        return takes;
    };
    auto task = onDatabase(m_db, std::move(job));
    co_return co_await std::move(task);
}

// Only the pending bytes go. The row stays, so inboundTake still finds the id until the cutoff in
// keepInboundTake removes it. An unknown id changes nothing.
QCoro::Task<> MessageStore::settleInboundTake(QString relayId)
{
    if (!m_db)
        co_return;
    auto job = [relayId](DbConnection& db) -> std::optional<QString> {
        try {
            db.run("UPDATE inbound_taken SET pending = NULL WHERE relay_id = ?", { relayId });
        } catch (const std::exception& error) {
            return takenFailureText(error);
        }
        return std::nullopt;
    };
    auto task = onDatabase(m_db, std::move(job));
    if (const std::optional<QString> failure = co_await std::move(task))
        report({ { u"settle_inbound_take"_s, *failure } });
}

// The result includes the present failure: 1 for the first, 2 for the second. Since counting
// starts at 1, a result of 0 means that nothing was counted.
QCoro::Task<int> MessageStore::countInboundFailure(QString relayId)
{
    if (!m_db)
        co_return 0;
    auto job = [relayId, now = Clock::instance().nowMs()](DbConnection& db) -> int {
        try {
            int count = 0;
            db.transaction([&] {
                // A repeat also moves the stamp, so the keep time runs from the latest failure and
                // not from the first.
                db.run("INSERT INTO inbound_failures (relay_id, n, at) VALUES (?, 1, ?) "
                       "ON CONFLICT (relay_id) DO UPDATE SET n = n + 1, at = excluded.at",
                    { relayId, now });
                const DbRows rows = db.run("SELECT n FROM inbound_failures WHERE relay_id = ?", { relayId });
                count = rows.empty() ? 0 : int(rows.front().integerAt(0).value_or(0));
                db.run("DELETE FROM inbound_failures WHERE at < ?", { now - kInboundTakeKeepMs });
            });
            return count;
        } catch (const std::exception&) {
            return 0;
        }
    };
    auto task = onDatabase(m_db, std::move(job));
    const int count = co_await std::move(task);
    if (count == 0)
        report({ { u"count_inbound_failure"_s, u"not written"_s } });
    co_return count;
}

// With the row gone, the next failure of this id counts from 1 again.
QCoro::Task<> MessageStore::forgetInboundFailure(QString relayId)
{
    if (!m_db)
        co_return;
    auto job = [relayId](DbConnection& db) {
        try {
            db.run("DELETE FROM inbound_failures WHERE relay_id = ?", { relayId });
        } catch (const std::exception&) {
            // A count left behind only makes a later failure of the same id drop sooner.
        }
    };
    auto task = onDatabase(m_db, std::move(job));
    co_await std::move(task);
}

} // namespace velkani
