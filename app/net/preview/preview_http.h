#pragma once

// The plain HTTP client of one link preview: its own network access manager
// (never the relay client), redirects followed by hand so that every
// address is resolved and checked by the policy before anything is sent to
// it, and every wait bounded by a timer on the app clock. Failures of any
// kind answer none.

#include "app/net/preview/address_policy.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace velkani {

class PreviewHttp {
public:
    // What to do with a body that grows past the cap.
    enum class OverCap {
        KeepHead, // a page: keep what was read, the crossing chunk included
        Refuse, // an image: nothing at all, also when the declared length is too big
    };

    struct Get {
        QUrl url;
        qint64 cap = 0;
        QByteArray accept;
        OverCap overCap = OverCap::Refuse;
        std::chrono::milliseconds wait {}; // each wait: resolution, headers, each chunk
        // The whole get ends by then (app clock, ms since the epoch); 0 for no bound.
        qint64 deadlineMs = 0;
    };

    explicit PreviewHttp(AddressPolicy policy);

    QCoro::Task<std::optional<QByteArray>> get(Get get);

    static constexpr const char* kUserAgent = "Mozilla/5.0 (Mobile; rv:120.0) Gecko/20100101 Firefox/120.0 Velkani";

private:
    QCoro::Task<bool> admitted(QUrl url, std::chrono::milliseconds wait);

    QNetworkAccessManager m_manager;
    AddressPolicy m_policy;
};

} // namespace velkani
