// Starting and stopping the recorder, and sealing what it wrote.

#include "app/state/calls/call_recordings.h"

#include "app/calls/call_engine.h"
#include "app/calls/call_ids.h"
#include "app/calls/group_call_engine.h"
#include "app/calls/group_call_ids.h"
#include "app/crypto/media/media_seal.h"
#include "app/data/velkani_storage.h"
#include "app/l10n/lang.h"
#include "app/platform/platform_kind.h"
#include "app/state/common/state_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

qint64 nowMs()
{
    return Clock::instance().nowMs();
}

QString recordingContentType()
{
    return PlatformKind::callRecordingContentType().toString();
}

} // namespace

CallRecordings::CallRecordings(CallsHooks& hooks, std::function<void(const QString&, const Json&)> sendCallCtl,
    std::function<void(const QString& key, bool summarise)> autoTranscribe)
    : m_hooks(hooks), m_sendCallCtl(std::move(sendCallCtl)), m_autoTranscribe(std::move(autoTranscribe))
{
}

CallRecordings::~CallRecordings() = default;

// The one-to-one file is looked at first; the group part answers only when there is none.
std::optional<QString> CallRecordings::rawPath() const
{
    if (m_rec)
        return m_rec->path;
    if (m_gRec)
        return m_gRec->path;
    return std::nullopt;
}

QCoro::Task<> CallRecordings::refreshAvailability()
{
    // Only a yes is final. After a no, the next call asks the host again.
    if (m_available)
        co_return;
    // This object can be destroyed while a coroutine waits. The watch lives in the coroutine's own
    // frame, so it can still be asked afterwards, and no member may be touched before it has been.
    const LifeToken::Watch life = m_life.watch();
    auto asking = m_hooks.recordings.recorderAvailable();
    const bool available = co_await std::move(asking);
    if (life.gone() || available == m_available)
        co_return;
    m_available = available;
    notify();
}

// Starts the host's recorder on a raw file of that name in "tmp"; while it
// waits, a second start does nothing.
QCoro::Task<CallRecordings::Started> CallRecordings::startRecorder(QString category, QString prefix, QString rawName)
{
    VelkaniStorage& storage = VelkaniStorage::instance();
    const std::optional<QString> tmp = storage.dirFor(u"tmp");
    Started started;
    if (!storage.root() || !tmp || !QDir().mkpath(*tmp)) {
        started.failure = u"no_storage"_s;
    } else {
        const LifeToken::Watch life = m_life.watch();
        // One flag serves both kinds of recording, so a one-to-one start and a group start also
        // keep each other out. It is set only around the wait; the storage failure above never
        // sets it.
        m_starting = true;
        started.path = *tmp + u'/' + rawName;
        auto starting = m_hooks.recordings.startRecorder(*started.path);
        started.failure = co_await std::move(starting);
        if (life.gone())
            co_return started;
        m_starting = false;
    }
    if (started.failure) {
        // Cut once here, so the log and the engine that the caller reports to get the same short
        // text.
        started.failure = started.failure->left(60);
        logState(category, prefix + u"_start_fail"_s, Json { { "why", *started.failure } });
    }
    co_return started;
}

// Stops the recorder before removing its file. After the wait it uses only its own copy of the
// path and no member, which is why it needs no life check.
QCoro::Task<> CallRecordings::abandonStart(QString path)
{
    auto stopping = m_hooks.recordings.stopRecorder();
    co_await std::move(stopping);
    QFile::remove(path);
}

QCoro::Task<> CallRecordings::_startCallRecording()
{
    CallEngine& engine = m_hooks.engine();
    // Holding the pointer lets the code after the wait tell whether the engine still has this very
    // session or has moved on to another call.
    const CallSessionPtr session = engine.session();
    // Raw files are named from the call id only once it has its form.
    if (!session || m_rec || m_starting || !isCallId(session->callId))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    auto starting = startRecorder(
        u"call"_s, u"rec"_s, u"rec-"_s + session->callId.left(8) + PlatformKind::callRecordingExt().toString());
    const Started started = co_await std::move(starting);
    if (life.gone())
        co_return;
    if (started.failure) {
        // The call may have ended or been replaced while the host was starting; a failure is
        // reported only to the call it belongs to.
        if (engine.session() == session)
            engine.reportRecordingFailed(*started.failure);
        notify();
        co_return;
    }
    const QString path = *started.path;
    // Filled before the engine is told, so recording() and rawPath() already answer during
    // setLocalRecording().
    m_rec = OneToOne { .path = path,
        .callId = session->callId,
        .peer = session->peer,
        .incoming = session->incoming,
        .noExport = session->noExport,
        .startedMs = nowMs() };
    // Either the call changed during the wait or the engine turned the recording down. m_rec is
    // emptied before the recorder is stopped, so a stop arriving meanwhile finds nothing to seal.
    if (engine.session() != session || !engine.setLocalRecording(true)) {
        m_rec.reset();
        auto abandoning = abandonStart(path);
        co_await std::move(abandoning);
    }
    if (!life.gone())
        notify();
}

