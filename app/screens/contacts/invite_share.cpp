/*
 * Builds an invite's text and picture and hands both to the share sheet, falling back to the text
 * by itself. share() gets the text from textLink() and text(), then the picture from
 * writePicture(), whose exceptions it catches and logs. The picture encodes the link as passed in,
 * while the text may carry its web form.
 */
#include "invite_share.h"

#include "app/data/invites.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/platform/share_sheet.h"
#include "app/state/prefs/private_tmp.h"
#include "invite_picture.h"

#include <QSaveFile>

#include <optional>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The store's "tmp" folder, else the process's private temporary folder;
// none without either.
std::optional<QString> tmpFolder()
{
    if (auto dir = VelkaniStorage::instance().dirFor(u"tmp"))
        return dir;
    return PrivateTmp::folder();
}

// The picture of `link` written to the temporary folder; throws when it
// cannot be drawn or written.
QString writePicture(const QString& link)
{
    const QByteArray png = InvitePicture::png(link);
    const std::optional<QString> dir = tmpFolder();
    if (!dir)
        throw InvitePictureError("no temporary folder");
    const QString path = *dir + u'/' + InviteShare::kFileName;
    QSaveFile file(path);
    // QSaveFile puts the file at its path only on commit(), so a failed write leaves no partial
    // picture there.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw InvitePictureError("picture write failed");
    return path;
}

} // namespace

QString InviteShare::textLink(const QString& link, bool relaySecure)
{
    const std::optional<VelkaniInvite> invite = VelkaniInvite::tryParse(link);
    // A link that does not parse as an invite passes through unchanged, whatever the relay.
    return invite && relaySecure ? invite->toWebUri() : link;
}

QString InviteShare::text(const QString& textLink)
{
    return tx(u"Add me on Velkani \u2014 scan this QR from the app (Add :Handle \u2192 Scan a code) or tap the link:"_s)
        + u'\n' + textLink;
}

QCoro::Task<> InviteShare::share(QObject* context, QString link)
{
    const bool relaySecure = Deployment::current().relayBaseUrl.startsWith(u"https://"_s);
    ShareRequest request { text(textLink(link, relaySecure)), tx(kSubject), {} };
    try {
        request.files.append(ShareFile { writePicture(link), u"image/png"_s, true });
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"invite_picture_failed", error);
    }
    const bool withFile = !request.files.isEmpty();
    // Copied before request is moved away below, for the retry without the file.
    ShareRequest textOnly { request.text, request.subject, {} };
    auto sharing = shareThroughSheet(context, std::move(request));
    const bool shown = co_await std::move(sharing);
    // Retried only when a file was attached; otherwise the same text would just be offered twice.
    if (!shown && withFile && ShareSheet::current()) {
        auto retrying = shareThroughSheet(context, std::move(textOnly));
        co_await std::move(retrying);
    }
}

} // namespace velkani
