#pragma once

// The maker's cloud backup service as the local relay serves it: one
// CloudService per data region, each on a server (and listener) of its own.
// Every POST "/v1/<operation>" must carry "x-vlk-sig", the Ed25519
// signature of "velkani/cloud/v1|/v1/<operation>|" and the body by the key
// in its "pub" ("bad_signature" otherwise), a "ts" within five minutes of
// the service's clock ("stale"), and, where it names a member, a member
// name "<14 digits>-<8 lower-case hex>.vlkb" ("bad_name"); all of it is
// checked before anything stored is touched. Backups are kept in memory per
// public key: "list", "wipe", the profile snapshot ("profile",
// "profile_get"), uploads in parts ("start", "parts" handing out up to 64
// links at a time, "done", "abort") and downloads ("get"), the bytes going
// through links on the same origin that expire after fifteen minutes of
// the service's clock, and "del". The control makes an operation answer a
// chosen status and body once, makes part uploads fail, cuts a download
// short and turns chains off.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velkani::relay {

class RelayServer;

class CloudService {
public:
    // Bytes of one upload part unless told.
    static constexpr qint64 kPartSize = 8 * 1024 * 1024;

    // `nowMs`: the service's clock; the system clock when empty.
    CloudService(RelayServer& server, QString region, std::function<qint64()> nowMs = {});
    ~CloudService();

    const QString& region() const { return m_region; }

    // The next request of `operation` with a valid signature answers this.
    void answerOnce(const QString& operation, int status, QByteArray body);
    // Whether "list" says chains are kept (true unless told).
    void keepChains(bool keep) { m_chains = keep; }
    // The part size of uploads started from now on.
    void setPartSize(qint64 bytes);
    // The next `times` part uploads answer `status` without storing.
    void failParts(int status, int times);
    // The next download sends only its first `bytes` bytes.
    void shortenNextDownload(qint64 bytes);
    // Part uploads that arrived, whatever their answer.
    int partPuts() const;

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
