// A recorded group call made text through the whole state: espeak-ng's
// sentence plays into the default source of a private PulseAudio server
// while the host's real recorder records the call, and the host's real
// transcriber (PocketSphinx with the installed en-US model) turns the sealed
// recording into a sealed transcript, by itself after the call, and into
// key lines. Notes of a series go with the parts sealed after them.

#include "app/state/calls/calls_family.h"
#include "host/transcriber_channel.h"
#include "tests/state/calls/group_recording_fixture.h"
#include "tests/support/speech.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

class CallToTranscriptTest : public test::GroupRecordingTest {
protected:
    static void SetUpTestSuite() { startScene(test::RecorderScene::startQuiet()); }
    void SetUp() override
    {
        for (const char* program : { "espeak-ng", "paplay", "parec" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                VELKANI_SKIP_OR_FAIL(std::string(program) + " is needed to speak into the call");
        }
        GroupRecordingTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_transcriber = std::make_unique<host::TranscriberChannel>(m_pipe.hostEnd());
        transcripts().setTranscriptLang(u"en-US"_s);
    }
    void TearDown() override
    {
        GroupRecordingTest::TearDown();
        m_transcriber.reset();
    }

    CallTranscripts& transcripts() { return state().calls().transcripts(); }
    CallNotes& notes() { return state().calls().screen().notes(); }
    QString series() { return u"g:g1:"_s + *group().cid(); }

    std::unique_ptr<host::TranscriberChannel> m_transcriber;
};

TEST_F(CallToTranscriptTest, speech_in_a_recorded_call_becomes_a_sealed_transcript_and_key_lines_after_the_call)
{
    QTemporaryDir dir;
    const QString spoken = dir.filePath(u"spoken.wav"_s);
    // The recording holds the sentence intact, but a fresh recogniser hears
    // its first words before it adapts to the voice, and for most voices
    // what it hears swings with where the speech falls in its frames (a
    // shift of a fraction of a sample): with "m3" one run in four kept one
    // key word only. The American "m1" voice, a little slower than
    // espeak-ng's own pace, is heard the same at every shift.
    ASSERT_TRUE(test::speakInto(
        spoken, u"hello world. please call me tomorrow morning."_s, { u"-v"_s, u"en-us+m1"_s, u"-s"_s, u"140"_s }));

    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    joins(m_peer.id);
    joins(m_other.id);
    recordWithConsent();
    group().setAutoTranscribe(true);
    group().setAutoSummarize(true);
    record(300);
    ASSERT_TRUE(s_scene->speech(spoken));
    record(500);

    QStringList statuses;
    const QObject watching;
    QObject::connect(&state(), &AppState::changed, &watching, [&] {
        const QString status = transcripts().transcribeStatus();
        if (statuses.isEmpty() || statuses.last() != status)
            statuses.append(status);
    });
    // The peer withdraws: the recording ends and is sealed.
    fromMember(m_peer.id, "grec_withdraw");
    VELKANI_WAIT_EQ(index().size(), 1u);
    const QString rec = index().begin()->first;
    const qint64 sealedAt = m_clock.nowMs();

    // The run starts two seconds after the seal.
    record(200);
    advance(1900ms);
    record(200);
    EXPECT_EQ(transcripts().transcribingRecording(), std::nullopt);
    EXPECT_TRUE(statuses.isEmpty() || statuses == QStringList { QString() });
    advance(100ms);
    VELKANI_WAIT_TRUE(statuses.contains(u"Preparing…"_s));
    VELKANI_WAIT_TRUE(transcripts().transcribingRecording() == std::nullopt);
    VELKANI_WAIT_TRUE(transcripts().transcriptForRecording(rec).has_value());
    const QString key = *transcripts().transcriptForRecording(rec);
    VELKANI_WAIT_TRUE(transcripts().summaryFor(key).has_value());

    EXPECT_TRUE(QRegularExpression(u"^tr-\\d+\\.txt\\.enc$"_s).match(key).hasMatch()) << key.toStdString();
    EXPECT_EQ(key, u"tr-"_s + QString::number(sealedAt + 2000) + u".txt.enc"_s);
    EXPECT_TRUE(QFileInfo::exists(folder(u"transcripts") + u'/' + key));
    const std::optional<QString> text = await(transcripts().transcriptText(key));
    ASSERT_TRUE(text);
    const QStringList heard = text->toLower().split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    int known = 0;
    for (const QString& word : { u"hello"_s, u"world"_s, u"tomorrow"_s, u"morning"_s })
        known += heard.contains(word) ? 1 : 0;
    // Recognition of synthetic speech through a call is not word-perfect.
    EXPECT_GE(known, 2) << "heard: " << text->toStdString();

    const Json& entry = VelkaniStorage::instance().transcriptIndex.at(key);
    EXPECT_EQ(entry.at("rec"), rec.toStdString());
    EXPECT_EQ(entry.at("lang"), "en-US");
    EXPECT_EQ(entry.at("mode"), "pocketsphinx");
    EXPECT_EQ(entry.at("chars"), text->size());
    EXPECT_EQ(entry.at("peer"), nullptr);
    EXPECT_EQ(entry.at("summaryKind"), "keylines");
    for (const QString& line : transcripts().summaryFor(key)->split(u'\n'))
        EXPECT_TRUE(line.startsWith(u"• "_s)) << line.toStdString();

    // The status lines in their order, from the first to idle again.
    ASSERT_GE(statuses.size(), 4);
    EXPECT_EQ(statuses.mid(statuses.indexOf(u"Preparing…"_s), 2),
        (QStringList { u"Preparing…"_s, u"Transcribing on this device…"_s }));
    const qsizetype sealing = statuses.indexOf(u"Sealing…"_s);
    ASSERT_GT(sealing, 1);
    EXPECT_TRUE(statuses[sealing - 1].startsWith(u"Transcribing on this device… 1 passage"_s)
        || statuses[sealing - 1].endsWith(u" passages"_s))
        << statuses.join(u" | ").toStdString();
    EXPECT_EQ(statuses.last(), QString());
    EXPECT_TRUE(QDir(folder(u"tmp")).entryList(QDir::Files).isEmpty()) << "the plain copy went";
    EXPECT_EQ(count(u"call"_s, u"auto_transcript_fail"), 0u);
}

TEST_F(CallToTranscriptTest, a_series_note_goes_with_the_first_part_sealed_after_it_and_every_part_lists_them)
{
    ASSERT_TRUE(await(group().start(u"g1"_s, false)));
    joins(m_peer.id);
    ASSERT_TRUE(group().requestGroupRecording());
    fromMember(m_peer.id, "grec_ok", consent());
    VELKANI_WAIT_TRUE(recordings().groupRecording());
    const QString early = notes().addCallNote(u"before the pause"_s, series(), std::nullopt, u"Early"_s);
    record(300);
    // A new member pauses the series: part one is sealed.
    joins(m_other.id);
    VELKANI_WAIT_EQ(index().size(), 1u);
    const QString part1 = index().begin()->first;
    advance(5ms);
    const QString late = notes().addCallNote(u"after the pause"_s, series(), std::nullopt, u"Late"_s);
    fromMember(m_other.id, "grec_ok", consent());
    VELKANI_WAIT_TRUE(recordings().groupRecording());
    record(300);
    fromMember(m_peer.id, "grec_withdraw");
    VELKANI_WAIT_EQ(index().size(), 2u);
    const QString part2 = index().rbegin()->first == part1 ? index().begin()->first : index().rbegin()->first;

    EXPECT_EQ(notes().note(early)->at("rec"), part1.toStdString());
    EXPECT_EQ(notes().note(late)->at("rec"), part2.toStdString());
    for (const QString& part : { part1, part2 }) {
        SCOPED_TRACE(part.toStdString());
        QStringList listed;
        for (const auto& [noteKey, note] : notes().notesForRecording(part))
            listed.append(noteKey);
        EXPECT_EQ(listed, (QStringList { late, early }));
    }
    EXPECT_TRUE(notes().orphanCallNotes().empty());
}

} // namespace
} // namespace velkani
