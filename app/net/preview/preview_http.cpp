/*
 * Performs a GET whose redirects, waits and size are all controlled here instead of by Qt. For
 * each hop get() checks the scheme, has admitted() resolve the host and put its addresses to the
 * policy, sends the request and waits for a status. It then moves on to a redirect's target, gives
 * up, or reads the body under the cap. A wait is a Pending resolved either by Qt or by a clock
 * timer, and a timeout ends the whole get.
 */
#include "app/net/preview/preview_http.h"

#include "app/net/preview/preview_limits.h"
#include "app/net/transport/pending.h"
#include "app/util/clock.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>

namespace velkani {
namespace {

using namespace Qt::StringLiterals;

// Progress says only that something happened; the caller inspects the reply to learn what.
enum class ReplyEvent { Progress, TimedOut };

using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// Resumes on the reply's next sign of life (headers, data, end) or when
// `wait` has passed on the app clock.
QCoro::Task<ReplyEvent> nextEvent(QNetworkReply* reply, std::chrono::milliseconds wait)
{
    // A finished reply sends no more signals, so waiting on it would end only by timeout.
    if (reply->isFinished())
        co_return ReplyEvent::Progress;
    Pending<ReplyEvent> pending;
    // Owns the connections below. Declared after pending, it is destroyed first, so no signal can
    // reach a Pending that is gone.
    QObject context;
    auto progress = [&pending] { pending.resolve(ReplyEvent::Progress); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, progress);
    QObject::connect(reply, &QNetworkReply::readyRead, &context, progress);
    QObject::connect(reply, &QNetworkReply::finished, &context, progress);
    const auto timer = Clock::instance().schedule(wait, [&pending] { pending.resolve(ReplyEvent::TimedOut); });
    const ReplyEvent event = co_await pending.wait();
    co_return event;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

QNetworkRequest requestFor(const QUrl& url, const QByteArray& accept)
{
    QNetworkRequest request(url);
    // Left to itself, Qt 6 follows redirects on its own; in manual mode the 3xx reply comes back
    // to get(), which checks the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", accept);
    request.setRawHeader("Accept-Language", "en");
    request.setRawHeader("User-Agent", PreviewHttp::kUserAgent);
    return request;
}

} // namespace

PreviewHttp::PreviewHttp(AddressPolicy policy) : m_policy(std::move(policy))
{
    // A proxy would connect somewhere other than the address checked.
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

QCoro::Task<bool> PreviewHttp::admitted(QUrl url, std::chrono::milliseconds wait)
{
    const QString host = url.host();
    if (host.isEmpty())
        co_return false;
    Pending<std::optional<QHostInfo>> pending;
    QObject context;
    QHostInfo::lookupHost(host, &context, [&pending](const QHostInfo& info) { pending.resolve(info); });
    const auto timer = Clock::instance().schedule(wait, [&pending] { pending.resolve(std::nullopt); });
    const std::optional<QHostInfo> info = co_await pending.wait();
    // The empty list has to be refused here, because std::all_of is true for an empty range and
    // would admit the host.
    if (!info || info->error() != QHostInfo::NoError || info->addresses().isEmpty())
        co_return false;
    const QList<QHostAddress> addresses = info->addresses();
    // One refused address among several refuses the host, as the connection might go to any of
    // them.
    const bool allowed = std::all_of(addresses.begin(), addresses.end(), m_policy);
    co_return allowed;
}

QCoro::Task<std::optional<QByteArray>> PreviewHttp::get(Get get)
{
    // Each wait is the smaller of its own limit and what the deadline leaves.
    auto waitFor = [&get] {
        if (get.deadlineMs == 0)
            return get.wait;
        const auto left = std::chrono::milliseconds(get.deadlineMs - Clock::instance().nowMs());
        // With a wait of 5 s and 3 s left, the result is 3 s. Once the deadline has passed it is
        // 0, never negative, so the next wait is given no time.
        return std::min(get.wait, std::max(left, std::chrono::milliseconds(0)));
    };
    QUrl url = get.url;
    // The first request is hop 0, so a limit of 3 redirects would allow 4 requests.
    for (int hop = 0; hop <= preview_limits::kMaxRedirects; ++hop) {
        // Checked on each hop, since a redirect may lead to another scheme.
        if (!isWebScheme(url))
            co_return std::nullopt;
        QCoro::Task<bool> check = admitted(url, waitFor());
        if (!(co_await std::move(check)))
            co_return std::nullopt;
        ReplyPtr reply(m_manager.get(requestFor(url, get.accept)));
        // Makes Qt hold back when this much lies unread, which limits how far a body can run past
        // the cap before the loop below notices.
        reply->setReadBufferSize(preview_limits::kReadBuffer);

        while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
            if (co_await nextEvent(reply.get(), waitFor()) == ReplyEvent::TimedOut) {
                reply->abort();
                co_return std::nullopt;
            }
        }
        // A reply that finished without a status, such as a failed connection, gives 0 here and is
        // turned away by the 2xx check.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            reply->abort();
            if (location.isEmpty())
                co_return std::nullopt;
            url = url.resolved(location);
            continue;
        }
        if (status < 200 || status > 299) {
            reply->abort();
            co_return std::nullopt;
        }
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        // Spares the download when the size is announced. A missing or understated length is
        // caught by the count in the loop, and KeepHead skips this test because it wants the start
        // of a large page.
        if (get.overCap == OverCap::Refuse && declared.isValid() && declared.toLongLong() > get.cap) {
            reply->abort();
            co_return std::nullopt;
        }

        QByteArray body;
        for (;;) {
            // Reading comes before the finished test, so the last chunk is included and also
            // counted against the cap. A body of exactly cap bytes is accepted.
            body += reply->readAll();
            if (body.size() > get.cap) {
                reply->abort();
                if (get.overCap == OverCap::Refuse)
                    co_return std::nullopt;
                co_return body;
            }
            if (reply->isFinished()) {
                // A transfer that broke off gives none, even under KeepHead: a partial body is
                // kept only when the cap cut it.
                if (reply->error() != QNetworkReply::NoError)
                    co_return std::nullopt;
                co_return body;
            }
            if (co_await nextEvent(reply.get(), waitFor()) == ReplyEvent::TimedOut) {
                reply->abort();
                co_return std::nullopt;
            }
        }
    }
    // Reached only when the last permitted hop answered with yet another redirect.
    co_return std::nullopt;
}

} // namespace velkani
