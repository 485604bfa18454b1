/*
 * Builds the list of call recordings and call notes and carries out what the user picks on a row.
 * rebuild turns the app state's recordings, transcripts and notes into variant maps for the view,
 * while pick, share and playVideo start coroutines that ask, wait and act. The page or the app
 * state may go during a wait, so guarded pointers are tested or the state is fetched again before
 * work goes on. A plain copy of a recording passes from plainCopy to the share sheet or to the
 * receiver of videoReady, and the duty to dispose of it goes along.
 */
#include "app/screens/calls/call_records_controller.h"

#include "app/kit/labels/text_popup.h"
#include "app/kit/sheets/kit_routes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/media/view/sealed_audio_row.h"
#include "app/platform/share_sheet.h"
#include "app/screens/calls/call_records_rules.h"
#include "app/screens/calls/speech_pack.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/media/media_family.h"

#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kRecordOnlyNotice = u"They allowed this recording to be kept in Velkani only, not shared."_s;
const QString kOneAtATime = u"A transcript is already being made — one at a time."_s;

// A missing key and a value of another type both give an empty string, so callers test only for
// emptiness.
QString recordText(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

// Zero stands for a missing or non-numeric value: an entry without "ms" counts as one of unknown
// length in audioRow, and one without "ts" sorts below the dated ones.
qint64 recordInt(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_number() ? found->get<qint64>() : 0;
}

// Carries the same "kind", "key" and "ts" fields as a recording's row, so the view can tell the
// two apart and the sort in rebuild can compare them.
QVariantMap recordsNoteItem(const QString& key, const Json& note)
{
    return { { u"kind"_s, u"note"_s }, { u"key"_s, key }, { u"ts"_s, double(recordInt(note, "ts")) },
        { u"title"_s, recordText(note, "title") }, { u"body"_s, recordText(note, "body") } };
}

} // namespace

CallRecordsController::CallRecordsController(QObject* parent) : QObject(parent)
{
}

CallRecordsController::~CallRecordsController() = default;

// Until this runs, rebuild returns at once, so properties set while QML creates the object do not
// each build the list.
void CallRecordsController::componentComplete()
{
    m_complete = true;
    rebuild();
}

// May be null. The pointer is a plain one and must not be kept across a co_await; fetch it again,
// or hold it in a QPointer.
AppState* CallRecordsController::state()
{
    return AppScope::maybeOf(this, &CallRecordsController::rebuild);
}

void CallRecordsController::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

// Starts from an empty list each time. Without an app state the list stays empty and changed is
// still emitted, so the view drops its old rows.
void CallRecordsController::rebuild()
{
    if (!m_complete)
        return;
    m_items.clear();
    AppState* s = state();
    if (!s) {
        Q_EMIT changed();
        return;
    }
    CallTranscripts& transcripts = s->calls().transcripts();
    CallRecordings& recordings = s->calls().recordings();
    CallNotes& notes = s->calls().screen().notes();
    // One flag for the whole list: it is true while some recording is being transcribed, whichever
    // row that belongs to.
    m_transcribing = transcripts.transcribingRecording().has_value();
    for (const auto& [key, entry] : CallRecordsRules::filtered(*s, m_search)) {
        // Gathered per recording because menuItems decides from these facts alone which choices
        // the row offers.
        RecordingFacts facts;
        facts.hasNotes = !notes.notesForRecording(key).empty();
        const std::optional<QString> transcript = transcripts.transcriptForRecording(key);
        facts.hasTranscript = transcript.has_value();
        const std::optional<QString> translation = transcripts.translationForRecording(key);
        facts.hasTranslation = translation.has_value();
        if (translation)
            facts.translationLanguage = transcripts.transcriptLanguageName(*translation);
        facts.recordOnly = recordings.recordingNoExport(key);
        // A summary is stored under the transcript's key and not the recording's, so without a
        // transcript there is none to look for.
        const bool hasSummary = transcript && transcripts.summaryFor(*transcript).has_value();
        const qint64 ms = recordInt(entry, "ms");
        m_items.append(QVariantMap {
            { u"kind"_s, u"rec"_s },
            { u"key"_s, key },
            { u"ts"_s, double(recordInt(entry, "ts")) },
            { u"who"_s, CallRecordsRules::whoOf(*s, entry) },
            { u"date"_s, CallRecordsRules::dateText(recordInt(entry, "ts")) },
            { u"video"_s, recordings.recordingIsVideo(key) },
            { u"ms"_s, double(ms) },
            { u"pill"_s, CallRecordsRules::lengthPill(ms).value_or(QString()) },
            { u"recordOnly"_s, facts.recordOnly },
            { u"hasNotes"_s, facts.hasNotes },
            { u"hasTranscript"_s, facts.hasTranscript },
            { u"hasSummary"_s, hasSummary },
            { u"menu"_s, CallRecordsRules::menuItems(facts) },
        });
    }
    // These notes get rows of their own; notes tied to a recording show only as hasNotes on its
    // row. They are added before the sort so that both kinds mix by time.
    for (const auto& [key, note] : notes.orphanCallNotes())
        m_items.append(recordsNoteItem(key, note));
    // Newest first. Being stable, the sort keeps recordings before notes of the same time:
    // recordings at 300 and 200 and a note at 300 come out as recording 300, note 300, recording
    // 200.
    std::stable_sort(m_items.begin(), m_items.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(u"ts"_s).toDouble() > b.toMap().value(u"ts"_s).toDouble();
    });
    Q_EMIT changed();
}

