#pragma once

// LinkPreviewFetcher: finds web links in a text and makes the preview card
// of one: the page's title, description and a square thumbnail, fetched by
// the sending device itself on a plain client of its own, bounded in bytes
// and time. Fetching never fails: any problem gives no preview.

#include "app/models/link_preview.h"
#include "app/net/preview/address_policy.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class LinkPreviewFetcher {
public:
    LinkPreviewFetcher() = delete;

    // A web link ("http://", "https://", "www.") or a bare mention of the
    // web origin's domain and its subdomains, optionally with a path. The
    // message text view marks links with it too.
    static const QRegularExpression& linkPattern();

    // The first match only, trailing punctuation removed, "https://" put in
    // front when it has no web scheme; none unless it is http or https with
    // a host that holds a dot.
    static std::optional<QUrl> firstUrl(const QString& text);
    // Every match checked as firstUrl does, the same URL once, in order of
    // first appearance.
    static QList<QUrl> allUrls(const QString& text);
    static QString withScheme(const QString& text);

    // The preview of the page at `url`. Only addresses `policy` admits are
    // reached: the page's, the image's and every redirect's, each resolved
    // and checked before a request is sent.
    static QCoro::Task<std::optional<LinkPreview>> fetch(QUrl url, AddressPolicy policy = isPublicAddress);

private:
    static std::optional<QUrl> _normalize(const QString& found);
};

} // namespace velkani
