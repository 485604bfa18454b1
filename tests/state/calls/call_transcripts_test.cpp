// Transcripts, summaries and call notes of a state loaded from its stored
// settings (secure store in memory, the account's real folders), with the
// host's transcriber played by a script on the host end of a pipe: the
// guards, every kind of recogniser event, sealing, translation, summaries,
// edits, renames, deletes, the languages and the notes.

#include "app/data/velkani_storage.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/transcript_languages.h"
#include "tests/state/calls/scripted_transcriber.h"
#include "tests/state/load_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

using channels::EncodableMap;

// Without a text the key is left out altogether, which is not the same event as one with an empty
// text.
EncodableMap event(const QString& type, std::optional<QString> text = std::nullopt)
{
    EncodableMap map { { u"type"_s, type } };
    if (text)
        map.set(u"text"_s, *text);
    return map;
}

EncodableMap errorEvent(std::optional<QString> code)
{
    // The message reaches the log only; the sentence shown to the user is chosen by the code.
    // Without a code the key is missing, which tests the fallback.
    EncodableMap map { { u"type"_s, u"error"_s }, { u"message"_s, u"recogniser said no"_s } };
    if (code)
        map.set(u"code"_s, *code);
    return map;
}

EncodableMap done(std::optional<QString> text = std::nullopt)
{
    // The event that ends a successful run. Its mode is copied into the transcript's index entry,
    // and its text matters only when no final passage came before it.
    EncodableMap map = event(u"done"_s, std::move(text));
    map.set(u"mode"_s, u"scripted"_s);
    return map;
}

// Fixture that joins a loaded state to a scripted recogniser through a pipe. A test puts events
// into m_host->script, starts a run, and reads the outcome from the returned sentence, the storage
// index and the calls the host counted.
class CallTranscriptsTest : public LoadTest {
protected:
    void SetUp() override
    {
        LoadTest::SetUp();
        start();
    }
    void TearDown() override
    {
        // The state belongs to the base fixture and can outlive the pipe, which is a member of
        // this class. Detaching it here leaves it no pointer into a pipe that is gone.
        if (m_state)
            m_state->setHostMessenger(nullptr);
        m_host.reset();
    }
    // A loaded state over the settings put so far, beside the scripted host.
    void start()
    {
        // A test may call this again after put(), so the previous state and host are taken apart
        // first, in the same order as in TearDown().
        if (m_state)
            m_state->setHostMessenger(nullptr);
        m_host.reset();
        load();
        // The host listens before the state gets its messenger, so a request sent at once finds
        // someone to answer.
        m_host = std::make_unique<ScriptedTranscriber>(m_pipe.hostEnd());
        m_state->setHostMessenger(&m_pipe.appEnd());
        // Set explicitly, so the runs do not depend on the language of the computer the tests run
        // on.
        transcripts().setTranscriptLang(u"en-US"_s);
        // The signal also comes for changes that leave the status alone, so a line is kept only
        // when it differs from the last. The list is thus the order of steps; tests clear it
        // before a run they want to compare.
        QObject::connect(m_state.get(), &AppState::changed, m_state.get(), [this] {
            const QString status = transcripts().transcribeStatus();
            if (m_statuses.isEmpty() || m_statuses.last() != status)
                m_statuses.append(status);
        });
    }

    CallTranscripts& transcripts() { return m_state->calls().transcripts(); }
    CallNotes& notes() { return m_state->calls().screen().notes(); }
    // The live index of the storage singleton. References into it see later changes, so a test
    // that compares before and after takes a copy.
    static std::map<QString, Json>& index() { return VelkaniStorage::instance().transcriptIndex; }
    // Read through the optional without a check, so the account's folders must already be open, as
    // they are after load().
    static QString folder(QStringView kind) { return *VelkaniStorage::instance().dirFor(kind); }

