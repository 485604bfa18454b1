#pragma once

// The recordings of the call family (state.calls().recordings()): runs the
// host's recorder once the engines settled consent, seals each finished
// file file to file into the account's "recordings" folder and keeps the
// recording index (VelkaniStorage::recordingIndex, saved whole after every
// change). One-to-one recordings are one file per consent; a group
// recording is a series of parts, a new part after every pause for a new
// member. Raw files live only in the account's private "tmp" folder, named
// from checked call ids. A seal that fails keeps its raw file and is tried
// again; after the last try the file goes and the user is told. Main thread
// only.

#include "app/state/calls/calls_hooks.h"
#include "app/state/common/life_token.h"
#include "app/util/clock.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace velkani {

class CallRecordings {
public:
    // A failed seal is tried again this long after, and at the next stop.
    static constexpr std::chrono::seconds kSealRetry { 30 };
    // Tries of one seal before its raw file is given up.
    static constexpr int kSealTries = 3;

    // `sendCallCtl`: one call signal to the peer of the one-to-one call;
    // `autoTranscribe`: starts the transcript (and summary) a call asked
    // for of a recording just sealed, without waiting for it.
    CallRecordings(CallsHooks& hooks, std::function<void(const QString&, const Json&)> sendCallCtl,
        std::function<void(const QString& key, bool summarise)> autoTranscribe);
    ~CallRecordings();

    // ---- the recorder, driven by the engines' hooks ----
    QCoro::Task<> _startCallRecording();
    QCoro::Task<> stopCallRecording();
    QCoro::Task<> _startGroupCallRecording();
    QCoro::Task<> stopGroupCallRecording(bool paused, QString reason);
    bool recording() const { return m_rec.has_value(); }
    bool groupRecording() const { return m_gRec.has_value(); }
    // The raw file of the running one-to-one recording or group part.
    std::optional<QString> rawPath() const;

    // Asks the host whether it can record, unless it already said so.
    QCoro::Task<> refreshAvailability();
    bool recorderAvailable() const { return m_available; }
    static constexpr bool platformRecordsCalls() { return true; }

    // ---- the list ----
    // Every (recording key, entry), newest "ts" first; no "ts" counts as 0.
    std::vector<std::pair<QString, Json>> callRecordings() const;
    std::optional<QString> recordingPath(const QString& name) const;
    bool recordingIsVideo(const QString& key) const;
    bool recordingNoExport(const QString& key) const;
    QCoro::Task<std::optional<QByteArray>> recordingThumb(QString key);
    // A plain copy in "tmp" that the caller disposes; none for an export
    // of a recording consented for in-app use only.
    QCoro::Task<std::optional<QString>> recordingPlainCopy(QString key, bool exportCopy = false);
    QCoro::Task<> renameRecording(QString key, QString label);
    // Also deletes the recording's transcripts and their files; its call
    // notes stay.
    QCoro::Task<> deleteRecording(QString key);

    // ---- settings of recording ----
    QCoro::Task<> setBlockCallRecording(bool blocked);
    bool callToolOn(const QString& tool) const;
    QCoro::Task<> setCallTool(QString tool, bool on);
    bool lowPowerEffective() const { return m_hooks.recordings.lowPowerEffective(); }

    // The last sentence about a recording that could not be kept; taken once.
    std::optional<QString> takeRecordingNotice() { return std::exchange(m_notice, std::nullopt); }
    const std::optional<QString>& recordingNotice() const { return m_notice; }

private:
    struct OneToOne {
        QString path;
        QString callId;
        QString peer;
        bool incoming = false;
        bool noExport = false;
        qint64 startedMs = 0;
    };
    struct GroupPart {
        QString path;
        QString gid;
        QString cid;
        bool noExport = false;
        qint64 startedMs = 0;
    };
    // A finished raw file on its way into "recordings".
    struct Seal {
        QString rawPath;
        // The entry without "k" and "ts".
        Json entry;
        // "call" or "gcall", and the action prefix "rec" or "grec".
        QString category;
        QString prefix;
        bool autoTranscript = false;
        bool autoSummary = false;
        int tries = 0;
    };

    struct Started {
        std::optional<QString> path;
        // Why the recorder did not start ("no_storage" without a root).
        std::optional<QString> failure;
    };
    QCoro::Task<Started> startRecorder(QString category, QString prefix, QString rawName);
    QCoro::Task<> abandonStart(QString path);
    QCoro::Task<> finish(Seal seal);
    // One try; false when it failed and the raw file was kept.
    QCoro::Task<bool> trySeal(Seal& seal);
    QCoro::Task<> retryPending();
    void armRetry();
    void giveUp(const Seal& seal);
    int linkNotes(const QString& callKey, const QString& recKey);
    void saveIndex();
    void saveTranscripts();
    void saveNotes();
    void notify() { m_hooks.notify(); }

    CallsHooks& m_hooks;
    std::function<void(const QString&, const Json&)> m_sendCallCtl;
    std::function<void(const QString&, bool)> m_autoTranscribe;
    std::optional<OneToOne> m_rec;
    std::optional<GroupPart> m_gRec;
    std::optional<QString> m_gRecSeries;
    int m_gRecPart = 1;
    bool m_available = false;
    // A start waits for the host; a second one meanwhile does nothing.
    bool m_starting = false;
    std::deque<Seal> m_pending;
    bool m_retrying = false;
    std::unique_ptr<ScheduledCall> m_retryTimer;
    std::optional<QString> m_notice;
    LifeToken m_life;
};

} // namespace velkani