// Returns a copy, so the result stays valid when the recordings change during a wait. It searches
// the list from the start on each call, and gives none for a key that has been deleted.
std::optional<Json> CallRecordsController::entryOf(const QString& key)
{
    AppState* s = state();
    if (!s)
        return std::nullopt;
    for (auto& [k, entry] : s->calls().recordings().callRecordings()) {
        if (k == key)
            return entry;
    }
    return std::nullopt;
}

QString CallRecordsController::whoOf(const QString& key)
{
    const std::optional<Json> entry = entryOf(key);
    AppState* s = state();
    return entry && s ? CallRecordsRules::whoOf(*s, *entry) : QString();
}

// Makes a player row for one recording. The row's callbacks hold the app state and the key but not
// this controller, so they do not depend on the list staying alive.
QObject* CallRecordsController::audioRow(QQuickItem* owner, const QString& key)
{
    AppState* s = state();
    if (!owner || !s)
        return nullptr;
    auto* row = new SealedAudioRow(owner);
    const QPointer<AppState> guard = s;
    // The captures live in the closure that the row holds, and the row may go during the wait.
    // That is why they are read only before the co_await, and only the local path after it.
    row->load = [guard, key]() -> QCoro::Task<std::optional<QString>> {
        if (!guard)
            co_return std::nullopt;
        auto copying = guard->calls().recordings().recordingPlainCopy(key);
        const std::optional<QString> path = co_await std::move(copying);
        co_return path;
    };
    row->release = [](const QString& path) { MediaFamily::disposeTmpCopy(path); };
    const std::optional<Json> entry = entryOf(key);
    const qint64 ms = entry ? recordInt(*entry, "ms") : 0;
    row->setTitle(entry ? CallRecordsRules::whoOf(*s, *entry) : QString());
    // An entry with "ms" 90000 passes 90000 and an empty probe key; one with 0 or no "ms" passes
    // -1 and a probe key made of "rec:" and the recording's key.
    row->setKnownDurationMs(ms >= 1 ? ms : -1);
    // An unknown length is measured once and kept under this key.
    row->setProbeKey(ms >= 1 ? QString() : u"rec:"_s + key);
    row->setPlaybackKind(u"call"_s);
    // Comes last, so that the row starts with its callbacks, title and length already in place.
    row->start();
    return row;
}

// Dropping the task does not stop it: a QCoro task starts at once and runs on by itself after its
// Task object is gone.
void CallRecordsController::pick(const QString& key, const QString& value)
{
    auto running = runPick(key, value);
    Q_UNUSED(running);
}

