/*
 * Lets a link out to the desktop only when it is valid and a web page, logs the outcome of every
 * attempt, and reports failure both as a false result and, where possible, as a notice.
 */
#include "app/screens/conversation/bodies/external_link.h"

#include "app/kit/sheets/notice_slot.h"
#include "app/state/common/state_log.h"

#include <QDesktopServices>
#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

bool ExternalLink::openExternalLink(QQuickItem* from, const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    // Whatever a text or a card was built from, only web pages leave the app.
    const bool web = link.isValid() && (scheme == u"http" || scheme == u"https");
    const bool opened = web && QDesktopServices::openUrl(link);
    logState(u"ui", u"link_open", Json { { "ok", opened } });
    if (!opened && from && from->isVisible() && from->window())
        showVelkaniSnack(from, NoticeArgs { .text = u"Could not open that link."_s, .kind = u"error"_s });
    return opened;
}

bool ExternalLink::open(QQuickItem* from, const QString& link)
{
    // StrictMode turns malformed text into an invalid URL, which openExternalLink then refuses.
    return openExternalLink(from, QUrl(link, QUrl::StrictMode));
}

} // namespace velkani
