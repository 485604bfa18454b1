/*
 * Checks the link of a post, asks the user in a dialog what to do with it, and then copies or
 * opens it. A text that is blank or no web link never reaches the dialog.
 */
#include "app/screens/echo/echo_link.h"

#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/conversation/bodies/external_link.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {

std::optional<QUrl> echoWebLink(const QString& text)
{
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<> openEchoLink(QQuickItem* context, QString text)
{
    if (text.trimmed().isEmpty())
        co_return;
    QPointer<QQuickItem> from = context;
    const std::optional<QUrl> url = echoWebLink(text);
    if (!url) {
        showVelkaniSnack(context, { .text = u"Only web links (http/https) can be opened."_s, .kind = u"error"_s });
        co_return;
    }
    const QString link = text.trimmed();
    QObject* route = openRoute(context, QUrl(u"qrc:/qt/qml/Velkani/Screens/echo/EchoLinkDialog.qml"_s),
        { { u"link"_s, link }, { u"host"_s, url->host() } });
    if (!route)
        co_return;
    auto closing = routeClosed(route);
    const QString choice = (co_await std::move(closing)).toString();
    // Any other answer, a dismissed dialog included, does nothing. Copying works even if the item
    // is gone by now; opening needs it.
    if (choice == u"copy") {
        QGuiApplication::clipboard()->setText(link);
        if (from)
            showVelkaniSnack(from, { .text = u"Link copied"_s, .kind = u"success"_s });
    } else if (choice == u"open" && from) {
        ExternalLink::openExternalLink(from, *url);
    }
}

// The task is not awaited here; the coroutine takes its text by value, so it does not depend on
// the caller's string.
void EchoLinks::open(QQuickItem* context, const QString& link)
{
    openEchoLink(context, link);
}

} // namespace velkani
