// A recording made text: the run through the host's transcriber, its
// progress and sentences, sealing the text, the translation and the
// transcript after a call.

#include "app/state/calls/call_transcripts.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/calls/call_indexes.h"
#include "app/state/calls/call_recordings.h"
#include "app/state/calls/transcript_languages.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"
#include "app/util/platform_constants.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace velkani {

// The recording has no plain copy to hand to the recogniser.
class RecordingUnreadable : public std::runtime_error {
public:
    RecordingUnreadable() : std::runtime_error("recording unreadable") { }
};

// The transcriber went (or its stream closed) before the run ended.
class TranscriberGone : public std::runtime_error {
public:
    TranscriberGone() : std::runtime_error("transcriber gone") { }
};

namespace {

qint64 secondsSince(qint64 startedMs)
{
    // Integer division drops the rest: 1999 ms counts as 1 second.
    return (Clock::instance().nowMs() - startedMs) / 1000;
}

// The pointer leads into the live index, so it must not be kept across a co_await, during which
// the entry may be deleted. An entry that is not an object counts as absent.
const Json* recordingEntry(const QString& key)
{
    const auto& index = VelkaniStorage::instance().recordingIndex;
    const auto found = index.find(key);
    return found == index.end() || !found->second.is_object() ? nullptr : &found->second;
}

// The same name serves as the file name and as the key in transcriptIndex, for example
// tr-1700000000000.txt.enc.
QString transcriptName(qint64 ts)
{
    return u"tr-"_s + QString::number(ts) + u".txt.enc"_s;
}

// A name neither in use nor on disk, for the transcript and for its
// translation one millisecond later.
qint64 freeTranscriptTime()
{
    VelkaniStorage& storage = VelkaniStorage::instance();
    const auto taken = [&](qint64 ts) {
        const std::optional<QString> path = storage.sealedBlobPath(u"transcripts", transcriptName(ts));
        // Both places are checked: a file may exist without an index entry, and an entry without
        // its file.
        return storage.transcriptIndex.contains(transcriptName(ts)) || (path && QFileInfo::exists(*path));
    };
    qint64 ts = Clock::instance().nowMs();
    // The pair must be free together. If 1000 is free but 1001 is taken, 1000 and 1001 are both
    // passed over, and 1002 is returned once 1002 and 1003 are free.
    while (taken(ts) || taken(ts + 1))
        ++ts;
    return ts;
}

QString passagesStatus(int n)
{
    return plural(n, u"Transcribing on this device… 1 passage"_s,
        u"Transcribing on this device… "_s + QString::number(n) + u" passages"_s);
}

// The sentence for the recogniser's error code.
QString errorSentence(const std::optional<QString>& code)
{
    if (code == u"unavailable"_s)
        return tx(u"No on-device speech model for this language."_s);
    if (code == u"unsupported"_s)
        return u"This "_s + tx(u"device"_s) + u" cannot transcribe on-device (Android 12+ needed)."_s;
    if (code == u"decode_fail"_s)
        return tx(u"Could not read the recording."_s);
    return tx(u"Transcription failed on this device ("_s + code.value_or(u"error"_s) + u")."_s);
}

// What one stored text is, beside the recording it was made from.
struct Made {
    QString rec;
    QString key;
    QString title;
    qint64 ts = 0;
    QString lang;
    QString mode;
    // Counted with QString::size, in UTF-16 units, so an emoji outside the basic plane counts as
    // two.
    qsizetype chars = 0;
};

Json madeEntry(const Json& recording, const Made& made)
{
    const auto peer = recording.find("peer");
    // "k" holds the key that sealing returned, not the entry's name in the index. "ts" is the
    // transcript's own time, while "recTs" is the recording's.
    return Json { { "k", made.key }, { "title", made.title }, { "rec", made.rec },
        { "peer", peer != recording.end() && peer->is_string() ? *peer : Json(nullptr) }, { "ts", made.ts },
        { "recTs", recording.value("ts", qint64(0)) }, { "ms", recording.value("ms", qint64(0)) },
        { "lang", made.lang }, { "mode", made.mode }, { "chars", made.chars } };
}

} // namespace

CallTranscripts::CallTranscripts(CallsHooks& hooks, CallRecordings& recordings)
    : m_hooks(hooks), m_recordings(recordings)
{
}

CallTranscripts::~CallTranscripts() = default;

QCoro::Task<bool> CallTranscripts::transcriberAvailable()
{
    return m_hooks.transcripts.available(transcribeLocale());
}

QCoro::Task<QString> CallTranscripts::speechPackStatus(QString locale)
{
    return m_hooks.transcripts.packStatus(std::move(locale));
}

