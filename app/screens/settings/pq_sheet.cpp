/*
 * Starts the self-test on construction and turns its answer, or the lack of one, into the sheet's
 * status line. The answer arrives through a coroutine, so the line reads as still checking until
 * then, and stays that way if the test throws.
 */
#include "app/screens/settings/pq_sheet.h"

#include "app/diag/event_log.h"
#include "app/l10n/lang.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

PqSheetController::PqSheetController(QObject* parent) : QObject(parent)
{
    runTest();
}

QString PqSheetController::statusLineOf(const std::optional<PqKatResult>& result)
{
    if (!result)
        return tx(u"Checking this device…"_s);
    if (result->passed)
        return tx(u"Verified on this device: "_s) + result->detail + u"."_s;
    return tx(u"Not active on this device ("_s) + result->code + u": "_s + result->detail
        + tx(u"). Chats run on classical encryption until it is."_s);
}

QCoro::Task<> PqSheetController::runTest()
{
    // The sheet can close while the test runs; after the await this guard tells whether the
    // members still exist.
    const QPointer<PqSheetController> self = this;
    try {
        auto running = PqKat::run();
        PqKatResult result = co_await std::move(running);
        if (!self)
            co_return;
        m_result = std::move(result);
        Q_EMIT changed();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"pq_sheet", error);
    }
}

} // namespace velkani