    // A sealed recording in the account's folder and its index entry.
    QString recording(Json fields = Json::object())
    {
        // The counter keeps names apart while the clock stands still: at 1000 ms the first two
        // recordings are rec-1001 and rec-1002.
        const QString key = u"rec-"_s + QString::number(m_clock.nowMs() + ++m_recordings) + u".m4a.enc"_s;
        // The file is really sealed, because a run opens it again to make the plain copy. Its
        // bytes need not be playable audio, as the script decides what is heard.
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"recordings"_s, key, QByteArray("RIFF....WAVE")));
        EXPECT_TRUE(sealed);
        Json entry { { "k", sealed ? sealed->keyB64 : QString() }, { "ts", m_clock.nowMs() }, { "ms", 4200 },
            { "ct", "audio/wav" }, { "peer", "a1b2c3d4e5f6" }, { "call", "0123456789abcdef" } };
        // The given fields replace the defaults, so a test can set a label, a time or a call of
        // its own.
        entry.update(fields);
        VelkaniStorage::instance().recordingIndex[key] = entry;
        return key;
    }
    // Gives the sentence shown to the user when the run fails, and nothing when a transcript was
    // stored.
    std::optional<QString> transcribe(const QString& key) { return await(transcripts().transcribeRecording(key)); }
    // A stored transcript of that text, made through a run.
    QString transcriptOf(const QString& text)
    {
        const QString rec = recording();
        // Replaces whatever script was set before, so a test that needs another one sets it after
        // this call.
        m_host->script = { event(u"final"_s, text), done() };
        EXPECT_EQ(transcribe(rec), std::nullopt);
        return transcripts().transcriptForRecording(rec).value_or(QString());
    }
    std::optional<QString> textOf(const QString& key) { return await(transcripts().transcriptText(key)); }
    // The plain copy made for the recogniser lies in this folder, so it must be empty again after
    // every run.
    bool tmpEmpty() { return QDir(folder(u"tmp")).entryList(QDir::Files).isEmpty(); }

    ManualClock m_clock;
    channels::ChannelPipe m_pipe;
    std::unique_ptr<ScriptedTranscriber> m_host;
    QStringList m_statuses;
    int m_recordings = 0;
};

TEST_F(CallTranscriptsTest, a_second_run_a_gone_recording_and_a_missing_recogniser_are_refused)
{
    const QString rec = recording();
    EXPECT_EQ(transcribe(u"rec-404.m4a.enc"_s), u"That recording is gone."_s);

    transcripts().setTranscriptLang(u"de-DE"_s);
    // The language is checked before the recording is opened for the recogniser: the host is asked
    // what it offers, and no start follows.
    EXPECT_EQ(transcribe(rec),
        u"This computer has no speech recogniser for your language. Install the speech model for your language "
        u"from your system's packages, then try again. Nothing is ever sent to a server."_s);
    EXPECT_EQ(logged(u"call"_s, u"transcript_fail"),
        (std::vector<std::string> { R"({"why":"unavailable","locale":"de-DE"})" }));
    EXPECT_EQ(m_host->count(u"start"_s), 0);
    // The choice is saved after the setter returns, hence the wait. It is kept even though no
    // recogniser offers that language.
    VELKANI_WAIT_EQ(stored(u"velkani.transcript_lang"_s), u"de-DE"_s);
    transcripts().setTranscriptLang(u"en-US"_s);

    // A run the recogniser holds open: a second is refused, and the first
    // ends when the recogniser answers the cancel.
    m_host->script = { event(u"partial"_s, u"so we"_s) };
    // Not awaited yet. The script has no closing event, so the run stays open while the guard is
    // tested.
    auto first = transcripts().transcribeRecording(rec);
    // The partial text shows that the run has reached the recogniser; only then does the second
    // attempt meet a run in progress.
    VELKANI_WAIT_EQ(transcripts().transcribePartial(), u"so we"_s);
    EXPECT_EQ(transcripts().transcribingRecording(), rec);
    EXPECT_EQ(transcribe(rec), u"A transcript is already being made — one at a time."_s);
    transcripts().cancelTranscription();
    // The first run ends with its own sentence and not with an error, and it leaves no transcript
    // behind.
    EXPECT_EQ(await(std::move(first)), u"Cancelled."_s);
    EXPECT_EQ(transcripts().transcribingRecording(), std::nullopt);
    EXPECT_TRUE(m_host->fileWasThere);
    // The plain copy existed when the recogniser started and is removed on a cancel too.
    EXPECT_FALSE(QFileInfo::exists(m_host->startedPath));
    EXPECT_TRUE(index().empty());
}