QCoro::Task<QMap<QString, QStringList>> CallTranscripts::transcriberLanguages(QString locale)
{
    return m_hooks.transcripts.languages(std::move(locale));
}

QString CallTranscripts::transcribeLocale() const
{
    const QString& chosen = transcriptLang();
    // An empty choice means the device's language, looked up at each call.
    return chosen.isEmpty() ? TranscriptLanguages::deviceLocaleTag() : chosen;
}

void CallTranscripts::setTranscriptLang(QString tag)
{
    m_hooks.transcripts.transcriptLang() = tag;
    saveDetached(m_hooks.settings->saveTranscriptLang(std::move(tag)));
    notify();
}

void CallTranscripts::cancelTranscription()
{
    // This only asks the host to stop. The run still ends by its usual path, where a "cancelled"
    // event becomes its failure and endRun clears the marks.
    m_hooks.transcripts.cancel();
}

// Gives the sentence to show on failure, and none on success. None also comes back when this
// object went during a wait, so a caller has to check its own watch before reading it as success.
QCoro::Task<std::optional<QString>> CallTranscripts::transcribeRecording(QString key)
{
    const QString busy = tx(u"A transcript is already being made — one at a time."_s);
    const QString gone = tx(u"That recording is gone."_s);
    // Checked before the host is asked, so a hopeless request costs no wait, and again after it.
    if (m_transcribing)
        co_return busy;
    if (!recordingEntry(key))
        co_return gone;
    const LifeToken::Watch life = m_life.watch();
    auto asking = transcriberAvailable();
    const bool available = co_await std::move(asking);
    if (life.gone())
        co_return std::nullopt;
    // Another request, or the recording's deletion, may have come while the
    // host answered.
    if (m_transcribing)
        co_return busy;
    const Json* found = recordingEntry(key);
    if (!found)
        co_return gone;
    const QString locale = transcribeLocale();
    if (!available) {
        logState(u"call", u"transcript_fail", Json { { "why", "unavailable" }, { "locale", locale } });
        co_return tx(platform::kNoSpeechRecogniser.toString());
    }
    // A copy, because the recording may be deleted from the index during the waits below.
    const Json recording = *found;
    // No suspension lies between the check above and this line, so on the main thread two requests
    // cannot both pass. From here on the run has to reach endRun, or later requests would be told
    // that one is under way.
    m_transcribing = key;
    m_status = tx(u"Preparing…"_s);
    m_partial.clear();
    m_finals = 0;
    notify();
    logState(u"call", u"transcript_start",
        Json { { "locale", locale }, { "ms", recording.value("ms", qint64(0)) },
            { "video", recording.value("ct", std::string()) == "video/mp4" } });
    const qint64 startedMs = Clock::instance().nowMs();

    // Declared outside the try block so that the plain copy can still be disposed of after an
    // exception.
    std::optional<QString> copy;
    std::optional<QString> result;
    try {
        auto copying = m_recordings.recordingPlainCopy(key);
        copy = co_await std::move(copying);
        if (life.gone()) {
            // The storage is a singleton and can be used after this object is gone; the members
            // cannot, so endRun is left out on this path.
            VelkaniStorage::instance().disposeTmp(copy);
            co_return std::nullopt;
        }
        // Thrown so that this case shares the catch block's log line and sentence, and the
        // clean-up below it.
        if (!copy)
            throw RecordingUnreadable();
        auto recognising = recognise(locale, *copy, startedMs);
        const Recognised run = co_await std::move(recognising);
        if (life.gone()) {
            VelkaniStorage::instance().disposeTmp(copy);
            co_return std::nullopt;
        }
        const QString text = run.passages.join(u'\n');
        // A failure wins over sentences already recognised, so a cancelled or broken run stores no
        // partial transcript.
        if (run.failure) {
            logState(u"call", u"transcript_fail", Json { { "why", run.failure->left(60) } });
            result = run.failure;
        } else if (text.trimmed().isEmpty()) {
            logState(u"call", u"transcript_fail",
                Json { { "why", "no_speech" }, { "finals", m_finals }, { "s", secondsSince(startedMs) } });
            result = tx(u"No speech was recognised in this recording."_s);
        } else {
            auto storing = store(key, recording, text, run.mode, locale);
            result = co_await std::move(storing);
            if (life.gone()) {
                VelkaniStorage::instance().disposeTmp(copy);
                co_return std::nullopt;
            }
        }
    } catch (const std::exception& error) {
        logState(u"error", u"transcript_fail",
            Json { { "err", EventLog::errorType(error) }, { "msg", QString::fromUtf8(error.what()).left(60) } });
        // The details go to the log only; the user sees a general sentence.
        result = tx(u"Transcription failed on this device."_s);
    }
    VelkaniStorage::instance().disposeTmp(copy);
    if (!life.gone())
        endRun();
    co_return result;
}

