#pragma once

// One device-sync run over a connected, sealed transport. Both devices run
// the same session: each sends its manifest, builds from the other's
// manifest a delta of what the other lacks, sends it, imports the delta it
// receives and reports how many items it took in. Incoming frames are
// handled one at a time in arrival order while this device is still
// sending, so the two directions never wait for each other.

#include "app/sync/sync_failure.h"
#include "app/sync/sync_inbound.h"
#include "app/sync/sync_stage.h"
#include "app/sync/sync_transport.h"
#include "app/util/json.h"
#include "app/util/one_shot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velkani {

struct SyncSessionHooks {
    // This device's manifest, a JSON object.
    std::function<QCoro::Task<Json>()> manifest;
    // The path of a sealed delta file for the other device's manifest, or
    // none when there is nothing to send.
    std::function<QCoro::Task<std::optional<QString>>(Json otherManifest)> delta;
    // Imports a received delta file: the items taken in, or none when it
    // could not be taken.
    std::function<QCoro::Task<std::optional<qint64>>(QString path)> importDelta;
    // One event under the category "sync": counts and stage names only.
    std::function<void(QString action, Json data)> log;
    std::function<void(qint64 sent, qint64 toSend, qint64 received, qint64 toReceive)> progress;
    std::function<void(SyncStage stage)> stage;
};

class SyncSession : public std::enable_shared_from_this<SyncSession> {
public:
    // Received deltas are written to `temporaryFolder`.
    static std::shared_ptr<SyncSession> create(
        std::shared_ptr<SyncTransport> transport, SyncSessionHooks hooks, QString temporaryFolder);

    // The whole run, once per session: both counts, or a SyncFailure. Either
    // way the transport is closed and every delta file of the run deleted.
    QCoro::Task<SyncResult> run();

private:
    struct Event {
        std::optional<SyncFrame> frame;
        std::exception_ptr error;
    };

    SyncSession(std::shared_ptr<SyncTransport> transport, SyncSessionHooks hooks, QString temporaryFolder);

    QCoro::Task<SyncResult> exchange();
    QCoro::Task<> cleanUp();

    QCoro::Task<> sendBlob(QString kind, std::optional<QString> path, std::optional<QByteArray> bytes);
    QCoro::Task<> pushChunk(QByteArray chunk, Sha256& sha);
    QCoro::Task<> sendJson(Json frame);
    QCoro::Task<SyncBlob> awaitBlob(QString kind);

    void enqueue(Event event);
    static QCoro::Task<> pump(std::shared_ptr<SyncSession> self);
    QCoro::Task<> handle(Event event);
    void onFrame(const SyncFrame& frame);
    void onText(const QString& text);
    void onBlobHeader(const Json& frame);
    void onBlobEnd(const Json& frame);

    OneShot<SyncBlob>& waitFor(const QString& kind);
    void fail(std::exception_ptr error);
    void reportStage(SyncStage stage);
    void reportProgress();

    std::shared_ptr<SyncTransport> m_transport;
    SyncSessionHooks m_hooks;
    QString m_temporaryFolder;
    qint64 m_sent = 0;
    qint64 m_toSend = 0;
    qint64 m_received = 0;
    qint64 m_toReceive = 0;
    std::map<QString, OneShot<SyncBlob>> m_waiting;
    OneShot<qint64> m_otherCount;
    std::unique_ptr<SyncInbound> m_inbound;
    std::deque<Event> m_queue;
    bool m_pumping = false;
    bool m_finished = false;
    std::optional<SyncFailure> m_failure;
    std::optional<QString> m_producedDelta;
};

} // namespace velkani