// Key and value are taken by value because the coroutine outlives the call from QML; references
// would dangle after the first wait. The same holds for the other coroutines here. An unknown
// value does nothing.
QCoro::Task<> CallRecordsController::runPick(QString key, QString value)
{
    if (value == u"rename") {
        auto step = runRename(key);
        co_await std::move(step);
    } else if (value == u"notes") {
        auto step = runNotes(key);
        co_await std::move(step);
    } else if (value == u"transcript") {
        auto step = runTranscribe(key);
        co_await std::move(step);
    } else if (value == u"translation") {
        // A translation has a transcript key of its own. Passing that key to openTranscript means
        // edits in the popup are saved to the translation and leave the original transcript as it
        // was.
        AppState* s = state();
        const std::optional<QString> translation
            = s ? s->calls().transcripts().translationForRecording(key) : std::nullopt;
        if (!translation)
            co_return;
        const std::optional<QString> language = s->calls().transcripts().transcriptLanguageName(*translation);
        // A translation whose language is named German is headed "Transcript (German)"; without a
        // known language the heading is plain "Translation". A label given to the translation
        // still replaces either one in openTranscript.
        const QString heading = language ? u"Transcript ("_s + *language + u')' : u"Translation"_s;
        auto step = openTranscript(*translation, heading, key);
        co_await std::move(step);
    } else if (value == u"tr_rename") {
        auto step = runRenameTranscript(key);
        co_await std::move(step);
    } else if (value == u"summary") {
        auto step = runSummary(key);
        co_await std::move(step);
    } else if (value == u"share") {
        auto step = runShare(key);
        co_await std::move(step);
    } else if (value == u"tr_delete") {
        auto step = runDeleteTranscript(key);
        co_await std::move(step);
    } else if (value == u"delete") {
        auto step = runDelete(key);
        co_await std::move(step);
    }
}

void CallRecordsController::share(const QString& key)
{
    auto sharing = runShare(key);
    Q_UNUSED(sharing);
}

// Makes a temporary plain copy and hands its ownership to the caller, who must see that it is
// disposed of. None means that no copy was made or that the controller or state went meanwhile.
QCoro::Task<std::optional<QString>> CallRecordsController::plainCopy(QString key, bool exportCopy)
{
    const QPointer<CallRecordsController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return std::nullopt;
    auto copying = s->calls().recordings().recordingPlainCopy(key, exportCopy);
    std::optional<QString> copy = co_await std::move(copying);
    // A copy made for a list that went is nobody's.
    if (copy && (!self || !s)) {
        MediaFamily::disposeTmpCopy(*copy);
        co_return std::nullopt;
    }
    co_return copy;
}

QCoro::Task<> CallRecordsController::runShare(QString key)
{
    AppState* s = state();
    if (!s)
        co_return;
    // Asked before any copy is made, so a refused recording leaves no plain file behind.
    if (s->calls().recordings().recordingNoExport(key)) {
        showVelkaniSnack(m_page, { .text = kRecordOnlyNotice });
        co_return;
    }
    auto copying = plainCopy(key, true);
    const std::optional<QString> copy = co_await std::move(copying);
    // A copy also proves that the controller outlived the wait, since plainCopy returns none
    // otherwise; the members used below rely on that.
    if (!copy)
        co_return;
    // The recording may have been deleted while the copy was made, so the entry is looked up only
    // now and its absence leaves the type text empty.
    const std::optional<Json> entry = entryOf(key);
    ShareRequest request;
    request.files = { ShareFile { *copy, entry ? recordText(*entry, "ct") : QString(), true } };
    // The sheet deletes the temporary copy when it returns, also on failure.
    auto sharing = shareThroughSheet(m_page, std::move(request));
    co_await std::move(sharing);
}

void CallRecordsController::playVideo(const QString& key)
{
    auto playing = runVideo(key);
    Q_UNUSED(playing);
}

QCoro::Task<> CallRecordsController::runVideo(QString key)
{
    auto copying = plainCopy(key, false);
    const std::optional<QString> copy = co_await std::move(copying);
    AppState* s = state();
    if (!copy || !s)
        co_return;
    const std::optional<Json> entry = entryOf(key);
    const QString label = entry ? recordText(*entry, "label").trimmed() : QString();
    // The receiver now holds the plain copy: nothing in this class deletes it until releaseCopy is
    // called with its path. The last argument tells whether the recording may be shared. A label
    // of blanks only counts as none and gives the default title.
    Q_EMIT videoReady(key, label.isEmpty() ? tx(u"Video call recording"_s) : label, *copy,
        !s->calls().recordings().recordingNoExport(key));
}

void CallRecordsController::releaseCopy(const QString& path)
{
    MediaFamily::disposeTmpCopy(path);
}