void CallTranscripts::endRun()
{
    // This lets the next request in. m_finals is left as it is, since the next run resets it at
    // its start.
    m_transcribing.reset();
    m_status.clear();
    m_partial.clear();
    notify();
}

QCoro::Task<CallTranscripts::Recognised> CallTranscripts::recognise(QString locale, QString path, qint64 startedMs)
{
    m_status = tx(u"Transcribing on this device…"_s);
    notify();
    const LifeToken::Watch life = m_life.watch();
    // Filled as the events come; each is handled where it arrives.
    const auto run = std::make_shared<Recognised>();
    // The callback shares ownership of the result, so a late event cannot write to a finished
    // coroutine's frame, and the watch guards this object in the same way.
    auto recognising = m_hooks.transcripts.recognise(
        std::move(path), std::move(locale), [this, life, run, startedMs](const TranscribeEvent& event) {
            if (!life.gone())
                onEvent(event, *run, startedMs);
        });
    const bool ended = co_await std::move(recognising);
    // False means the stream closed before the run ended. An error the recogniser reports itself
    // arrives as an event and is returned in the result's failure instead.
    if (!ended)
        throw TranscriberGone();
    // No member is used after the wait, so the watch need not be checked here; transcribeRecording
    // does it.
    co_return *run;
}

void CallTranscripts::onEvent(const TranscribeEvent& event, Recognised& run, qint64 startedMs)
{
    const QString& type = event.type;
    if (type == u"download"_s) {
        const QString state = event.state.value_or(QString());
        // Every state but "done", a missing one included, shows the download sentence.
        m_status = state == u"done"_s ? tx(u"Transcribing on this device…"_s)
                                      : tx(u"Downloading the on-device speech model (once)…"_s);
        // Progress states would repeat in the log, so only the others are written.
        if (state != u"progress"_s)
            logState(u"call", u"transcript_model", Json { { "state", state } });
    } else if (type == u"progress"_s) {
        // Both numbers are needed; chunk 2 of 5 shows as "2/5", and otherwise the status stays as
        // it was.
        if (event.chunk && event.chunks)
            m_status = tx(u"Transcribing on this device… "_s + QString::number(*event.chunk) + u'/'
                + QString::number(*event.chunks));
    } else if (type == u"partial"_s) {
        // Each partial text replaces the one before it, as it is a guess at the sentence still
        // being spoken.
        m_partial = event.text.value_or(QString());
    } else if (type == u"final"_s) {
        const QString text = event.text.value_or(QString()).trimmed();
        if (!text.isEmpty()) {
            run.passages.append(text);
            ++m_finals;
            // The finished sentence now stands in the passages, so the guess would show it twice.
            m_partial.clear();
            m_status = passagesStatus(m_finals);
        }
    } else if (type == u"done"_s) {
        run.mode = event.mode.value_or(QString());
        const QString text = event.text.value_or(QString()).trimmed();
        // The closing text is used only when no final sentence came; added to existing passages,
        // it would repeat them.
        if (!text.isEmpty() && run.passages.isEmpty())
            run.passages = QStringList { text };
    } else if (type == u"error"_s) {
        logState(u"call", u"transcript_engine_error",
            Json { { "code", event.code.value_or(QString()) }, { "msg", event.message.value_or(QString()).left(60) },
                { "s", secondsSince(startedMs) } });
        run.failure = errorSentence(event.code);
    } else if (type == u"cancelled"_s) {
        run.failure = tx(u"Cancelled."_s);
    }
    notify();
}

QCoro::Task<std::optional<QString>> CallTranscripts::store(
    QString rec, Json recording, QString text, QString mode, QString locale)
{
    m_status = tx(u"Sealing…"_s);
    notify();
    const LifeToken::Watch life = m_life.watch();
    // Chosen once for both texts: translate relies on ts + 1 being free as well.
    const qint64 ts = freeTranscriptTime();
    const QString name = transcriptName(ts);
    std::optional<SealedFile> sealed;
    try {
        auto sealing = VelkaniStorage::instance().sealAndWrite(u"transcripts"_s, name, text.toUtf8());
        // A write error leaves sealed empty, which is turned into a sentence below, after the life
        // check.
        sealed = co_await std::move(sealing);
    } catch (const StorageWriteError&) {
    }
    if (life.gone())
        co_return std::nullopt;
    if (!sealed)
        co_return tx(u"Could not store the transcript."_s);
    const QString label = qstr(recording.value("label", std::string())).trimmed();
    const QString title = tx(u"Transcript · "_s) + (label.isEmpty() ? peerDisplay(recording) : label);
    // Added only once the file is written, so a failed write leaves no entry pointing at nothing.
    VelkaniStorage::instance().transcriptIndex[name]
        = madeEntry(recording, Made { rec, sealed->keyB64, title, ts, locale, mode, text.size() });
    // Saved before the translation starts, so the transcript is kept whatever becomes of that
    // step.
    saveIndex();
    logState(u"call", u"transcript_made", Json { { "chars", text.size() }, { "mode", mode } });
    // The recording and the text are moved only here, after their last use in the entry and the
    // log.
    auto translating = translate(rec, name, ts, std::move(recording), std::move(text), std::move(locale));
    co_await std::move(translating);
    // The transcript is stored, so the run counts as a success even when the translation was
    // skipped or failed.
    co_return std::nullopt;
}

