// The transcriber on the installed PocketSphinx model, with speech made by
// espeak-ng, driven over the channel as the app drives it.

#include "channels/binary_messenger.h"
#include "host/transcriber_channel.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/speech.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::host {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

// One event the host sent to the app. A text field that was missing or not a string is empty, and
// a run that was missing or not a 64-bit integer stays -1, which matches no run these tests start.
struct Event {
    QString type;
    QString text;
    QString code;
    QString message;
    std::int64_t run = -1;
};

QString textOf(const EncodableMap& map, QStringView key)
{
    const EncodableValue* value = map.find(key);
    const QString* text = value ? value->get<QString>() : nullptr;
    return text ? *text : QString();
}

// Plays the app's side of the transcriber channel: calls go out through m_app, and the host's
// events come back to its handler and are collected in m_events. The tests start a run, wait for
// an ending event and then read the list.
class TranscriberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"espeak-ng"_s).isEmpty())
            VELKANI_SKIP_OR_FAIL("espeak-ng is needed to speak the test sentence");
        // Every call gets a success reply, including those that are not recorded, so the host is
        // never left without an answer.
        m_app.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
            if (call.method == u"event"_s && call.arguments.map()) {
                const EncodableMap& map = *call.arguments.map();
                const EncodableValue* run = map.find(u"run");
                const std::int64_t* number = run ? run->get<std::int64_t>() : nullptr;
                m_events.push_back({ textOf(map, u"type"), textOf(map, u"text"), textOf(map, u"code"),
                    textOf(map, u"message"), number ? *number : -1 });
            }
            reply(MethodResult::success());
        });
    }

    MethodResult call(const QString& method, EncodableValue arguments = {})
    {
        return test::await(m_app.call(method, std::move(arguments)));
    }
    // Without a locale the call still sends the key, with an empty string.
    MethodResult start(const QString& path, std::int64_t run, const QString& locale = {})
    {
        return call(u"start"_s, EncodableMap { { u"path"_s, path }, { u"locale"_s, locale }, { u"run"_s, run } });
    }
    // A run ends with one of these three types. The list must be cleared before another run
    // starts, or the old ending satisfies the wait at once.
    bool ended() const
    {
        return std::any_of(m_events.begin(), m_events.end(),
            [](const Event& e) { return e.type == u"done"_s || e.type == u"error"_s || e.type == u"cancelled"_s; });
    }
    // The words of the newest hypothesis heard so far.
    qsizetype heardWords() const
    {
        // Searches from the back, so only the latest partial or final text counts. Words are not
        // summed over utterances: after a final text of nine words, a new partial of two gives 2.
        for (auto e = m_events.rbegin(); e != m_events.rend(); ++e)
            if (e->type == u"partial"_s || e->type == u"final"_s)
                return e->text.split(u' ', Qt::SkipEmptyParts).size();
        return 0;
    }
    void waitForEnd()
    {
        ASSERT_TRUE(test::waitUntil([this] { return ended(); }));
    }
    // Speaks `words` into a WAV file at espeak-ng's own rate, or converted
    // with ffmpeg arguments (rate, channels, coding) when given.
    QString speak(const QString& name, const QString& words, const QStringList& convert = {})
    {
        // The spoken file has its own suffix, so ffmpeg never reads and writes the same path.
        const QString spoken = m_dir.filePath(name + u".espeak.wav"_s);
        EXPECT_TRUE(test::speakInto(spoken, words));
        if (convert.isEmpty())
            return spoken;
        const QString out = m_dir.filePath(name + u".wav"_s);
        QProcess ffmpeg;
        // The conversion arguments stand after the input and before the output, where ffmpeg
        // applies them to the file it writes.
        ffmpeg.start(u"ffmpeg"_s,
            QStringList { u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, spoken } + convert + QStringList { out });
        EXPECT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        return out;
    }

    QTemporaryDir m_dir;
    channels::ChannelPipe m_pipe;
    TranscriberChannel m_host { m_pipe.hostEnd() };
    channels::MethodChannel m_app { m_pipe.appEnd(), u"velkani/transcriber"_s };
    std::vector<Event> m_events;
};

