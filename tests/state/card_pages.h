#pragma once

// The pages link-card tests fetch: a local page server on loopback whose
// pages carry og tags, and a card fetcher for the state that admits
// loopback. While held, each fetch waits at its start until the test lets
// it go, so a card can come at any moment the test picks.

#include "app/net/preview/link_preview_fetcher.h"
#include "app/state/common/completion.h"
#include "tests/net/preview/page_server.h"

#include <gtest/gtest.h>

#include <deque>

namespace velkani::test {

class CardPages {
public:
    // A page whose og tags name `title` ("About " + title its description); answers its link.
    QString page(const QByteArray& path, const QByteArray& title)
    {
        m_server.answer(path,
            { .body = "<!doctype html><html><head><meta property=\"og:title\" content=\"" + title
                    + "\"><meta property=\"og:description\" content=\"About " + title + "\"></head></html>" });
        return m_server.url(path);
    }
    QString url(const QByteArray& path) const { return m_server.url(path); }
    // How often the page server was asked for `path`.
    int fetchesOf(const QByteArray& path) const
    {
        int n = 0;
        for (const PageServer::Request& r : m_server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }

    void hold() { m_holding = true; }
    void release(size_t fetch)
    {
        ASSERT_LT(fetch, m_gates.size());
        m_gates[fetch].finish();
    }
    size_t held() const { return m_gates.size(); }

    // What the state's `linkPreviewFetch` becomes.
    QCoro::Task<std::optional<LinkPreview>> fetch(QUrl url)
    {
        if (m_holding) {
            const Completion gate = m_gates.emplace_back();
            co_await gate.wait();
        }
        auto fetching = LinkPreviewFetcher::fetch(std::move(url), [](const QHostAddress& a) { return a.isLoopback(); });
        std::optional<LinkPreview> card = co_await std::move(fetching);
        co_return card;
    }

private:
    PageServer m_server;
    bool m_holding = false;
    std::deque<Completion> m_gates;
};

} // namespace velkani::test
