/*
 * Opens the scanner page, waits until it is closed and answers with no text, whatever value the
 * page closed with.
 */
#include "scan_screen.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<std::optional<QString>> scanCode(QQuickItem* context, bool recoveryCode)
{
    Q_UNUSED(recoveryCode);
    EventLog::instance().log(u"contact", u"scan_open");
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/scan/ScanScreen.qml"_s), {});
    const QVariant value = co_await routeClosed(route);
    Q_UNUSED(value);
    co_return std::nullopt;
}

} // namespace velkani
