/*
 * Gathers the storage figures into members for the sheet and runs three maintenance actions that
 * report through notices. The constructor starts the gathering, which waits for the health and
 * then the breakdown, publishes both together and signals once. The actions are free coroutines
 * that hold only a guarded pointer to the notice area, so they can finish after the controller is
 * destroyed. An action that throws is logged and shows no notice.
 */
#include "app/screens/settings/storage_sheet.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"

#include <QQuickItem>
#include <QVariantMap>

#include <cmath>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A missing key and a value that is not an integer both read as 0, so a caller that must tell
// absent from zero has to check for the key itself.
qint64 bytesAt(const Json& health, const char* key)
{
    const auto it = health.find(key);
    return it != health.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

QCoro::Task<> checkNow(QPointer<QQuickItem> messenger)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto checking = state->prefs().checkDatabase();
        const QString result = co_await std::move(checking);
        if (!messenger)
            co_return;
        // Only the exact answer "ok" passes; any other text is shown to the user as it came.
        if (result == u"ok")
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Database check: OK"_s, u"success"_s);
        else
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Database check: "_s + result, u"error"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"storage_check", error);
    }
}

QCoro::Task<> clearNow(QPointer<QQuickItem> messenger)
{
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto clearing = state->prefs().clearTemporary();
        const qint64 freed = co_await std::move(clearing);
        if (!messenger)
            co_return;
        // The count is in bytes, so even a single freed byte is reported as "Cleared 1 B of
        // temporary files".
        if (freed < 1)
            NoticeSlot::instance()->messengerBrandSnack(
                messenger, u"Nothing older than an hour to clear"_s, u"success"_s);
        else
            NoticeSlot::instance()->messengerBrandSnack(messenger,
                u"Cleared "_s + StorageSheetController::formatBytes(freed) + u" of temporary files"_s, u"success"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"storage_clear", error);
    }
}

// Runs without the controller: the sheet is closed before it starts.
QCoro::Task<> compactNow(QPointer<QQuickItem> messenger)
{
    try {
        AppState* state = AppScope::instance().state();
        // Starts as false so that a missing state is told as "Could not compact right now", where
        // the other two actions would end silently.
        bool ok = false;
        if (state) {
            auto compacting = state->prefs().compactDatabase();
            ok = co_await std::move(compacting);
        }
        if (!messenger)
            co_return;
        if (ok)
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Database compacted"_s, u"success"_s);
        else
            NoticeSlot::instance()->messengerBrandSnack(messenger, u"Could not compact right now"_s, u"error"_s);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"storage_compact", error);
    }
}

} // namespace

StorageSheetController::StorageSheetController(QObject* parent) : QObject(parent)
{
    gather();
}

QString StorageSheetController::formatBytes(qint64 bytes)
{
    // The unit is chosen before rounding, largest first. 1,234,567,890 gives "1.23 GB" and 1,500
    // gives "2 KB", while 999,999 stays below the megabyte limit and reads "1000 KB".
    if (bytes >= 1'000'000'000)
        return QString::number(double(bytes) / 1e9, 'f', 2) + u" GB"_s;
    if (bytes >= 1'000'000)
        return QString::number(double(bytes) / 1e6, 'f', 1) + u" MB"_s;
    if (bytes < 1000)
        return QString::number(bytes) + u" B"_s;
    // Halves round away from zero.
    return QString::number(std::llround(double(bytes) / 1000.0)) + u" KB"_s;
}

bool StorageSheetController::compactWorthIt(qint64 freeBytes, qint64 databaseBytes)
{
    // Multiplying by five tests for a fifth without integer division losing the remainder. With
    // 3,000,000 free, a file of 12,000,000 qualifies (15,000,000 is more) and one of 20,000,000
    // does not; exactly a fifth is not enough.
    return freeBytes > kCompactFloorBytes && databaseBytes > 0 && freeBytes * 5 > databaseBytes;
}

bool StorageSheetController::compactHint() const
{
    return hasHealth() && compactWorthIt(bytesAt(m_health, "freelist"), bytesAt(m_health, "db"));
}

QString StorageSheetController::healthLineOf(const Json& health)
{
    if (health.empty())
        return {};
    const qint64 wal = bytesAt(health, "wal");
    // Without a "walAfter" entry the log's size is taken as unchanged. With wal 5,000,000,
    // walAfter 0 and checkpointed true, the line begins "Write-ahead log: 0 B (folded from 5.0 MB
    // just now)".
    const qint64 walAfter = health.contains("walAfter") ? bytesAt(health, "walAfter") : wal;
    QString log = tx(u"Write-ahead log: "_s) + formatBytes(walAfter);
    if (health.value("checkpointed", false))
        log += tx(u" (folded from "_s) + formatBytes(wal) + tx(u" just now)"_s);
    const QString journal = QString::fromStdString(health.value("journal", std::string("?")));
    return log + u" · "_s + tx(u"journal "_s) + journal + u" · "_s + tx(u"reclaimable "_s)
        + formatBytes(bytesAt(health, "freelist"));
}

QCoro::Task<> StorageSheetController::gather()
{
    const QPointer<StorageSheetController> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state) {
            // With no state there is nothing to wait for, so the sheet becomes ready with no parts
            // and no health section.
            m_ready = true;
            Q_EMIT changed();
            co_return;
        }
        auto reporting = state->prefs().storageHealth();
        Json health = co_await std::move(reporting);
        state = AppScope::instance().state();
        if (!self || !state)
            co_return;
        auto measuring = state->prefs().storageBreakdown();
        const StorageMaintenance::Breakdown parts = co_await std::move(measuring);
        if (!self)
            co_return;
        // The members are written only after both answers are in, so the sheet never shows one
        // without the other.
        m_health = std::move(health);
        m_parts.clear();
        for (const auto& [label, bytes] : parts)
            m_parts.append(QVariantMap { { u"label"_s, label }, { u"size"_s, formatBytes(bytes) } });
        m_ready = true;
        Q_EMIT changed();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"storage_figures", error);
        // The failure still ends the waiting: ready turns true while the parts and health keep
        // their empty starting values.
        if (self) {
            m_ready = true;
            Q_EMIT changed();
        }
    }
}

void StorageSheetController::check(QQuickItem* context)
{
    // The notice area is looked up before the work starts, while the asking item still exists. A
    // null context does not stop the check; it only runs without a notice.
    checkNow(context ? NoticeSlot::messengerOf(context) : nullptr);
}

void StorageSheetController::clear(QQuickItem* context)
{
    clearNow(context ? NoticeSlot::messengerOf(context) : nullptr);
}

void StorageSheetController::compact(QQuickItem* messenger)
{
    // The argument already is the notice area, so it is passed on without a lookup.
    compactNow(messenger);
}

} // namespace velkani
