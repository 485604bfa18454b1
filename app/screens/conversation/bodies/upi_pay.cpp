/*
 * Carries out the payment actions of the chat and reports their outcome as notices on the view
 * that asked. Opening a link is the one asynchronous path: a coroutine asks xdg-mime for the
 * handler, and only when one is named is the link passed to the desktop. The outcome is logged
 * either way, while the user gets a notice only on failure.
 */
#include "app/screens/conversation/bodies/upi_pay.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/bodies/upi_link.h"
#include "app/state/common/state_log.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <qcoro/qcoroprocess.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {

namespace {

// The pointer turns null when the item is destroyed, which can happen while a coroutine waits.
bool shown(const QPointer<QQuickItem>& context)
{
    return context && context->isVisible() && context->window();
}

} // namespace

QString UpiPay::link(const QString& vpa, const QString& amount, const QString& note)
{
    return upiLink(vpa, amount, note);
}

void UpiPay::copyUpiId(QQuickItem* context, const QString& vpa)
{
    QGuiApplication::clipboard()->setText(vpa);
    showVelkaniSnack(context, NoticeArgs { .text = u"UPI ID copied — paste in any UPI app"_s, .kind = u"success"_s });
}

// Returns before the lookup ends, as the task is not awaited. The coroutine has its own copy of
// the link and a guarded pointer to the view, so neither depends on the caller staying alive.
void UpiPay::openUpi(QQuickItem* context, const QString& vpa, const QString& amount, const QString& note)
{
    runOpenUpi(context, upiLink(vpa, amount, note));
}

void UpiPay::saveQr(QQuickItem* context)
{
    if (saveUpiQr())
        showVelkaniSnack(context,
            NoticeArgs {
                .text = u"QR saved — in Google Pay or PhonePe, scan it from the gallery"_s, .kind = u"success"_s });
    else
        showVelkaniSnack(context, NoticeArgs { .text = u"Could not save the QR."_s, .kind = u"error"_s });
}

QCoro::Task<std::optional<QString>> UpiPay::schemeHandler()
{
    const QString program = QStandardPaths::findExecutable(u"xdg-mime"_s);
    if (program.isEmpty())
        co_return std::nullopt;
    // Lives in the coroutine's frame and so survives the waits below. Every early return destroys
    // it, which also kills a process still running.
    QProcess process;
    process.setProgram(program);
    process.setArguments({ u"query"_s, u"default"_s, u"x-scheme-handler/upi"_s });
    // Starting and finishing have a limit of 5 seconds each, so a hanging tool delays the answer
    // by about 10 seconds at most.
    auto running = qCoro(process).start(QIODevice::ReadOnly, 5s);
    const bool started = co_await std::move(running);
    if (!started)
        co_return std::nullopt;
    auto finishing = qCoro(process).waitForFinished(5s);
    const bool finished = co_await std::move(finishing);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    // The output ends in a line break, so "pay.desktop\n" becomes "pay.desktop". A successful run
    // that prints nothing means no default handler is set.
    const QString entry = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    co_return entry.isEmpty() ? std::nullopt : std::optional<QString>(entry);
}

QCoro::Task<> UpiPay::runOpenUpi(QPointer<QQuickItem> context, QString link)
{
    auto looking = schemeHandler();
    const std::optional<QString> handler = co_await std::move(looking);
    // Strict mode makes a malformed link invalid, where the default mode would try to repair it.
    const QUrl url(link, QUrl::StrictMode);
    // The order matters: openUrl is reached only with a handler found and a valid link.
    const bool opened = handler && url.isValid() && QDesktopServices::openUrl(url);
    logState(u"pay", u"upi_open", Json { { "handler", handler.has_value() }, { "ok", opened } });
    // Checked after the wait, since the view may have been hidden or destroyed meanwhile.
    if (!opened && shown(context))
        showVelkaniSnack(context, NoticeArgs { .text = u"No UPI app found on this device"_s, .kind = u"error"_s });
}

} // namespace velkani