// Returns the key of the recording's transcript, making the transcript first if there is none. The
// notice is shown only when work really starts: an existing transcript returns at once, and a busy
// transcriber or a speech pack that is not ready ends the call before it.
QCoro::Task<std::optional<QString>> CallRecordsController::madeTranscript(QString key, QString notice)
{
    const QPointer<CallRecordsController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return std::nullopt;
    if (const std::optional<QString> existing = s->calls().transcripts().transcriptForRecording(key))
        co_return existing;
    if (s->calls().transcripts().transcribingRecording()) {
        showVelkaniSnack(m_page, { .text = kOneAtATime });
        co_return std::nullopt;
    }
    auto checking = ensureSpeechPack(m_page, s);
    const bool ready = co_await std::move(checking);
    if (!ready || !self || !s)
        co_return std::nullopt;
    showVelkaniSnack(m_page, { .text = notice });
    auto transcribing = s->calls().transcripts().transcribeRecording(key);
    // The result is the failure's text, so an empty optional means success.
    const std::optional<QString> failure = co_await std::move(transcribing);
    if (!self || !s)
        co_return std::nullopt;
    if (failure) {
        showVelkaniSnack(m_page, { .text = *failure, .kind = u"error"_s });
        co_return std::nullopt;
    }
    // transcribeRecording does not return the new transcript's key, so it is looked up by
    // recording, as for one that existed before.
    co_return s->calls().transcripts().transcriptForRecording(key);
}

QCoro::Task<> CallRecordsController::runTranscribe(QString key)
{
    const QPointer<CallRecordsController> self = this;
    auto making = madeTranscript(key, u"Making the transcript on this "_s + deviceNoun() + u"…"_s);
    const std::optional<QString> transcript = co_await std::move(making);
    // Nothing is said here, because madeTranscript has already shown the failure or the
    // one-at-a-time notice.
    if (!self || !transcript)
        co_return;
    auto opening = openTranscript(*transcript, u"Transcript"_s, key);
    co_await std::move(opening);
}

// Takes two keys: transcriptKey names the text to read and save, which may be a translation, while
// key names the recording, which gives the person's name and decides whether the text may be
// exported.
QCoro::Task<> CallRecordsController::openTranscript(QString transcriptKey, QString heading, QString key)
{
    const QPointer<CallRecordsController> self = this;
    QPointer<AppState> s = state();
    if (!s)
        co_return;
    auto reading = s->calls().transcripts().transcriptText(transcriptKey);
    const std::optional<QString> text = co_await std::move(reading);
    if (!self || !s)
        co_return;
    const QString who = whoOf(key);
    const QString title = s->calls().transcripts().transcriptLabel(transcriptKey).value_or(heading);
    TextPopupArgs args { .icon = u"edit"_s,
        .shareSubject = title + u" · "_s + who,
        .body = text.value_or(QString()),
        .title = title,
        .subtitle = who,
        .allowExport = !s->calls().recordings().recordingNoExport(key) };
    // The callback holds only the guarded state and the key, so saving does not need the
    // controller. A failed save is reported by throwing, which reaches whoever awaits the returned
    // task.
    args.onSaveText = [s, transcriptKey](QString changed) -> QCoro::Task<> {
        if (!s)
            co_return;
        auto saving = s->calls().transcripts().updateTranscriptText(transcriptKey, std::move(changed));
        const std::optional<QString> failure = co_await std::move(saving);
        if (failure)
            throw std::runtime_error("transcript not saved");
    };
    // The list is rebuilt before the popup, so a transcript made a moment ago already shows on its
    // row behind it, and again after the popup closes to pick up edits.
    rebuild();
    auto showing = showTextPopup(m_page, std::move(args));
    co_await std::move(showing);
    if (self)
        self->rebuild();
}