// Checks the lists the host offers against the model that is installed, then the lookup by locale,
// and last that methods it does not offer are reported as such.
TEST_F(TranscriberTest, ListsTheInstalledModelAndFindsItByLanguage)
{
    const MethodResult languages = call(u"languages"_s);
    ASSERT_TRUE(languages.ok());
    const EncodableMap& lists = *languages.value.map();
    for (const QStringView key : { u"installed", u"supported" }) {
        const auto* names = lists.find(key)->get<EncodableList>();
        ASSERT_TRUE(names);
        EXPECT_TRUE(std::any_of(
            names->begin(), names->end(), [](const EncodableValue& v) { return v.toString() == u"en-US"_s; }));
    }
    EXPECT_TRUE(lists.find(u"translate")->get<EncodableList>()->empty());

    // The match is by language: "en-au" is found although its region and case differ from en-US.
    // An empty locale is found too, while German has no model.
    const std::vector<std::pair<QString, bool>> locales
        = { { u"en-US"_s, true }, { u"en-au"_s, true }, { u""_s, true }, { u"de-DE"_s, false } };
    for (const auto& [locale, found] : locales)
        EXPECT_EQ(*call(u"available"_s, EncodableMap { { u"locale"_s, locale } }).value.get<bool>(), found)
            << locale.toStdString();
    // Leaving the arguments out altogether counts like an empty locale.
    EXPECT_TRUE(*call(u"available"_s).value.get<bool>());
    for (const QString& method : { u"translate"_s, u"summarize"_s })
        EXPECT_EQ(call(method).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(TranscriberTest, TurnsSpokenSentencesIntoFinalTextsAndOneDone)
{
    struct Recording {
        const char* name;
        QStringList convert;
    };
    const std::vector<Recording> recordings = {
        { "espeak's own rate", {} },
        { "44.1 kHz stereo", { u"-ar"_s, u"44100"_s, u"-ac"_s, u"2"_s, u"-c:a"_s, u"pcm_s16le"_s } },
    };
    // Each recording gets its own run number, so a late event from the run before would fail the
    // check on event.run.
    std::int64_t run = 10;
    for (const auto& recording : recordings) {
        SCOPED_TRACE(recording.name);
        m_events.clear();
        const QString path
            = speak(QString::number(run), u"hello world. this is a test of the recognizer."_s, recording.convert);
        ASSERT_TRUE(start(path, run, u"en-US"_s).ok());
        waitForEnd();
        int finals = 0;
        int dones = 0;
        for (const Event& event : m_events) {
            EXPECT_EQ(event.run, run) << event.type.toStdString();
            // An empty final text does not count. The recognizer may split the two sentences as it
            // likes, so only a minimum of one is required and the words themselves are not
            // compared.
            finals += event.type == u"final"_s && !event.text.isEmpty();
            dones += event.type == u"done"_s;
        }
        EXPECT_GE(finals, 1);
        EXPECT_EQ(dones, 1);
        // No text may follow the end of the run.
        EXPECT_EQ(m_events.back().type, u"done"_s);
        ++run;
    }
}

TEST_F(TranscriberTest, SilenceGivesOnlyDone)
{
    const QString path = m_dir.filePath(u"silence.wav"_s);
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s,
        { u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s, u"anullsrc=r=16000:cl=mono"_s, u"-t"_s, u"2"_s,
            u"-c:a"_s, u"pcm_s16le"_s, path });
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
    ASSERT_TRUE(start(path, 3).ok());
    waitForEnd();
    // A single event means that silence produces neither partial nor final texts, not even empty
    // ones.
    ASSERT_EQ(m_events.size(), 1U);
    EXPECT_EQ(m_events[0].type, u"done"_s);
    EXPECT_EQ(m_events[0].run, 3);
}

TEST_F(TranscriberTest, FilesItCannotReadEndInOneError)
{
    const QString text = m_dir.filePath(u"notes.txt"_s);
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a recording");
    file.close();
    // This is a proper WAV file with 32-bit float samples, so it gets past opening and fails on
    // its format, which gives a different message from the other two.
    const QString floats = speak(u"float"_s, u"hello"_s, { u"-c:a"_s, u"pcm_f32le"_s });
    const std::vector<std::tuple<QString, QString>> cases = {
        { m_dir.filePath(u"missing.wav"_s), u"the recording could not be opened"_s },
        { text, u"the recording could not be opened"_s },
        { floats, u"the recording's format was refused"_s },
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.toStdString());
        m_events.clear();
        // Starting succeeds even for a bad file, because the failure is reported later as an
        // event. That each further start is accepted also shows that the error ended the run
        // before it.
        ASSERT_TRUE(start(path, 5).ok());
        waitForEnd();
        // The condition is never true, so this only waits 50 ms and gives a second event time to
        // arrive before the count is checked.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_EQ(m_events.size(), 1U);
        EXPECT_EQ(m_events[0].type, u"error"_s);
        EXPECT_EQ(m_events[0].code, u"decode_fail"_s);
        EXPECT_EQ(m_events[0].message, message);
    }
}