QCoro::Task<> CallRecordings::stopCallRecording()
{
    if (!m_rec)
        co_return;
    // Cleared before the first wait: a second stop (a withdrawal, then the
    // teardown) finds nothing to do.
    const OneToOne rec = *std::exchange(m_rec, std::nullopt);
    CallEngine& engine = m_hooks.engine();
    // The session's wishes are read before the wait, since the session may be gone or replaced
    // once the recorder has stopped.
    const CallSessionPtr session = engine.session();
    // The call screen may have asked for a transcript during the call.
    const bool sameCall = session && session->callId == rec.callId;
    const bool autoSummary = sameCall && session->autoSummarize;
    // A summary implies a transcript: with autoSummarize set and autoTranscribe not, both flags
    // end up true.
    const bool autoTranscript = sameCall && (session->autoTranscribe || autoSummary);
    if (session && session->callId == rec.callId)
        engine.setLocalRecording(false);
    const LifeToken::Watch life = m_life.watch();
    auto stopping = m_hooks.recordings.stopRecorder();
    const std::optional<qint64> ms = co_await std::move(stopping);
    if (life.gone())
        co_return;
    Json entry = Json::object();
    entry["peer"] = rec.peer;
    // If the host gives no length, the clock time since the start stands in: started at 1000 and
    // now 61000 gives 60000 ms.
    entry["ms"] = ms.value_or(nowMs() - rec.startedMs);
    entry["video"] = false;
    entry["in"] = rec.incoming;
    entry["call"] = rec.callId;
    if (rec.noExport)
        entry["nx"] = true;
    entry["ct"] = recordingContentType();
    auto finishing = finish(Seal { rec.path, std::move(entry), u"call"_s, u"rec"_s, autoTranscript, autoSummary });
    co_await std::move(finishing);
    if (!life.gone())
        notify();
}

QCoro::Task<> CallRecordings::_startGroupCallRecording()
{
    GroupCallEngine& group = m_hooks.groupEngine();
    if (!group.gid() || !group.cid() || m_gRec || m_starting || !isGroupCallId(*group.cid()))
        co_return;
    // Copied, because the engine may have left this group call by the time the recorder has
    // started.
    const QString gid = *group.gid();
    const QString cid = *group.cid();
    const LifeToken::Watch life = m_life.watch();
    // The part number is in the name because the raw file of an earlier part may still be waiting
    // for its seal. The second part ends in "-p2" before the extension.
    auto starting = startRecorder(u"gcall"_s, u"grec"_s,
        u"grec-"_s + cid.left(8) + u"-p"_s + QString::number(m_gRecPart) + PlatformKind::callRecordingExt().toString());
    const Started started = co_await std::move(starting);
    if (life.gone())
        co_return;
    if (started.failure) {
        if (group.cid() == cid)
            group.reportGroupRecordingFailed(*started.failure);
        notify();
        co_return;
    }
    const QString path = *started.path;
    m_gRec = GroupPart { path, gid, cid, group.noExportRequested(), nowMs() };
    // Remembers whether this part began the series, so that an abandoned start undoes only what it
    // set itself.
    const bool opened = !m_gRecSeries;
    if (opened)
        m_gRecSeries = u"g:"_s + gid + u':' + cid;
    if (group.cid() != cid || !group.setGroupRecording(true)) {
        m_gRec.reset();
        // A series kept open by an earlier paused part stays open.
        if (opened)
            m_gRecSeries.reset();
        auto abandoning = abandonStart(path);
        co_await std::move(abandoning);
    }
    if (!life.gone())
        notify();
}