// Shows the summary of a recording, going through madeTranscript because a summary is made from
// the transcript. When none comes back, the popup shows the transcript itself under a heading that
// says so.
QCoro::Task<> CallRecordsController::runSummary(QString key)
{
    const QPointer<CallRecordsController> self = this;
    auto making
        = madeTranscript(key, u"Making the transcript first (on this "_s + deviceNoun() + u"), then the summary…"_s);
    const std::optional<QString> transcript = co_await std::move(making);
    QPointer<AppState> s = state();
    if (!self || !transcript || !s)
        co_return;
    auto summarising = s->calls().transcripts().summarizeTranscript(*transcript);
    const std::optional<QString> summary = co_await std::move(summarising);
    if (!self || !s)
        co_return;
    QString body = summary.value_or(QString());
    if (!summary) {
        auto reading = s->calls().transcripts().transcriptText(*transcript);
        body = (co_await std::move(reading)).value_or(QString());
        // Reading the transcript was another wait, so the check made just above no longer holds
        // and is repeated.
        if (!self || !s)
            co_return;
    }
    const QString who = whoOf(key);
    const QString heading = summary ? tx(u"Summary"_s) : tx(u"Transcript (too short to summarise)"_s);
    TextPopupArgs args { .icon = u"auto_awesome"_s,
        .shareSubject = u"Summary · "_s + who,
        .body = body,
        .title = heading,
        .subtitle = who,
        .allowExport = !s->calls().recordings().recordingNoExport(key) };
    const QString transcriptKey = *transcript;
    // Fixed now so that an edit is saved to the text the popup showed: the summary if there was
    // one, else the transcript.
    const bool summaryShown = summary.has_value();
    args.onSaveText = [s, transcriptKey, summaryShown](QString changed) -> QCoro::Task<> {
        if (!s)
            co_return;
        if (summaryShown) {
            s->calls().transcripts().updateSummary(transcriptKey, changed);
            co_return;
        }
        auto saving = s->calls().transcripts().updateTranscriptText(transcriptKey, std::move(changed));
        // A value here is a failure text, so the branch is taken when saving failed.
        if (co_await std::move(saving))
            throw std::runtime_error("transcript not saved");
    };
    rebuild();
    auto showing = showTextPopup(m_page, std::move(args));
    co_await std::move(showing);
    if (self)
        self->rebuild();
}

QCoro::Task<> CallRecordsController::runNotes(QString key)
{
    AppState* s = state();
    if (!s)
        co_return;
    // A copy held in the coroutine's frame; noteKey and note below are references into it and stay
    // valid for as long as the coroutine runs.
    const auto linked = s->calls().screen().notes().notesForRecording(key);
    // Without a note the editor is asked for a new one, tied to the recording through "rec" and
    // titled with the person's name. Otherwise the first linked note is opened, and further ones
    // are not shown here.
    if (linked.empty()) {
        Q_EMIT editNote({ { u"initialTitle"_s, whoOf(key) }, { u"rec"_s, key } });
        co_return;
    }
    const QPointer<CallRecordsController> self = this;
    const auto& [noteKey, note] = linked.front();
    const QString title = recordText(note, "title").trimmed();
    const QString body = recordText(note, "body");
    TextPopupArgs args { .icon = u"edit"_s,
        .shareSubject = title.isEmpty() ? tx(u"Call note"_s) : title,
        .body = body,
        .title = title.isEmpty() ? tx(u"Call note"_s) : title,
        .subtitle = whoOf(key) };
    const QString id = noteKey;
    // The editor gets the note's id with the title and body as they were when the popup opened.
    // The title passed on is the trimmed one, empty if the note has none, and not the "Call note"
    // put in its place for display.
    args.onEdit = [self, id, title, body] {
        if (self)
            Q_EMIT self->editNote({ { u"noteId"_s, id }, { u"title"_s, title }, { u"body"_s, body } });
    };
    auto showing = showTextPopup(m_page, std::move(args));
    co_await std::move(showing);
    if (self)
        self->rebuild();
}

// Opens a note by its own key, with no recording and so no subtitle. The popup's task is dropped
// as in pick, and a note that no longer exists opens nothing.
void CallRecordsController::openNote(const QString& noteKey)
{
    AppState* s = state();
    const std::optional<Json> note = s ? s->calls().screen().notes().note(noteKey) : std::nullopt;
    if (!note)
        return;
    const QString title = recordText(*note, "title").trimmed();
    const QString body = recordText(*note, "body");
    TextPopupArgs args { .icon = u"edit"_s,
        .shareSubject = title.isEmpty() ? tx(u"Call note"_s) : title,
        .body = body,
        .title = title.isEmpty() ? tx(u"Call note"_s) : title };
    const QPointer<CallRecordsController> self = this;
    args.onEdit = [self, noteKey, title, body] {
        if (self)
            Q_EMIT self->editNote({ { u"noteId"_s, noteKey }, { u"title"_s, title }, { u"body"_s, body } });
    };
    auto showing = showTextPopup(m_page, std::move(args));
    Q_UNUSED(showing);
}