TEST_F(CallTranscriptsTest, each_kind_of_recogniser_event_ends_the_run_as_it_should)
{
    // A case has either a sentence, when the run fails, or a text, when it succeeds. The finals
    // are the passages expected in the count at the end.
    struct Case {
        const char* name;
        std::vector<EncodableMap> events;
        // The sentence, or none with the stored text.
        std::optional<QString> sentence;
        QString text;
        int finals = 0;
    };
    // Only finals add to the text and the count. In the second case the padded first part and
    // second are trimmed and joined by a newline, the count is 2 and the text of the done event is
    // dropped; in the first case there are no finals, so the trimmed done text is used.
    const std::vector<Case> cases {
        { "partials then a done text",
            { event(u"partial"_s, u"hel"_s), event(u"partial"_s, u"hello th"_s), done(u"  hello there  "_s) },
            std::nullopt, u"hello there"_s, 0 },
        { "finals win over the done text",
            { event(u"final"_s, u" first part "_s), event(u"final"_s, u"second"_s), done(u"ignored"_s) }, std::nullopt,
            u"first part\nsecond"_s, 2 },
        { "blank finals are not counted", { event(u"final"_s, u"   "_s), event(u"final"_s, u"only"_s), done() },
            std::nullopt, u"only"_s, 1 },
        { "an error without a code", { errorEvent(std::nullopt) }, u"Transcription failed on this device (error)."_s },
        { "an unreadable recording", { errorEvent(u"decode_fail"_s) }, u"Could not read the recording."_s },
        { "no model for the language", { errorEvent(u"unavailable"_s) },
            u"No on-device speech model for this language."_s },
        { "another code", { errorEvent(u"busy"_s) }, u"Transcription failed on this device (busy)."_s },
        { "cancelled by the recogniser", { event(u"cancelled"_s) }, u"Cancelled."_s },
        { "nothing recognised", { event(u"final"_s, u" "_s), done() },
            u"No speech was recognised in this recording."_s },
    };
    // All cases run one after another on the same state, so each also shows that the one before
    // left nothing that blocks a new run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rec = recording();
        m_host->script = c.events;
        EXPECT_EQ(transcribe(rec), c.sentence);
        EXPECT_TRUE(m_host->fileWasThere);
        EXPECT_FALSE(QFileInfo::exists(m_host->startedPath)) << "the plain copy went";
        EXPECT_TRUE(tmpEmpty());
        EXPECT_EQ(transcripts().transcribingRecording(), std::nullopt);
        EXPECT_EQ(transcripts().transcribeStatus(), QString());
        EXPECT_EQ(transcripts().transcribePartial(), QString());
        // Unlike the status and the partial text, the number of finals is not reset when the run
        // ends.
        EXPECT_EQ(transcripts().transcribeFinals(), c.finals);
        const std::optional<QString> key = transcripts().transcriptForRecording(rec);
        // A transcript exists exactly when no sentence was given, so no failed case may leave an
        // entry.
        ASSERT_EQ(key.has_value(), !c.sentence);
        if (key) {
            EXPECT_EQ(textOf(*key), c.text);
        }
    }
    // The first error of the table is the one without a code. It is logged with an empty code,
    // while its sentence says error in that place.
    EXPECT_EQ(logged(u"call"_s, u"transcript_engine_error").front(), R"({"code":"","msg":"recogniser said no","s":0})");
    EXPECT_EQ(m_host->startedLocale, u"en-US"_s);
}

