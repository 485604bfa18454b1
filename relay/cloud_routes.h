#pragma once

// The maker's cloud backup service as the local relay serves it: one
// CloudService per data region, each on a server (and listener) of its own.
// Every POST "/v1/<operation>" must carry "x-vlk-sig", the Ed25519
// signature of "velkani/cloud/v1|/v1/<operation>|" and the body by the key
// in its "pub" ("bad_signature" otherwise), and a "ts" within five minutes
// of the service's clock ("stale"). Backups are kept in memory per public
// key: "list", "wipe", the profile snapshot ("profile", "profile_get"), and
// uploads and downloads through one-part addresses on the same origin
// ("start", "parts", "done", "abort", "get", "del"). The control makes an
// operation answer a chosen status and body once, and turns chains off.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velkani::relay {

class RelayServer;

class CloudService {
public:
    // `nowMs`: the service's clock; the system clock when empty.
    CloudService(RelayServer& server, QString region, std::function<qint64()> nowMs = {});
    ~CloudService();

    const QString& region() const { return m_region; }

    // The next request of `operation` with a valid signature answers this.
    void answerOnce(const QString& operation, int status, QByteArray body);
    // Whether "list" says chains are kept (true unless told).
    void keepChains(bool keep) { m_chains = keep; }

    struct Captured {
        QString operation;
        QByteArray body;
        QByteArray signature;
    };
    // Every signed request as it arrived, oldest first.
    const std::vector<Captured>& requests() const { return m_requests; }
    // The names stored under the key `pub` (base64url), in name order.
    std::vector<QString> names(const QString& pub) const;

private:
    struct State;
    QString m_region;
    bool m_chains = true;
    std::vector<Captured> m_requests;
    std::unique_ptr<State> m_state;
};

} // namespace velkani::relay