QCoro::Task<> CallRecordsController::runRename(QString key)
{
    const QPointer<CallRecordsController> self = this;
    const std::optional<Json> entry = entryOf(key);
    auto asking = velkaniPrompt(m_page,
        PromptArgs { .title = u"Rename recording"_s,
            .icon = u"edit"_s,
            .hint = u"e.g. Call with the landlord"_s,
            .initial = entry ? recordText(*entry, "label") : QString(),
            .allowEmpty = true,
            .maxLength = 60 });
    const std::optional<QString> label = co_await std::move(asking);
    // self is tested first because state() is a member call, and the state is fetched only now
    // because it may have gone while the prompt was open.
    AppState* s = self ? self->state() : nullptr;
    // No label means the prompt was dismissed and nothing changes. An empty one is a real answer,
    // allowed by allowEmpty, and is passed on to renameRecording.
    if (!label || !s)
        co_return;
    auto renaming = s->calls().recordings().renameRecording(key, *label);
    co_await std::move(renaming);
    if (self)
        self->rebuild();
}

QCoro::Task<> CallRecordsController::runRenameTranscript(QString key)
{
    const QPointer<CallRecordsController> self = this;
    AppState* s = state();
    const std::optional<QString> transcript = s ? s->calls().transcripts().transcriptForRecording(key) : std::nullopt;
    if (!transcript)
        co_return;
    auto asking = velkaniPrompt(m_page,
        PromptArgs { .title = u"Rename transcript"_s,
            .icon = u"edit"_s,
            .initial = s->calls().transcripts().transcriptLabel(*transcript).value_or(QString()),
            .allowEmpty = true,
            .maxLength = 60 });
    const std::optional<QString> label = co_await std::move(asking);
    s = self ? self->state() : nullptr;
    if (!label || !s)
        co_return;
    s->calls().transcripts().renameTranscript(*transcript, *label);
    // Needs no new check of self: renameTranscript is a plain call, so nothing has waited since
    // self was tested. runRename awaits its renaming and therefore has to test again.
    self->rebuild();
}

QCoro::Task<> CallRecordsController::runDeleteTranscript(QString key)
{
    const QPointer<CallRecordsController> self = this;
    AppState* s = state();
    // The transcript is chosen before the question is asked, so the answer applies to that one and
    // not to another made while the dialog was open.
    const std::optional<QString> transcript = s ? s->calls().transcripts().transcriptForRecording(key) : std::nullopt;
    if (!transcript)
        co_return;
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Delete transcript?"_s,
            .body = u"The recording stays. The transcript, its summary and any translation are removed from this "
                    u"device."_s,
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool sure = co_await std::move(asking);
    s = self ? self->state() : nullptr;
    if (!sure || !s)
        co_return;
    s->calls().transcripts().deleteTranscript(*transcript);
    self->rebuild();
}

QCoro::Task<> CallRecordsController::runDelete(QString key)
{
    const QPointer<CallRecordsController> self = this;
    AppState* s = state();
    if (!s)
        co_return;
    // Only chooses the wording of the question. What is removed is left to deleteRecording, which
    // is given the recording's key alone.
    const bool hasTranscript = s->calls().transcripts().transcriptForRecording(key).has_value();
    auto asking = velkaniConfirm(m_page,
        ConfirmArgs { .title = u"Delete recording?"_s,
            .body = hasTranscript ? u"This removes the sealed file and its transcript from this device. They never "
                                    u"went to our servers."_s
                                  : u"This removes the sealed file from this device. It never went to our servers."_s,
            .confirmLabel = u"Delete"_s,
            .icon = u"delete"_s,
            .danger = true });
    const bool sure = co_await std::move(asking);
    s = self ? self->state() : nullptr;
    if (!sure || !s)
        co_return;
    auto deleting = s->calls().recordings().deleteRecording(key);
    co_await std::move(deleting);
    if (self)
        self->rebuild();
}

} // namespace velkani