TEST_F(CallTranscriptsTest, a_transcript_is_sealed_with_its_entry_and_the_status_lines_pass_in_order)
{
    // The label is padded to show that the title trims it, and the time is far from the clock's to
    // tell the recording's time from the transcript's below.
    const QString rec = recording({ { "label", "  Planning  " }, { "ts", 1234 } });
    EncodableMap download { { u"type"_s, u"download"_s }, { u"state"_s, u"progress"_s } };
    EncodableMap progress { { u"type"_s, u"progress"_s }, { u"chunk"_s, 3 }, { u"chunks"_s, 10 } };
    m_host->script = { download, progress, event(u"final"_s, u"we agreed on friday"_s),
        event(u"final"_s, u"and the budget"_s), done() };
    // Drops the lines of earlier steps, since the next check compares the whole list.
    m_statuses.clear();
    EXPECT_EQ(transcribe(rec), std::nullopt);
    // Each event moves the line once: the download, then chunk 3 of 10, then the count of
    // passages, singular at first. The empty line at the end means idle again.
    EXPECT_EQ(m_statuses,
        (QStringList { u"Preparing…"_s, u"Transcribing on this device…"_s,
            u"Downloading the on-device speech model (once)…"_s, u"Transcribing on this device… 3/10"_s,
            u"Transcribing on this device… 1 passage"_s, u"Transcribing on this device… 2 passages"_s, u"Sealing…"_s,
            QString() }));

    ASSERT_EQ(index().size(), 1u);
    // These are references into the map. They stay valid when the second transcript is added
    // below, because inserting into a std::map does not move its entries.
    const auto& [key, entry] = *index().begin();
    EXPECT_EQ(key, u"tr-"_s + QString::number(m_clock.nowMs()) + u".txt.enc"_s);
    EXPECT_TRUE(QFileInfo::exists(folder(u"transcripts") + u'/' + key));
    EXPECT_EQ(entry.at("title"), "Transcript · Planning");
    EXPECT_EQ(entry.at("rec"), rec.toStdString());
    EXPECT_EQ(entry.at("peer"), "a1b2c3d4e5f6");
    EXPECT_EQ(entry.at("ts"), m_clock.nowMs());
    // The entry keeps two times: ts is when the transcript was made, recTs is that of the
    // recording.
    EXPECT_EQ(entry.at("recTs"), 1234);
    EXPECT_EQ(entry.at("ms"), 4200);
    EXPECT_EQ(entry.at("lang"), "en-US");
    EXPECT_EQ(entry.at("mode"), "scripted");
    // 19 characters, a newline and 14 more make 34.
    EXPECT_EQ(entry.at("chars"), 34);
    // Only a translation names the transcript it came from.
    EXPECT_FALSE(entry.contains("from"));
    EXPECT_EQ(textOf(key), u"we agreed on friday\nand the budget"_s);
    // The index is written to the store after the run has returned, so the test waits for the key
    // to appear there.
    VELKANI_WAIT_TRUE(stored(u"velkani.transcripts"_s).value_or(QString()).contains(key));
    EXPECT_EQ(
        logged(u"call"_s, u"transcript_made"), (std::vector<std::string> { R"({"chars":34,"mode":"scripted"})" }));
    // No translation was asked for.
    EXPECT_EQ(m_host->count(u"translate"_s), 0);

    // A second transcript in the same millisecond gets a name of its own.
    const QString again = transcriptOf(u"again"_s);
    // The clock has not moved, so the name made from the time is already taken. The new one keeps
    // the same pattern and differs only in its number.
    EXPECT_NE(again, key);
    EXPECT_TRUE(QRegularExpression(u"^tr-\\d+\\.txt\\.enc$"_s).match(again).hasMatch());
    // This recording has no label, so the title uses a name for its peer instead.
    EXPECT_EQ(index().at(again).at("title"), "Transcript · Former :Handle");
}

TEST_F(CallTranscriptsTest, a_recording_without_its_file_fails_on_this_device_and_leaves_no_run)
{
    const QString rec = recording();
    QFile::remove(folder(u"recordings") + u'/' + rec);
    // The index still lists this recording and only its file is missing, so the sentence is not
    // the one for a recording that is gone. The run fails while opening it, before the recogniser
    // starts.
    EXPECT_EQ(transcribe(rec), u"Transcription failed on this device."_s);
    EXPECT_EQ(logged(u"error"_s, u"transcript_fail"),
        (std::vector<std::string> { R"({"err":"RecordingUnreadable","msg":"recording unreadable"})" }));
    EXPECT_EQ(transcripts().transcribingRecording(), std::nullopt);
    EXPECT_EQ(m_host->count(u"start"_s), 0);
}