TEST_F(TranscriberTest, CancelEndsALongRunQuicklyAndStartWhileRunningIsBusy)
{
    constexpr qsizetype kWordsPerSentence = 9;
    // Thirty sentences of nine words, 270 in all, keep the run going long enough for the refused
    // starts, the pace measurement and the cancel.
    QString words;
    for (int i = 0; i < 30; ++i)
        words += u"the quick brown fox jumps over the lazy dog. "_s;
    const QString path = speak(u"long"_s, words);
    ASSERT_TRUE(start(path, 7).ok());
    const MethodResult again = start(path, 8);
    EXPECT_EQ(again.errorCode, u"busy"_s);
    EXPECT_EQ(again.errorMessage, u"a transcription is already running"_s);
    // The first run is still active here, yet the answer is bad_args and not busy: the arguments
    // are checked before the running state.
    const MethodResult noPath = call(u"start"_s, EncodableMap { { u"path"_s, u""_s } });
    EXPECT_EQ(noPath.errorCode, u"bad_args"_s);
    EXPECT_EQ(noPath.errorMessage, u"start needs {'path': String}"_s);

    // The cancel comes well into one long utterance. Its bound is the run's
    // own pace, so a busy machine that slows both alike cannot fail it: a
    // quarter of the time the run took to hear its last sentence. A cancel
    // that is seen only between larger pieces of the file, or that still
    // finishes the utterance's search, takes longer than that.
    ASSERT_TRUE(test::waitUntil([this] { return heardWords() >= 2 * kWordsPerSentence; }, 60s));
    QElapsedTimer pace;
    pace.start();
    // The count is at least 18 at this point. The wait below then times nine more words, for
    // example from 18 to 27, which is one sentence at this machine's current speed.
    const qsizetype before = heardWords();
    ASSERT_TRUE(test::waitUntil([&] { return heardWords() >= before + kWordsPerSentence; }, 60s));
    const qint64 sentence = pace.elapsed();
    QElapsedTimer cancelling;
    cancelling.start();
    // The reply only confirms that there was a run to cancel; the end itself comes as an event.
    // The clock therefore runs until that event, and a sentence of 2000 ms would allow it 500 ms.
    EXPECT_TRUE(*call(u"cancel"_s).value.get<bool>());
    waitForEnd();
    EXPECT_LT(cancelling.elapsed(), sentence / 4) << "the last sentence took " << sentence << " ms";
    EXPECT_EQ(m_events.back().type, u"cancelled"_s);
    // The event names run 7, so the refused start of run 8 did not replace the active run's
    // number.
    EXPECT_EQ(m_events.back().run, 7);
}

} // namespace
} // namespace velkani::host
