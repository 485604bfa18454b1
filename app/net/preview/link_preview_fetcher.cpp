/*
 * Finds web links in text and builds a preview card from the page behind one. Pattern matches are
 * trimmed, given a scheme and checked before they count as URLs. The fetch loads the page, picks
 * its title, description and image address from several tags in order of preference, then loads
 * the image through the same client and address policy. A failed page ends the fetch, while a
 * failed image costs only the thumbnail.
 */
#include "app/net/preview/link_preview_fetcher.h"

#include "app/net/preview/link_thumbnail.h"
#include "app/net/preview/page_meta.h"
#include "app/net/preview/preview_http.h"
#include "app/net/preview/preview_limits.h"
#include "app/net/transport/deployment.h"
#include "app/util/clock.h"

#include <QSet>

#include <initializer_list>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

const QByteArray kPageAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.5";
const QByteArray kImageAccept = "image/jpeg,image/png,image/webp,image/gif;q=0.8,image/*;q=0.5";

const QRegularExpression& schemePattern()
{
    static const QRegularExpression scheme(u"^https?://"_s, QRegularExpression::CaseInsensitiveOption);
    return scheme;
}

// The first source that gives a value, else empty.
QString firstOf(std::initializer_list<std::optional<QString>> sources)
{
    for (const auto& source : sources) {
        if (source)
            return *source;
    }
    return {};
}

struct PageFacts {
    QString title;
    QString description;
    QString imageAddress;
};

// The order inside each list is the preference: Open Graph tags first, then Twitter ones, then
// what plain HTML offers, with the touch icon as the last resort for an image. The values are
// still HTML-escaped here; fetch() decodes them.
PageFacts readPage(const QString& html)
{
    using namespace page_meta;
    return PageFacts {
        firstOf({ meta(html, u"og:title"_s), meta(html, u"twitter:title"_s), page_meta::title(html) }),
        firstOf({ meta(html, u"og:description"_s), meta(html, u"twitter:description"_s),
            meta(html, u"description"_s, u"name"_s) }),
        firstOf({ meta(html, u"og:image:secure_url"_s), meta(html, u"og:image"_s), meta(html, u"og:image:url"_s),
            meta(html, u"twitter:image"_s), meta(html, u"twitter:image:src"_s),
            meta(html, u"twitter:image"_s, u"name"_s), touchIcon(html) }),
    };
}

} // namespace

const QRegularExpression& LinkPreviewFetcher::linkPattern()
{
    static const QRegularExpression pattern = [] {
        const QString domain = QRegularExpression::escape(QUrl(Deployment::current().webOrigin).host());
        return QRegularExpression(uR"((?:https?://|www\.)[^\s<>"]+|(?<![\w@./-])(?:[a-z0-9-]+\.)*)"_s + domain
                + uR"((?![\w-])(?:/[^\s<>"]*)?)"_s,
            QRegularExpression::CaseInsensitiveOption);
    }();
    return pattern;
}

QString LinkPreviewFetcher::withScheme(const QString& text)
{
    return schemePattern().match(text).hasMatch() ? text : u"https://"_s + text;
}

std::optional<QUrl> LinkPreviewFetcher::_normalize(const QString& found)
{
    static const QRegularExpression trailing(uR"([.,;:!?)\]}>'"]+$)"_s);
    QString text = found;
    text.remove(trailing);
    const QUrl url(withScheme(text));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || !url.host().contains(u'.'))
        return std::nullopt;
    return url;
}

std::optional<QUrl> LinkPreviewFetcher::firstUrl(const QString& text)
{
    const QRegularExpressionMatch first = linkPattern().match(text);
    return first.hasMatch() ? _normalize(first.captured(0)) : std::nullopt;
}

QList<QUrl> LinkPreviewFetcher::allUrls(const QString& text)
{
    QList<QUrl> urls;
    QSet<QString> seen;
    for (auto it = linkPattern().globalMatch(text); it.hasNext();) {
        const auto url = _normalize(it.next().captured(0));
        if (url && !seen.contains(url->toString())) {
            seen.insert(url->toString());
            urls.append(*url);
        }
    }
    return urls;
}

QCoro::Task<std::optional<LinkPreview>> LinkPreviewFetcher::fetch(QUrl url, AddressPolicy policy)
{
    using namespace preview_limits;
    PreviewHttp http(std::move(policy));
    QCoro::Task<std::optional<QByteArray>> pageGet
        = http.get({ url, kPageBytes, kPageAccept, PreviewHttp::OverCap::KeepHead, kPageWait });
    const std::optional<QByteArray> page = co_await std::move(pageGet);
    if (!page)
        co_return std::nullopt;
    // fromUtf8() substitutes invalid bytes instead of failing, so a page cut at the cap in the
    // middle of a character can still be searched.
    const PageFacts facts = readPage(QString::fromUtf8(*page));

    std::optional<QByteArray> thumbnail;
    if (!facts.imageAddress.isEmpty()) {
        const QUrl image = url.resolved(QUrl(page_meta::unescape(facts.imageAddress)));
        // An absolute end for the whole image step. kImageWait limits only a single wait, and
        // redirects and chunks could add up many of those.
        const qint64 deadline = Clock::instance().nowMs() + kImageStep.count();
        QCoro::Task<std::optional<QByteArray>> imageGet
            = http.get({ image, kImageBytes, kImageAccept, PreviewHttp::OverCap::Refuse, kImageWait, deadline });
        const std::optional<QByteArray> bytes = co_await std::move(imageGet);
        if (bytes)
            thumbnail = linkThumbnail(*bytes);
    }
    // The decoded thumbnail counts, not the image address: a page with only an image that failed
    // to load gives no preview.
    if (facts.title.isEmpty() && facts.description.isEmpty() && !thumbnail)
        co_return std::nullopt;
    std::optional<LinkPreview> preview = LinkPreview(url.toString(), url.host(), page_meta::unescape(facts.title),
        page_meta::unescape(facts.description), thumbnail);
    co_return preview;
}

} // namespace velkani