QCoro::Task<> CallTranscripts::translate(
    QString rec, QString sourceKey, qint64 ts, Json recording, QString text, QString locale)
{
    const QString to = m_hooks.transcripts.translateTo();
    // No target language, or one the text is already in, ends the step without touching the
    // status.
    if (to.isEmpty() || TranscriptLanguages::_sameLanguage(to, locale))
        co_return;
    m_status = tx(u"Translating on this device…"_s);
    notify();
    const LifeToken::Watch life = m_life.watch();
    auto asking = m_hooks.transcripts.translate(text, locale, to);
    const std::optional<QString> translated = co_await std::move(asking);
    if (life.gone())
        co_return;
    if (!translated || translated->trimmed().isEmpty()) {
        logState(u"call", u"transcript_translate_skipped", Json { { "to", to } });
        co_return;
    }
    // The millisecond that freeTranscriptTime kept free next to the transcript's own.
    const QString name = transcriptName(ts + 1);
    std::optional<SealedFile> sealed;
    try {
        auto sealing = VelkaniStorage::instance().sealAndWrite(u"transcripts"_s, name, translated->toUtf8());
        sealed = co_await std::move(sealing);
    } catch (const StorageWriteError&) {
    }
    // A translation that could not be stored leaves the transcript as it is.
    if (life.gone() || !sealed)
        co_return;
    const QString title
        = tx(u"Transcript ("_s + TranscriptLanguages::languageName(to) + u") · "_s) + peerDisplay(recording);
    Json entry
        = madeEntry(recording, Made { rec, sealed->keyB64, title, ts + 1, to, u"translated"_s, translated->size() });
    // Ties the translation to its source by the transcript's name in the index, while "rec" still
    // names the recording.
    entry["from"] = sourceKey;
    VelkaniStorage::instance().transcriptIndex[name] = std::move(entry);
    saveIndex();
    logState(u"call", u"transcript_translated", Json { { "to", to }, { "chars", translated->size() } });
}

QString CallTranscripts::peerDisplay(const Json& recording) const
{
    const QString peer = qstr(recording.value("peer", std::string()));
    if (!peer.isEmpty()) {
        // A name is shown only while there is a connected conversation with the peer; otherwise
        // the placeholder below is used.
        if (const std::optional<Conversation> chat = m_hooks.connectedConversation(peer))
            return m_hooks.contactDisplay(*chat);
    }
    // The screens put the handle in place of the placeholder.
    return u"Former :Handle"_s;
}

QCoro::Task<> CallTranscripts::_autoTranscribeAfterCall(QString key, bool summarise)
{
    const LifeToken::Watch life = m_life.watch();
    co_await delayFor(kAutoDelay);
    if (life.gone())
        co_return;
    // Takes the same path as a request by hand, so a run already under way makes this one fail
    // with the busy sentence, which is logged and not tried again.
    auto running = transcribeRecording(key);
    const std::optional<QString> failure = co_await std::move(running);
    // This has to come before the result is read, since none would otherwise pass for success.
    if (life.gone())
        co_return;
    if (failure) {
        logState(u"call", u"auto_transcript_fail", Json { { "why", failure->left(40) } });
        co_return;
    }
    if (!summarise)
        co_return;
    // The run returns only a failure sentence, so the new transcript is found again through its
    // recording's key.
    if (const std::optional<QString> transcript = transcriptForRecording(key)) {
        auto summarising = summarizeTranscript(*transcript);
        co_await std::move(summarising);
    }
}

void CallTranscripts::saveIndex()
{
    // The index becomes text at the call, so the detached save writes it as it stands now,
    // whatever changes follow.
    saveDetached(m_hooks.settings->saveTranscripts(indexText(VelkaniStorage::instance().transcriptIndex)));
}

} // namespace velkani