QCoro::Task<> CallRecordings::stopGroupCallRecording(bool paused, QString reason)
{
    if (!m_gRec || !m_gRecSeries) {
        // A series paused between parts ends without a part to seal.
        if (!paused) {
            m_gRecSeries.reset();
            m_gRecPart = 1;
        }
        co_return;
    }
    // The part, its series and its number are all taken before the first wait, because the members
    // are changed below and a new part may start while this one is being stopped.
    const GroupPart part = *std::exchange(m_gRec, std::nullopt);
    const QString series = *m_gRecSeries;
    const int partNo = m_gRecPart;
    GroupCallEngine& group = m_hooks.groupEngine();
    // A pause requests neither transcript nor summary; the group's wishes are applied only to the
    // part sealed by the final stop.
    const bool autoSummary = !paused && group.autoSummarize();
    const bool autoTranscript = !paused && (group.autoTranscribe() || autoSummary);
    // A pause keeps the series and raises the number; the final stop clears both. Pausing part 1
    // sets m_gRecPart to 2, the next part is sealed as "part" 2 in the same series, and the final
    // stop puts the number back to 1. The engine is told that recording ended only in that last
    // case.
    if (paused) {
        m_gRecPart = partNo + 1;
    } else {
        m_gRecPart = 1;
        m_gRecSeries.reset();
        group.setGroupRecording(false);
    }
    const LifeToken::Watch life = m_life.watch();
    auto stopping = m_hooks.recordings.stopRecorder();
    const std::optional<qint64> ms = co_await std::move(stopping);
    if (life.gone())
        co_return;
    Json entry = Json::object();
    entry["gid"] = part.gid;
    entry["cid"] = part.cid;
    entry["ms"] = ms.value_or(nowMs() - part.startedMs);
    entry["video"] = false;
    entry["group"] = true;
    // "call" has the same form as a note's call key, which is what linkNotes() compares; all parts
    // of a series therefore share one call key.
    entry["call"] = series;
    entry["series"] = series;
    entry["part"] = partNo;
    if (part.noExport)
        entry["nx"] = true;
    if (paused) {
        entry["paused"] = true;
        entry["pausedReason"] = reason.left(32);
    }
    entry["ct"] = recordingContentType();
    auto finishing = finish(Seal { part.path, std::move(entry), u"gcall"_s, u"grec"_s, autoTranscript, autoSummary });
    co_await std::move(finishing);
    if (!life.gone())
        notify();
}

// Takes a stopped recording to its end: sealed, dropped because its raw file is gone, or queued
// for another try. The seal is passed by value because it must outlive the waits here and may move
// into m_pending.
QCoro::Task<> CallRecordings::finish(Seal seal)
{
    const LifeToken::Watch life = m_life.watch();
    // Seals kept from earlier stops are tried again first.
    auto retrying = retryPending();
    co_await std::move(retrying);
    if (life.gone())
        co_return;
    if (!QFileInfo::exists(seal.rawPath)) {
        logState(seal.category, seal.prefix + u"_lost"_s);
        co_return;
    }
    auto sealing = trySeal(seal);
    const bool done = co_await std::move(sealing);
    if (life.gone() || done)
        co_return;
    if (seal.tries >= kSealTries) {
        giveUp(seal);
        co_return;
    }
    m_pending.push_back(std::move(seal));
    armRetry();
}

// True means there is nothing left to try again, which isn't the same as sealed: the outer catch
// returns true as well, after disposing of the raw file. Only a failed sealFile() gives false. The
// reference must stay valid across the wait, so both callers keep the seal in their own frame.
QCoro::Task<bool> CallRecordings::trySeal(Seal& seal)
{
    VelkaniStorage& storage = VelkaniStorage::instance();
    // Counted before the attempt. With kSealTries at 3, a seal that keeps failing is queued after
    // tries 1 and 2 and given up after try 3.
    ++seal.tries;
    const LifeToken::Watch life = m_life.watch();
    try {
        const std::optional<QString> folder = storage.dirFor(u"recordings");
        if (!folder)
            throw std::runtime_error("no recordings folder");
        // This value becomes both the file name and the entry's "ts". If the name for 1000 is
        // taken, the recording is stored under 1001 in both places.
        qint64 ts = nowMs();
        // Two recordings sealed in one millisecond get names of their own.
        while (QFileInfo::exists(*folder + u"/rec-"_s + QString::number(ts) + u".m4a.enc"_s))
            ++ts;
        const QString name = u"rec-"_s + QString::number(ts) + u".m4a.enc"_s;
        const QString sealedPath = *folder + u'/' + name;
        // Measured now, because the raw file is already disposed of when the size is logged.
        const qint64 bytes = QFileInfo(seal.rawPath).size();
        std::optional<MediaV2Key> key;
        try {
            auto sealing = MediaCryptoV2::sealFile(seal.rawPath, sealedPath);
            key = co_await std::move(sealing);
        } catch (const std::exception&) {
            // Removes whatever a failed seal left at the target. The key stays empty, which leads
            // to the retry below instead of the outer catch.
            QFile::remove(sealedPath);
        }
        if (life.gone())
            co_return true;
        if (!key) {
            logState(seal.category, seal.prefix + u"_seal_retry"_s, Json { { "try", seal.tries } });
            co_return false;
        }
        // The raw file goes only after a key came back; until then it is needed for the next try.
        storage.disposeTmp(seal.rawPath);
        Json entry = Json::object();
        entry["k"] = key->encode();
        entry["ts"] = ts;
        // update() overwrites equal keys, so the prepared entry must not bring a "k" or "ts" of
        // its own.
        entry.update(seal.entry);
        storage.recordingIndex[name] = entry;
        saveIndex();
        const int notes = linkNotes(qstr(entry.value("call", std::string())), name);
        Json data = { { "ms", entry.value("ms", qint64(0)) }, { "bytes", bytes }, { "video", false } };
        if (seal.category == u"gcall"_s) {
            data["part"] = entry.value("part", 1);
            data["paused"] = entry.value("paused", false);
        }
        data["notes"] = notes;
        logState(seal.category, seal.prefix + u"_sealed"_s, data);
        // Low power is checked now, at sealing time, and drops the automatic transcript instead of
        // postponing it.
        if (seal.autoTranscript && lowPowerEffective())
            logState(seal.category, u"auto_transcript_skip"_s, Json { { "why", "low_power" } });
        else if (seal.autoTranscript)
            m_autoTranscribe(name, seal.autoSummary);
        notify();
    } catch (const std::exception& error) {
        logState(
            u"error"_s, seal.prefix + u"_seal_err"_s, Json { { "err", QString::fromUtf8(error.what()).left(60) } });
        storage.disposeTmp(seal.rawPath);
    }
    co_return true;
}

