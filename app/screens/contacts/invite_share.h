#pragma once

// Sharing the user's invite: the invite picture as a file beside a short
// text with the link, through the current share sheet.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velkani {

struct InviteShare {
    static inline const QString kSubject = QStringLiteral("Add me on Velkani");
    static inline const QString kFileName = QStringLiteral("velkani_invite.png");

    // The link the text carries: the web form of an invite while the relay's
    // web address is https, else `link` itself, so no invite goes out as a
    // plain http link.
    static QString textLink(const QString& link, bool relaySecure);
    // The translated text around `textLink`.
    static QString text(const QString& textLink);
    // Shares the picture of `link` (a temporary file) with the text; the text
    // alone when the picture or its file cannot be made or shown. Never throws.
    static QCoro::Task<> share(QObject* context, QString link);
};

} // namespace velkani
