/*
 * Follows one link from the typed text to a finished card. watch puts a new link in m_candidate,
 * the debounce passes it to build, and startFetch makes it m_pending and keeps the running fetch
 * in m_pendingFetch, where cardForSend and lateFetch find it again. m_pending decides whether a
 * finished card still counts, so whatever ends a card resets the preview, the pending link and the
 * fetch together.
 */
#include "app/screens/conversation/composer/composer_link_card.h"

#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/app_state.h"
#include "app/state/send/send_family.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace velkani {
namespace {

// A watched fetch is bounded by the fetcher itself; this only ends the wait.
constexpr std::chrono::milliseconds kBuildWait = 2min;

} // namespace

ComposerLinkCard::ComposerLinkCard(std::function<AppState*()> state, QObject* parent)
    : QObject(parent), m_state(std::move(state))
{
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &ClockTimer::triggered, this, [this] {
        // build clears m_fetching when its wait ends, so the timer does not start a second build
        // beside a running one.
        if (m_fetching || !m_candidate)
            return;
        auto building = build(*m_candidate);
        Q_UNUSED(building);
    });
}

std::optional<QString> ComposerLinkCard::linkOf(const QString& text, bool allowed)
{
    if (!allowed)
        return std::nullopt;
    const std::optional<QUrl> url = LinkPreviewFetcher::firstUrl(text);
    return url ? std::optional(url->toString()) : std::nullopt;
}

QString ComposerLinkCard::host() const
{
    if (m_preview)
        return m_preview->host();
    return m_pending ? QUrl(*m_pending).host() : QString();
}

void ComposerLinkCard::watch(const QString& text, bool allowed)
{
    const std::optional<QString> link = linkOf(text, allowed);
    if (!link) {
        m_debounce.stop();
        m_candidate.reset();
        // Text without a link signals only when a card was there. m_dismissed stays, so a closed
        // link that is deleted and typed again still gets no card.
        if (m_preview || m_pending) {
            m_preview.reset();
            m_pending.reset();
            m_pendingFetch.reset();
            Q_EMIT changed();
        }
        return;
    }
    if (link == m_pending || link == m_dismissed)
        return;
    m_candidate = link;
    m_debounce.start();
}

PendingCard ComposerLinkCard::startFetch(const QString& link)
{
    AppState* state = m_state();
    // Without a state the fetch is a coroutine that finishes with no card, so callers wait on it
    // like on a real one.
    PendingCard fetch(state ? state->linkPreviewFetch(QUrl(link))
                            : [](QUrl) -> QCoro::Task<std::optional<LinkPreview>> { co_return std::nullopt; }(QUrl()));
    m_pending = link;
    m_preview.reset();
    m_pendingFetch = fetch;
    Q_EMIT changed();
    return fetch;
}

QCoro::Task<> ComposerLinkCard::build(QString link)
{
    // The object may be destroyed during the wait, so no member is touched after it until this
    // pointer is checked.
    const QPointer<ComposerLinkCard> self = this;
    m_fetching = true;
    const PendingCard fetch = startFetch(link);
    auto waiting = fetch.wait(kBuildWait);
    std::optional<LinkPreview> card = co_await std::move(waiting);
    if (!self)
        co_return;
    m_fetching = false;
    // A card for a link that is no longer pending is dropped.
    if (m_pending != link)
        co_return;
    // Only a fetch that still counts is logged, with false when it gave no card. The link then
    // stays pending, which keeps watch from fetching it again at the next change.
    if (AppState* state = m_state())
        state->send().logLinkPreviewBuilt(card.has_value());
    if (!card)
        co_return;
    m_preview = std::move(card);
    Q_EMIT changed();
}

QCoro::Task<std::optional<LinkPreview>> ComposerLinkCard::cardForSend(
    QString text, bool allowed, std::chrono::milliseconds limit)
{
    const std::optional<QString> link = linkOf(text, allowed);
    if (!link || link == m_dismissed)
        co_return std::nullopt;
    if (m_preview && m_pending == link) {
        std::optional<LinkPreview> ready = m_preview;
        co_return ready;
    }
    m_debounce.stop();
    // A running fetch for the same link is joined rather than repeated. No member is used after
    // the wait, so this object may be gone by then.
    const PendingCard fetch = m_pending == link && m_pendingFetch ? *m_pendingFetch : startFetch(*link);
    auto waiting = fetch.wait(limit);
    std::optional<LinkPreview> card = co_await std::move(waiting);
    co_return card;
}

std::optional<PendingCard> ComposerLinkCard::lateFetch(const QString& text, bool allowed) const
{
    const std::optional<QString> link = linkOf(text, allowed);
    if (!link || link != m_pending || link == m_dismissed)
        return std::nullopt;
    return m_pendingFetch;
}

void ComposerLinkCard::clearAfterSend()
{
    m_debounce.stop();
    m_candidate.reset();
    const bool had = m_preview || m_pending || m_dismissed;
    m_preview.reset();
    m_pending.reset();
    m_pendingFetch.reset();
    m_dismissed.reset();
    if (had)
        Q_EMIT changed();
}

void ComposerLinkCard::close()
{
    if (!m_pending)
        return;
    // The link must be copied before m_pending is reset. A build still waiting then finds
    // m_pending different from its link and drops its card.
    m_dismissed = m_pending;
    m_preview.reset();
    m_pending.reset();
    m_pendingFetch.reset();
    Q_EMIT changed();
}

} // namespace velkani
