#pragma once

// Helpers of the maker's cloud backup service: its text form of keys and
// signatures, the data region of a relay cell, the origin that serves a
// region, and the names it keeps chain members under
// ("<yyyyMMddHHmmss UTC>-<chain id>.vlkb").

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace velkani {

class VelkaniCloud {
public:
    VelkaniCloud() = delete;

    // Base64url without "=".
    static QString b64(const QByteArray& bytes);
    // "in" for "cell2", otherwise "eu".
    static QString regionForCell(const QString& cell);
    // The service's origin for `region` ("in", anything else is "eu"), from
    // the deployment. None unless it is https, or plain http to a loopback
    // host.
    static std::optional<QString> originFor(const QString& region);
    // Whether requests may go to `url`: https, or plain http to a loopback
    // host.
    static bool isSecure(const QUrl& url);
    // The member name of a backup made at `time` in `chain`; a random id
    // stands in for a missing chain.
    static QString nameFor(const QDateTime& time, const std::optional<QString>& chain);
    static std::optional<QDateTime> timeOf(const QString& name);
};

} // namespace velkani
