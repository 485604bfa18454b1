/*
 * Runs the caller's check on the digits from the pad and closes the sheet with true once it
 * answers no refusal. `showPinSheet` opens the route, hands check and options to its body and
 * waits for the close; each `submit` starts one `run`, and `m_busy` keeps a second from
 * overlapping it.
 */
#include "pin_sheet.h"

#include "app/data/app_pin.h"
#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/l10n/lang.h"

#include <QQuickItem>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

PinSheetBody::PinSheetBody(QObject* parent) : QObject(parent)
{
}

PinSheetBody::~PinSheetBody() = default;

void PinSheetBody::setUp(PinCheck check, PinSheetOptions options)
{
    m_check = std::move(check);
    m_options = std::move(options);
    Q_EMIT changed();
    armTick();
}

QString PinSheetBody::hintText() const
{
    const qint64 left = lockoutMs();
    return left >= 1 ? tx(u"Too many attempts. Try again in "_s) + AppPin::countdown(left) : QString();
}

void PinSheetBody::armTick()
{
    // The ticker is a member, so these closures over `this` do not outlive the body they read.
    m_ticker.arm([this] { return lockoutMs(); }, [this] { Q_EMIT changed(); });
}

void PinSheetBody::submit(const QString& digits)
{
    if (m_busy || lockoutMs() >= 1 || !m_check)
        return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    // `run` is static and gets its own copy of the check, so a sheet closed midway destroys
    // neither the callable nor the digits it is still using.
    run(this, m_check, digits);
}

QCoro::Task<> PinSheetBody::run(QPointer<PinSheetBody> self, PinCheck check, QString digits)
{
    std::optional<QString> refusal;
    try {
        auto checking = check(digits);
        refusal = co_await std::move(checking);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"pin_check_fail", error);
        refusal = tx(u"Something went wrong. Try again."_s);
    }
    if (!self)
        co_return;
    // `m_busy` stays true on success, which keeps the pad disabled while the sheet closes.
    if (!refusal) {
        Q_EMIT self->accepted();
        co_return;
    }
    self->m_busy = false;
    // During a lockout the countdown in `hintText` takes the place of the refusal. The ticker is
    // armed again below because this very attempt may have started the lockout.
    self->m_error = self->lockoutMs() >= 1 ? std::nullopt : refusal;
    ++self->m_attempts;
    self->armTick();
    Q_EMIT self->changed();
}

QCoro::Task<bool> showPinSheet(QQuickItem* context, PinCheck check, QString title, PinSheetOptions options)
{
    QObject* route
        = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/security/PinSheet.qml"_s), { { u"title"_s, title } });
    // The page's bindings may have read the default options by now; `setUp` emits `changed` so
    // that they read the real ones.
    if (auto* body = route ? route->property("body").value<PinSheetBody*>() : nullptr)
        body->setUp(std::move(check), std::move(options));
    const QVariant value = co_await routeClosed(route);
    co_return value == QVariant(true);
}

} // namespace velkani