// Gives each waiting seal one more try. It runs from the timer and from finish(), and m_retrying
// keeps a second run out while the first one waits.
QCoro::Task<> CallRecordings::retryPending()
{
    if (m_retrying || m_pending.empty())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    m_retrying = true;
    m_retryTimer.reset();
    // Swapping the queue out means seals that fail again go into a fresh m_pending and aren't
    // tried twice in one run. finish() can also add to m_pending during the waits.
    std::deque<Seal> waiting = std::exchange(m_pending, {});
    while (!waiting.empty()) {
        Seal seal = std::move(waiting.front());
        waiting.pop_front();
        if (!QFileInfo::exists(seal.rawPath)) {
            logState(seal.category, seal.prefix + u"_lost"_s);
            continue;
        }
        auto sealing = trySeal(seal);
        const bool done = co_await std::move(sealing);
        if (life.gone())
            co_return;
        if (done)
            continue;
        if (seal.tries >= kSealTries)
            giveUp(seal);
        else
            m_pending.push_back(std::move(seal));
    }
    m_retrying = false;
    // Covers the seals that failed again as well as those finish() queued in the meantime.
    if (!m_pending.empty())
        armRetry();
}

void CallRecordings::armRetry()
{
    const LifeToken::Watch life = m_life.watch();
    m_retryTimer = Clock::instance().schedule(kSealRetry, [this, life] {
        // Must come before m_retryTimer is used, since that member is gone together with the
        // object.
        if (life.gone())
            return;
        // The handle goes once the event loop is back: its timer is still
        // delivering this call.
        QTimer::singleShot(0, [spent = m_retryTimer.release()] { delete spent; });
        // m_retryTimer was released above, so the reset() in retryPending() can't delete the
        // handle whose timer is still running. A QCoro task starts at once and runs on without its
        // Task object, so dropping it is enough.
        auto retrying = retryPending();
        Q_UNUSED(retrying);
    });
}

void CallRecordings::giveUp(const Seal& seal)
{
    VelkaniStorage::instance().disposeTmp(seal.rawPath);
    logState(seal.category, seal.prefix + u"_seal_fail"_s, Json { { "tries", seal.tries } });
    // Kept until a screen takes it with takeRecordingNotice(); a later failure replaces it.
    m_notice = tx(u"A call recording could not be saved."_s);
    notify();
}

// Ties the notes of a call to a recording just sealed. A note that already has "rec" keeps it, so
// the first sealed part of a group series gets the notes: with two notes, part 1 returns 2, and
// part 2 returns 0 unless more were written. The call key must not be empty, because a note
// without a call reads as empty here and would match.
int CallRecordings::linkNotes(const QString& callKey, const QString& recKey)
{
    int linked = 0;
    for (auto& [key, note] : VelkaniStorage::instance().callNotes) {
        if (note.is_object() && note.value("call", std::string()) == callKey.toStdString() && !note.contains("rec")) {
            note["rec"] = recKey;
            ++linked;
        }
    }
    if (linked > 0)
        saveNotes();
    return linked;
}

} // namespace velkani