TEST_F(CallTranscriptsTest, translation_is_asked_only_into_another_language_and_its_refusal_is_skipped)
{
    put(u"velkani.transcript_translate"_s, u"hi-IN"_s);
    // The setting is read when a state loads, so the state is built anew. The host is new as well,
    // which is why its translation is set only after this.
    start();
    m_host->translation = u"हम शुक्रवार को मिले"_s;
    const QString rec = recording();
    m_host->script = { event(u"final"_s, u"we met on friday"_s), done() };
    m_statuses.clear();
    EXPECT_EQ(transcribe(rec), std::nullopt);
    EXPECT_TRUE(m_statuses.contains(u"Translating on this device…"_s));
    const QString source = *transcripts().transcriptForRecording(rec);
    const std::optional<QString> translation = transcripts().translationForRecording(rec);
    ASSERT_TRUE(translation);
    const Json& made = index().at(*translation);
    const qint64 ts = index().at(source).at("ts").get<qint64>();
    // The translation takes the millisecond after its source: a source tr-1000 gives tr-1001.
    EXPECT_EQ(*translation, u"tr-"_s + QString::number(ts + 1) + u".txt.enc"_s);
    EXPECT_EQ(made.at("title"), "Transcript (Hindi) · Former :Handle");
    // This link to the source lets the deletion of a transcript find its translation.
    EXPECT_EQ(made.at("from"), source.toStdString());
    EXPECT_EQ(made.at("rec"), rec.toStdString());
    EXPECT_EQ(made.at("lang"), "hi-IN");
    EXPECT_EQ(made.at("mode"), "translated");
    // Both sides count UTF-16 units, as QString does, and not visible letters.
    EXPECT_EQ(made.at("chars"), m_host->translation->size());
    EXPECT_EQ(textOf(*translation), m_host->translation);
    EXPECT_EQ(transcripts().transcriptLanguageName(*translation), u"Hindi"_s);

    // Deleting the translation keeps its source; deleting a source takes
    // its translation with it.
    transcripts().deleteTranscript(*translation);
    // The link works one way only: the source does not go with its translation.
    EXPECT_TRUE(index().contains(source));
    EXPECT_FALSE(QFileInfo::exists(folder(u"transcripts") + u'/' + *translation));
    const QString second = recording();
    m_host->script = { event(u"final"_s, u"and again"_s), done() };
    EXPECT_EQ(transcribe(second), std::nullopt);
    const QString secondSource = *transcripts().transcriptForRecording(second);
    const QString secondTranslation = *transcripts().translationForRecording(second);
    transcripts().deleteTranscript(secondSource);
    EXPECT_FALSE(index().contains(secondSource));
    EXPECT_FALSE(index().contains(secondTranslation));
    EXPECT_FALSE(QFileInfo::exists(folder(u"transcripts") + u'/' + secondTranslation));
    // The number is that of the entries removed: the translation alone, then a source together
    // with its translation.
    EXPECT_EQ(logged(u"call"_s, u"transcript_deleted"), (std::vector<std::string> { R"({"n":1})", R"({"n":2})" }));

    // As on this desktop: the host does not translate.
    m_host->translation.reset();
    m_host->script = { event(u"final"_s, u"not translated"_s), done() };
    // A refused translation does not fail the run; the transcript itself is stored as usual.
    EXPECT_EQ(transcribe(recording()), std::nullopt);
    EXPECT_EQ(logged(u"call"_s, u"transcript_translate_skipped"), (std::vector<std::string> { R"({"to":"hi-IN"})" }));
    // The three requests are the two translations made and the one refused.
    EXPECT_EQ(m_host->count(u"translate"_s), 3);

    // Recognised in Hindi already, or in a Hindi of no region: not asked.
    m_host->languages.insert(u"hi"_s);
    // The plain tag is added to the host's languages first, because a language it does not offer
    // would be refused before any question of translation came up.
    for (const QString& lang : { u"hi-IN"_s, u"hi"_s }) {
        SCOPED_TRACE(lang.toStdString());
        transcripts().setTranscriptLang(lang);
        m_host->script = { event(u"final"_s, u"namaste"_s), done() };
        EXPECT_EQ(transcribe(recording()), std::nullopt);
    }
    // Still 3: the languages are compared without their regions, so plain Hindi also counts as the
    // target language.
    EXPECT_EQ(m_host->count(u"translate"_s), 3);
}

TEST_F(CallTranscriptsTest, a_summary_is_key_lines_once_and_a_stored_or_edited_one_is_given_back)
{
    const QString key = transcriptOf(u"The budget for the launch is agreed. Priya checks the venue on Monday. "
                                     u"We talked about lunch. The launch budget covers the venue and the launch "
                                     u"party. The weather was nice. Priya sends the launch budget to the venue."_s);
    const std::optional<QString> summary = await(transcripts().summarizeTranscript(key));
    ASSERT_TRUE(summary);
    const QStringList lines = summary->split(u'\n');
    // The text has six sentences and the summary keeps four lines, so it is a selection and not
    // the whole text in bullets.
    EXPECT_EQ(lines.size(), 4);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u"• "_s)) << line.toStdString();
    EXPECT_EQ(index().at(key).at("summaryKind"), "keylines");
    EXPECT_EQ(transcripts().summaryFor(key), summary);
    // This host offers no generative summary: it was asked, and refused.
    EXPECT_EQ(m_host->count(u"summarize"_s), 1);

    // The stored summary is returned as it is, and the host is not asked a second time.
    EXPECT_EQ(await(transcripts().summarizeTranscript(key)), summary);
    EXPECT_EQ(m_host->count(u"summarize"_s), 1) << "a stored summary is not made again";
    transcripts().updateSummary(key, u" my own words "_s);
    EXPECT_EQ(index().at(key).at("summaryKind"), "edited");
    // An edited summary counts as a stored one: it is not replaced, and its outer spaces are kept
    // as typed.
    EXPECT_EQ(await(transcripts().summarizeTranscript(key)), u" my own words "_s);
    EXPECT_EQ(m_host->count(u"summarize"_s), 1);

    EXPECT_EQ(await(transcripts().summarizeTranscript(u"tr-404.txt.enc"_s)), std::nullopt);
    transcripts().updateSummary(key, u"  "_s);
    EXPECT_EQ(transcripts().summaryFor(key), std::nullopt) << "a blank summary is none";
}

