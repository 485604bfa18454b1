/*
 * Presents a share as a kit route and carries out its save and copy actions. present() wraps the
 * request in an offer, passes it to the panel's QML as a property and suspends until the route
 * closes. The offer then belongs to the route, so the request's data stays available while the
 * panel exists. Each outcome is logged under "share", except a save refused before the copy
 * starts.
 */
#include "app/kit/sheets/share_panel.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/kit_routes.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>

namespace velkani {

ShareOffer::ShareOffer(ShareRequest request, QObject* parent) : QObject(parent), m_request(std::move(request))
{
}

QString ShareOffer::fileName() const
{
    // Only the last part of the path: "/tmp/x/cat.png" gives "cat.png".
    return hasFile() ? QFileInfo(m_request.files.first().path).fileName() : QString();
}

bool ShareOffer::saveTo(const QUrl& target) const
{
    if (!hasFile() || !target.isLocalFile())
        return false;
    const QString path = target.toLocalFile();
    // QFile::copy never overwrites; the dialog already asked about that.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    const bool saved = QFile::copy(m_request.files.first().path, path);
    EventLog::instance().log(u"share", saved ? u"saved" : u"save_failed");
    return saved;
}

void ShareOffer::copy() const
{
    auto* data = new QMimeData;
    data->setText(m_request.text);
    // An image that can't be decoded is left out, and the text is still copied.
    if (hasFile() && m_request.files.first().mime.startsWith(QStringLiteral("image/"))) {
        const QImage picture(m_request.files.first().path);
        if (!picture.isNull())
            data->setImageData(picture);
    }
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    EventLog::instance().log(u"share", u"copied");
}

SharePanelSheet& SharePanelSheet::instance()
{
    static SharePanelSheet sheet;
    return sheet;
}

QCoro::Task<> SharePanelSheet::present(QObject* context, ShareRequest request)
{
    auto* item = qobject_cast<QQuickItem*>(context);
    QPointer<ShareOffer> offer = new ShareOffer(std::move(request));
    QObject* route = item ? openKitRoute(item, QStringLiteral("SharePanel.qml"),
                         { { QStringLiteral("offer"), QVariant::fromValue(offer.data()) } })
                          : nullptr;
    if (!route) {
        EventLog::instance().log(u"share", u"no_window");
        // Without a route nothing else owns the offer.
        delete offer;
        co_return;
    }
    offer->setParent(route);
    auto closing = routeClosed(route);
    co_await std::move(closing);
}

} // namespace velkani
