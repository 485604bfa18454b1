#pragma once

// The transcripts of the call family (state.calls().transcripts()): a
// sealed call recording turned into text on this device by the host's
// transcriber, one run at a time, with the run's progress for the
// recordings list; a translation when the user chose a language and the
// host offers one; key-line summaries; edits, renames and deletes. Each
// transcript is its own sealed file "tr-<ms>.txt.enc" in the account's
// "transcripts" folder, named from its sealing time only, and its media key
// lives only in the transcript index (VelkaniStorage::transcriptIndex,
// saved whole after every change). Nothing goes to a server. Main thread
// only.

#include "app/state/calls/calls_hooks.h"
#include "app/state/common/life_token.h"
#include "app/util/json.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class CallRecordings;

class CallTranscripts {
public:
    // A recording the call asked a transcript of is transcribed this long
    // after it was sealed.
    static constexpr std::chrono::seconds kAutoDelay { 2 };

    CallTranscripts(CallsHooks& hooks, CallRecordings& recordings);
    ~CallTranscripts();

    // ---- the running transcription, read by the progress row ----
    // The recording being transcribed; none while idle.
    const std::optional<QString>& transcribingRecording() const { return m_transcribing; }
    // Empty while idle.
    const QString& transcribeStatus() const { return m_status; }
    // The recogniser's latest partial text; empty when none.
    const QString& transcribePartial() const { return m_partial; }
    // Final passages of the current (or last) run.
    int transcribeFinals() const { return m_finals; }

    // None once the transcript is stored, else the sentence for the user.
    QCoro::Task<std::optional<QString>> transcribeRecording(QString key);
    // Asks the host to stop; the run ends when it says it has.
    void cancelTranscription();
    // Waits kAutoDelay, transcribes, and with `summarise` summarises; a
    // failure is only logged.
    QCoro::Task<> _autoTranscribeAfterCall(QString key, bool summarise);

    // ---- the language ----
    // Whether the host recognises speech in transcribeLocale().
    QCoro::Task<bool> transcriberAvailable();
    // The speech model's status for `locale`: "installed", "settings" (its
    // system package is missing) or "none" (no engine for it here).
    QCoro::Task<QString> speechPackStatus(QString locale);
    // The host's "installed", "supported" and "translate" language lists for
    // `locale`; empty without a host or when it answers nothing.
    QCoro::Task<QMap<QString, QStringList>> transcriberLanguages(QString locale);
    // The chosen language, else the device's.
    QString transcribeLocale() const;
    const QString& transcriptLang() const { return m_hooks.transcripts.transcriptLang(); }
    // Saved to the settings; notifies.
    void setTranscriptLang(QString tag);

    // ---- the transcripts ----
    // The first source transcript, or translation, of a recording.
    std::optional<QString> transcriptForRecording(const QString& rec) const;
    std::optional<QString> translationForRecording(const QString& rec) const;
    // The text; none without the entry, the file or readable UTF-8.
    QCoro::Task<std::optional<QString>> transcriptText(QString key);
    std::optional<QString> transcriptLabel(const QString& key) const;
    // The name of its language; none when it names none.
    std::optional<QString> transcriptLanguageName(const QString& key) const;
    // The stored summary when there is one, else key lines of the text,
    // stored; none when the text gives none.
    QCoro::Task<std::optional<QString>> summarizeTranscript(QString key);
    std::optional<QString> summaryFor(const QString& key) const;
    // The user's own summary, kept as typed.
    void updateSummary(const QString& key, const QString& text);
    // Seals the new text beside the old file and renames it over; a failure
    // leaves the old text and key as they were.
    QCoro::Task<std::optional<QString>> updateTranscriptText(QString key, QString text);
    // A blank label removes the label and keeps the title.
    void renameTranscript(const QString& key, const QString& label);
    // Also deletes the transcript's translations.
    void deleteTranscript(const QString& key);

private:
    // What the recogniser's events of one run came to.
    struct Recognised {
        QStringList passages;
        QString mode;
        std::optional<QString> failure;
    };

    QCoro::Task<Recognised> recognise(QString locale, QString path, qint64 startedMs);
    void onEvent(const TranscribeEvent& event, Recognised& run, qint64 startedMs);
    // Seals the text and writes its entry, then the translation; the
    // sentence when the transcript could not be stored.
    QCoro::Task<std::optional<QString>> store(QString rec, Json recording, QString text, QString mode, QString locale);
    QCoro::Task<> translate(QString rec, QString sourceKey, qint64 ts, Json recording, QString text, QString locale);
    // The title's "peer" part: the contact's name, or a former contact's.
    QString peerDisplay(const Json& recording) const;
    void endRun();
    void saveIndex();
    void notify() { m_hooks.notify(); }

    CallsHooks& m_hooks;
    CallRecordings& m_recordings;
    std::optional<QString> m_transcribing;
    QString m_status;
    QString m_partial;
    int m_finals = 0;
    // Transcripts whose edit is being sealed.
    QSet<QString> m_editing;
    LifeToken m_life;
};

} // namespace velkani