TEST_F(CallTranscriptsTest, an_edit_reads_back_and_one_whose_seal_fails_leaves_the_old_text_under_its_old_key)
{
    const QString key = transcriptOf(u"first words"_s);
    // A copy, because the edit writes a new key into this very field.
    const std::string oldKey = index().at(key).at("k");
    EXPECT_EQ(await(transcripts().updateTranscriptText(key, u"better words, edited"_s)), std::nullopt);
    EXPECT_EQ(textOf(key), u"better words, edited"_s);
    // Each edit is sealed under a new key, so the file and the key in the index must change
    // together.
    EXPECT_NE(index().at(key).at("k"), oldKey);
    EXPECT_EQ(index().at(key).at("chars"), 20);
    EXPECT_EQ(index().at(key).at("edited"), m_clock.nowMs());
    // The edit is first written beside the old file under this name, and none of it remains after
    // a success.
    EXPECT_FALSE(QFileInfo::exists(folder(u"transcripts") + u'/' + key + u".new"_s));

    // Something in the way of the new file: the seal fails.
    const Json before = index().at(key);
    // A folder that already has this name keeps the new file from being written, so sealing fails
    // before the old file is touched.
    ASSERT_TRUE(QDir().mkpath(folder(u"transcripts") + u'/' + key + u".new"_s));
    EXPECT_EQ(await(transcripts().updateTranscriptText(key, u"lost words"_s)), u"Could not store the transcript."_s);
    // The whole entry is unchanged. Had the new key been stored already, the old file could no
    // longer be opened.
    EXPECT_EQ(index().at(key), before);
    // Drops what storage holds in memory for this file, so the next read really opens the one on
    // disk.
    VelkaniStorage::instance().evict(folder(u"transcripts") + u'/' + key);
    EXPECT_EQ(textOf(key), u"better words, edited"_s) << "the old file still opens with the old key";
    EXPECT_EQ(await(transcripts().updateTranscriptText(u"tr-404.txt.enc"_s, u"x"_s)), u"No such transcript."_s);

    // A second edit while the first is being sealed (a long text is sealed
    // on a worker) is refused, and the first one's text and key stay
    // together.
    ASSERT_TRUE(QDir(folder(u"transcripts") + u'/' + key + u".new"_s).removeRecursively());
    // 15 characters repeated 20,000 times make 300,000, long enough for the sealing to go to a
    // worker.
    const QString longEdit = u"the first edit "_s.repeated(20'000);
    // Started but not awaited, so it is still sealing when the second edit comes.
    auto first = transcripts().updateTranscriptText(key, longEdit);
    EXPECT_EQ(
        await(transcripts().updateTranscriptText(key, u"the second edit"_s)), u"Could not store the transcript."_s);
    EXPECT_EQ(await(std::move(first)), std::nullopt);
    // The first edit's text reads back with the key now in the index, so the refused edit changed
    // neither.
    EXPECT_EQ(textOf(key), longEdit);
}

TEST_F(CallTranscriptsTest, a_rename_keeps_its_trimmed_label_and_a_blank_one_keeps_the_title)
{
    const QString key = transcriptOf(u"words"_s);
    transcripts().renameTranscript(key, u"  Standup  "_s);
    EXPECT_EQ(transcripts().transcriptLabel(key), u"Standup"_s);
    EXPECT_EQ(index().at(key).at("title"), "Standup");
    transcripts().renameTranscript(key, u"   "_s);
    EXPECT_EQ(transcripts().transcriptLabel(key), std::nullopt);
    EXPECT_FALSE(index().at(key).contains("label"));
    // A blank name removes the label but does not work out a title again, so the title keeps the
    // last name given.
    EXPECT_EQ(index().at(key).at("title"), "Standup");
    // Taking the label away is logged as a rename too.
    EXPECT_EQ(count(u"call"_s, u"transcript_renamed"), 2u);
    EXPECT_TRUE(key.startsWith(u"tr-"_s)) << "the file keeps its time-only name";
    EXPECT_TRUE(QFileInfo::exists(folder(u"transcripts") + u'/' + key));
}

TEST_F(CallTranscriptsTest, language_names_and_tags_follow_the_table)
{
    // Case does not matter in a tag. A region without a name of its own falls back to the
    // language, so en-AU is named like en-US and pt-PT is plain Portuguese, and an unknown tag is
    // shown as it is.
    const std::vector<std::pair<QString, QString>> names { { u"en-US"_s, u"English (US)"_s },
        { u"EN-gb"_s, u"English (UK)"_s }, { u"en-AU"_s, u"English (US)"_s }, { u"pt-PT"_s, u"Portuguese"_s },
        { u"es-MX"_s, u"Spanish"_s }, { u"hi-IN"_s, u"Hindi"_s }, { u"ur-IN"_s, u"Urdu"_s },
        { u"zh-TW"_s, u"Chinese"_s }, { u"vi"_s, u"Vietnamese"_s }, { u"xx-YY"_s, u"xx-YY"_s } };
    for (const auto& [tag, name] : names)
        EXPECT_EQ(TranscriptLanguages::languageName(tag), name) << tag.toStdString();

    // Only the part before the region counts, in any case, and either tag may lack a region.
    EXPECT_TRUE(TranscriptLanguages::_sameLanguage(u"hi-IN"_s, u"hi"_s));
    EXPECT_TRUE(TranscriptLanguages::_sameLanguage(u"EN-us"_s, u"en-GB"_s));
    EXPECT_FALSE(TranscriptLanguages::_sameLanguage(u"en-US"_s, u"hi-IN"_s));

    // Names as the platform gives them: an underscore becomes a hyphen, en alone gains a region
    // while fr alone does not, and the C locale counts as US English.
    const std::vector<std::pair<QString, QString>> tags { { u"en"_s, u"en-US"_s }, { u"de_DE"_s, u"de-DE"_s },
        { u"pt-BR"_s, u"pt-BR"_s }, { u"fr"_s, u"fr"_s }, { u"C"_s, u"en-US"_s } };
    for (const auto& [platform, tag] : tags)
        EXPECT_EQ(TranscriptLanguages::deviceTagOf(platform), tag) << platform.toStdString();

    transcripts().setTranscriptLang(QString());
    // With no language chosen, the one of the device is used.
    EXPECT_EQ(transcripts().transcribeLocale(), TranscriptLanguages::deviceLocaleTag());
    transcripts().setTranscriptLang(u"en-GB"_s);
    EXPECT_EQ(transcripts().transcribeLocale(), u"en-GB"_s);
}

TEST_F(CallTranscriptsTest, after_a_call_the_run_waits_two_seconds_and_a_failure_is_logged_cut_without_a_summary)
{
    const QString rec = recording();
    m_host->script = { done() };
    // Not awaited yet, since it waits for the clock that the test moves.
    auto automatic = transcripts()._autoTranscribeAfterCall(rec, true);
    m_clock.advance(1999ms);
    drainEvents();
    // One millisecond short of two seconds, the host has not even been asked which languages it
    // offers.
    EXPECT_EQ(m_host->count(u"available"_s), 0);
    m_clock.advance(1ms);
    await(std::move(automatic));
    EXPECT_EQ(m_host->count(u"start"_s), 1);
    // The reason is cut to its first 40 characters, which ends in the middle of the last word.
    EXPECT_EQ(logged(u"call"_s, u"auto_transcript_fail"),
        (std::vector<std::string> { R"({"why":"No speech was recognised in this recordi"})" }));
    EXPECT_TRUE(index().empty());
    // With no transcript stored there is nothing to sum up, so the host is not asked.
    EXPECT_EQ(m_host->count(u"summarize"_s), 0);
}

TEST_F(CallTranscriptsTest, notes_keep_their_titles_order_calls_and_recordings)
{
    const QString first = notes().addCallNote(u" agenda "_s, u"call-1"_s, std::nullopt, u"   "_s);
    // The key holds the time in milliseconds and a number after it. The title and the body play no
    // part in it.
    EXPECT_TRUE(QRegularExpression(u"^note_%1_\\d+$"_s.arg(m_clock.sinceEpoch().count())).match(first).hasMatch())
        << first.toStdString();
    // A copy of the note as first written, against which the update below is checked.
    const Json added = *notes().note(first);
    EXPECT_EQ(added.at("title"), "Call note");
    // Only titles are trimmed, with a default for a blank one; the body keeps its spaces.
    EXPECT_EQ(added.at("body"), " agenda ");
    EXPECT_EQ(added.at("call"), "call-1");
    EXPECT_FALSE(added.contains("rec"));
    // Gives the second note a later time, on which the order of the lists depends.
    m_clock.advance(5ms);
    const QString newer = notes().addCallNote(u"later"_s, u"call-1"_s, std::nullopt, u" Follow-up "_s);
    // Of several notes for one call, the newest is given.
    EXPECT_EQ(notes().noteForCall(u"call-1"_s), newer);
    EXPECT_EQ(notes().noteForCall(u"call-2"_s), std::nullopt);
    EXPECT_EQ(notes().note(newer)->at("title"), "Follow-up");

    notes().updateCallNote(first, u"new body"_s, u"  "_s);
    EXPECT_EQ(notes().note(first)->at("title"), "Call note");
    EXPECT_EQ(notes().note(first)->at("body"), "new body");
    // An update replaces the title and the body only. The note keeps its time, and so its place in
    // the lists, as well as its call.
    EXPECT_EQ(notes().note(first)->at("ts"), added.at("ts"));
    EXPECT_EQ(notes().note(first)->at("call"), "call-1");
    VELKANI_WAIT_TRUE(stored(u"velkani.call_notes"_s).value_or(QString()).contains(u"new body"_s));

    // Two recordings of call-1; a note written from the list for a
    // recording; a note of nothing.
    const QString recA = recording({ { "call", "call-1" } });
    // Both recordings name the same call, so a note tied to that call alone belongs to each of
    // them.
    const QString recB = recording({ { "call", "call-1" } });
    m_clock.advance(1ms);
    // Tied to a recording but to no call, so it is not listed for the other recording.
    const QString listed = notes().addCallNote(u"from the list"_s, std::nullopt, recA, u"Mine"_s);
    m_clock.advance(1ms);
    const QString loose = notes().addCallNote(u"loose"_s, std::nullopt, std::nullopt, u""_s);
    const auto keys = [](const CallNotes::Listed& list) {
        QStringList out;
        for (const auto& [key, note] : list)
            out.append(key);
        return out;
    };
    EXPECT_EQ(keys(notes().callNotes()).first(), loose);
    // Newest first, the recording's own note together with those of its call.
    EXPECT_EQ(keys(notes().notesForRecording(recA)), (QStringList { listed, newer, first }));
    EXPECT_EQ(keys(notes().notesForRecording(recB)), (QStringList { newer, first }));
    // A note is an orphan when neither its recording nor any recording of its call exists; only
    // the loose one has no tie at all.
    EXPECT_EQ(keys(notes().orphanCallNotes()), (QStringList { loose }));

    // A recording goes: its own note is an orphan now, the call's notes
    // still belong to the other recording of their call; notes never change.
    await(m_state->calls().recordings().deleteRecording(recA));
    EXPECT_EQ(keys(notes().orphanCallNotes()), (QStringList { loose, listed }));
    // The note still names the deleted recording, so being an orphan is worked out from the
    // recordings that exist and is not written into the note.
    EXPECT_EQ(notes().note(listed)->at("rec"), recA.toStdString());
    await(m_state->calls().recordings().deleteRecording(recB));
    // The last recording of the call is gone, so the call's notes are orphans now as well, again
    // newest first.
    EXPECT_EQ(keys(notes().orphanCallNotes()), (QStringList { loose, listed, newer, first }));

    notes().deleteCallNote(loose);
    EXPECT_FALSE(notes().note(loose));
    VELKANI_WAIT_TRUE(!stored(u"velkani.call_notes"_s).value_or(QString()).contains(loose));
    // An unknown key removes nothing, and the index is saved all the same.
    m_backend.entries().erase(SecureStore::_k(u"velkani.call_notes"_s));
    notes().deleteCallNote(u"note_404_1"_s);
    // The stored index was erased just before, so finding it again proves that this delete saved
    // it.
    VELKANI_WAIT_TRUE(stored(u"velkani.call_notes"_s).value_or(QString()).contains(listed));
    // The delete of the unknown key is counted too.
    EXPECT_EQ(count(u"call"_s, u"note_deleted"), 2u);
    EXPECT_EQ(count(u"call"_s, u"note_added"), 4u);
}

} // namespace
} // namespace velkani::test
