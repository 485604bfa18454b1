// The Calls tab's tools on screen: the speech-model prompts (the help for
// a missing model, the download's confirmation, progress sheet and outcome
// notice) and the sound picker (its sections, kept tracks, a track that
// cannot be read, and one preview at a time).

#include "app/screens/calls/sound_picker.h"
#include "app/screens/calls/speech_pack.h"
#include "app/state/calls/transcript_languages.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// Drives the Calls tab's speech-model prompts and sound picker in a bare window, with no page
// behind them. Prompts and pickers are started as coroutine tasks; a test holds the task, acts on
// the items by object name, and awaits it only after the tap or close that lets it finish. Plain
// rules, such as status steps, section lists and base names, are checked by direct calls. The
// manual clock is shared state: it stamps the names of kept tracks and decides when the scripted
// download ends.
constexpr char kWindow[] = R"(
    import QtQuick
    Window { width: 480; height: 800 })";

class CallsToolsTest : public test::ScreenTest {
protected:
    // A failed load is fatal here, so the test body does not run and cannot reach into a window
    // that was not made.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(load(kWindow)); }
    QQuickItem* context() const { return m_window->contentItem(); }
    // An item that is not shown reads as an empty string, so a match with a non-empty text also
    // proves that the item is visible.
    QString shownText(const QString& name) const
    {
        QQuickItem* item = visibleNamed(name);
        return item ? item->property("text").toString() : QString();
    }
    // The bytes reach the disk when the local QFile is destroyed on return, so the caller gets the
    // path of a complete, closed file.
    static QString writeFile(const QTemporaryDir& dir, const QString& name)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("ID3 tune");
        return file.fileName();
    }
    static QStringList kept() { return QDir(ringTrackFolder()).entryList(QDir::Files); }

    test::ManualClock m_clock;
};

TEST_F(CallsToolsTest, speech_statuses_and_language_names)
{
    EXPECT_EQ(SpeechPack::stepFor(u"installed"_s), SpeechStep::proceed);
    EXPECT_EQ(SpeechPack::stepFor(u"download"_s), SpeechStep::offerDownload);
    // A download already running leads to the same offer as one not yet started; there is no
    // separate step for it.
    EXPECT_EQ(SpeechPack::stepFor(u"downloading"_s), SpeechStep::offerDownload);
    EXPECT_EQ(SpeechPack::stepFor(u"settings"_s), SpeechStep::settingsHelp);
    EXPECT_EQ(SpeechPack::stepFor(u"failed"_s), SpeechStep::noEngine);
    EXPECT_EQ(TranscriptLanguages::deviceTagOf(u"en"_s), u"en-US"_s);
    EXPECT_EQ(SpeechPack::languageName(u"en-US"_s), u"English (US)"_s);
    // The region appears for en-US but not for es-MX, and a tag without a known name, xx-YY below,
    // comes back unchanged.
    EXPECT_EQ(SpeechPack::languageName(u"es-MX"_s), u"Spanish"_s);
    EXPECT_EQ(SpeechPack::languageName(u"xx-YY"_s), u"xx-YY"_s);
    EXPECT_EQ(SpeechPack::progressText(std::nullopt), u"Starting…"_s);
    // 0.424 is 42.4 per cent and is shown as the whole number 42.
    EXPECT_EQ(SpeechPack::progressText(0.424), u"42% · the system is fetching the model"_s);
}

TEST_F(CallsToolsTest, a_model_added_in_the_settings_shows_the_help_and_never_the_download_sheet)
{
    // The task is held rather than awaited here, since it waits for the dialog's answer and the
    // tap comes further down.
    auto asking = ensureSpeechPackFor(context(), u"settings"_s, u"en-US"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"dialog-confirm"_s) != nullptr);
    // findChild also finds hidden objects, so this shows that no sheet exists, where visibleNamed
    // would only show that none is visible.
    EXPECT_TRUE(m_window->findChild<QObject*>(u"speech-pack-sheet"_s) == nullptr);
    EXPECT_EQ(shownText(u"dialog-title"_s), u"Add English (US) to this computer"_s);
    EXPECT_TRUE(shownText(u"dialog-body"_s).contains(u"pocketsphinx-en-us"_s)) << "the package to install";
    tapShown("dialog-confirm");
    // Confirming the help still gives false: reading how to install the model does not make it
    // available.
    EXPECT_FALSE(test::await(std::move(asking)));
    EXPECT_TRUE(m_window->findChild<QObject*>(u"speech-pack-sheet"_s) == nullptr);
}

TEST_F(CallsToolsTest, a_download_asks_first_then_shows_its_progress_and_its_outcome_after_an_early_close)
{
    auto asking = ensureSpeechPackFor(context(), u"download"_s, u"en-US"_s);
    VELKANI_WAIT_EQ(shownText(u"dialog-title"_s), u"Download the English (US) speech model?"_s);
    tapShown("dialog-cancel");
    EXPECT_FALSE(test::await(std::move(asking))) << "declined";

    // A download that takes a while, the sheet closed before it ends.
    auto downloading = downloadSpeechPack(context(), u"en-US"_s, [](QString) -> QCoro::Task<QString> {
        // The scripted fetch stays pending until the clock is advanced by 5 s below, which leaves
        // time to inspect and close the sheet in the middle of the download.
        co_await delayFor(5s);
        co_return u"installed"_s;
    });
    VELKANI_WAIT_TRUE(visibleNamed(u"speech-pack-text"_s) != nullptr);
    EXPECT_EQ(shownText(u"speech-pack-text"_s), u"Starting…"_s);
    // Without a fraction the bar is indeterminate; the first setFraction below switches both the
    // bar and the text to a percentage.
    EXPECT_TRUE(visibleNamed(u"speech-pack-progress"_s)->property("indeterminate").toBool());
    QObject* sheet = m_window->findChild<QObject*>(u"speech-pack-sheet"_s);
    ASSERT_NE(sheet, nullptr);
    // The sheet exposes the progress object it displays, so the test can report a fraction itself;
    // the scripted fetch never does.
    auto* progress = sheet->property("progress").value<SpeechPackProgress*>();
    progress->setFraction(0.42);
    VELKANI_WAIT_EQ(shownText(u"speech-pack-text"_s), u"42% · the system is fetching the model"_s);
    EXPECT_FALSE(visibleNamed(u"speech-pack-progress"_s)->property("indeterminate").toBool());
    // Closing only hides the progress. The task goes on, returns its status and still raises the
    // outcome notice.
    QMetaObject::invokeMethod(sheet, "close");
    VELKANI_WAIT_TRUE(visibleNamed(u"speech-pack-text"_s) == nullptr);

    m_clock.advance(5s);
    EXPECT_EQ(test::await(std::move(downloading)), u"installed"_s);
    VELKANI_WAIT_EQ(noticeText(), u"The English (US) speech model is on this computer."_s);

    // This host fetches nothing itself: a confirmed download ends with its failure notice.
    auto confirmed = ensureSpeechPackFor(context(), u"downloading"_s, u"en-US"_s);
    tapShown("dialog-confirm");
    // The user agreed, yet the result is false, so a caller must not read it as the user's answer.
    EXPECT_FALSE(test::await(std::move(confirmed)));
    VELKANI_WAIT_EQ(noticeText(), u"The English (US) model could not be downloaded right now."_s);
}

TEST_F(CallsToolsTest, each_kind_has_its_sections_on_this_desktop)
{
    struct Case {
        SoundKind kind;
        bool deviceSounds;
        bool filePick;
        bool wantDefault;
        QStringList sections;
    };
    // For a ringtone, "default" follows wantDefault, "phone" follows deviceSounds, and "track"
    // appears when either deviceSounds or filePick is set, as the fourth row shows with filePick
    // off. A caller tune gets no default or track even though both flags are on. The lists are
    // compared in order, so the order of sections is fixed too.
    const Case cases[] = {
        { SoundKind::callerTune, false, true, true, { u"ringback"_s, u"pack"_s } },
        { SoundKind::ringtone, false, true, true, { u"default"_s, u"pack"_s, u"track"_s } },
        { SoundKind::ringtone, false, true, false, { u"pack"_s, u"track"_s } },
        { SoundKind::ringtone, true, false, false, { u"pack"_s, u"phone"_s, u"track"_s } },
        { SoundKind::ringtone, false, false, false, { u"pack"_s } },
        { SoundKind::notification, false, true, true, { u"default"_s } },
        { SoundKind::notification, true, true, false, { u"phone"_s } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(soundPickerSections(c.kind, c.deviceSounds, c.filePick, c.wantDefault), c.sections)
            << int(c.kind) << c.deviceSounds << c.filePick << c.wantDefault;
    EXPECT_EQ(baseNameOf(u"C:\\Users\\me\\Music\\Tune.mp3"_s), u"Tune.mp3"_s);
    // Both slash and backslash count as separators and the last one of either kind decides: here
    // that is the slash, in the next line the backslash.
    EXPECT_EQ(baseNameOf(u"/home/me/a\\b/Song.ogg"_s), u"Song.ogg"_s);
    EXPECT_EQ(baseNameOf(u"/home/me/a/b\\Song.ogg"_s), u"Song.ogg"_s);
    EXPECT_EQ(baseNameOf(u"plain"_s), u"plain"_s);
}

TEST_F(CallsToolsTest, a_kept_track_replaces_the_one_before_and_keeps_its_extension_in_lower_case)
{
    QTemporaryDir picked;
    const std::optional<QString> first = keepRingTrack(writeFile(picked, u"Song.MP3"_s));
    ASSERT_TRUE(first);
    // The stamp can be predicted because the manual clock stands still between the call and this
    // check.
    EXPECT_EQ(QFileInfo(*first).fileName(), u"ring-"_s + QString::number(m_clock.nowMs()) + u".mp3"_s);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QDir(ringTrackFolder()).absolutePath());
    // Moving the clock gives the next track a stamp of its own, so the listing below can tell the
    // new file from the old one.
    m_clock.advance(1s);
    const std::optional<QString> second = keepRingTrack(writeFile(picked, u"noextension"_s));
    ASSERT_TRUE(second);
    EXPECT_EQ(kept(), QStringList { u"ring-"_s + QString::number(m_clock.nowMs()) }) << "the earlier track is gone";
    m_clock.advance(1s);
    const std::optional<QString> third = keepRingTrack(writeFile(picked, u".hidden"_s));
    ASSERT_TRUE(third);
    // The leading dot of ".hidden" does not start an extension, so the kept name ends at the
    // stamp.
    EXPECT_EQ(QFileInfo(*third).fileName(), u"ring-"_s + QString::number(m_clock.nowMs()));
}

TEST_F(CallsToolsTest, the_caller_tune_picker_reports_each_choice_and_refuses_an_unreadable_track)
{
    QStringList reported;
    auto showing = showSoundPicker(context(), u"default"_s, u"What your contacts hear"_s, SoundKind::callerTune,
        [&](QString choice) { reported.append(choice); });
    VELKANI_WAIT_TRUE(visibleNamed(u"sound-ringback"_s) != nullptr);
    // A caller tune has no default row, so the stored choice "default" shows as the ringback row
    // being selected.
    EXPECT_TRUE(visibleNamed(u"sound-ringback"_s)->property("selected").toBool()) << "the standard ringback";
    EXPECT_EQ(visibleNamed(u"sound-default"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"sound-track-pick"_s), nullptr) << "no track of one's own for a caller tune";
    EXPECT_EQ(shownText(u"sound-title"_s), u"My caller tune"_s);
    tapShown("sound-pulse");
    // The choice is reported on the tap itself, without waiting for the picker to close.
    EXPECT_EQ(reported, QStringList { u"pulse"_s });
    VELKANI_WAIT_TRUE(visibleNamed(u"sound-pulse"_s)->property("selected").toBool());
    EXPECT_FALSE(visibleNamed(u"sound-ringback"_s)->property("selected").toBool());

    auto* picker = m_window->findChild<SoundPickerController*>(u"sound-picker-controller"_s);
    ASSERT_NE(picker, nullptr);
    // One call both starts and stops: a tune that is not playing replaces the current one, and the
    // playing tune goes silent. Previewing chime leaves the choice at pulse, as the checks further
    // down confirm.
    picker->togglePreview(u"pulse"_s);
    EXPECT_EQ(picker->playing(), u"pulse"_s);
    picker->togglePreview(u"chime"_s);
    EXPECT_EQ(picker->playing(), u"chime"_s) << "a second tune stops the first";
    picker->togglePreview(u"chime"_s);
    EXPECT_EQ(picker->playing(), QString());

    // The caller tune picker shows no row for picking a track, so the controller is called
    // directly to reach the failure path.
    picker->pickTrack(QUrl::fromLocalFile(u"/nonexistent/Song.mp3"_s));
    VELKANI_WAIT_EQ(noticeText(), u"Could not read that track."_s);
    EXPECT_EQ(picker->choice(), u"pulse"_s) << "the old choice stays";
    EXPECT_EQ(reported, QStringList { u"pulse"_s });
    // The picker must be closed before its task is awaited. Awaiting it also keeps the callback,
    // which refers to the local list, from outliving that list.
    QMetaObject::invokeMethod(m_window->findChild<QObject*>(u"sound-picker"_s), "close");
    test::await(std::move(showing));
}

TEST_F(CallsToolsTest, a_ringtone_picker_keeps_a_picked_track_and_offers_default_with_its_label)
{
    QTemporaryDir picked;
    QStringList reported;
    auto showing = showSoundPicker(
        context(), u"chime"_s, QString(), SoundKind::ringtone, [&](QString choice) { reported.append(choice); },
        u"Pulse"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"sound-default"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"sound-ringback"_s), nullptr);
    auto* picker = m_window->findChild<SoundPickerController*>(u"sound-picker-controller"_s);
    picker->pickTrack(QUrl::fromLocalFile(writeFile(picked, u"Song.MP3"_s)));
    // The report arrives before pickTrack returns, so no wait is needed; the fatal check guards
    // the at(0) below.
    ASSERT_EQ(reported.size(), 1);
    const QString keptPath = ringTrackFolder() + u"/ring-"_s + QString::number(m_clock.nowMs()) + u".mp3"_s;
    // The reported choice is "file:", the kept path, a bar and the picked name. The path has the
    // lower-case ".mp3" while the name stays "Song.MP3", which is what the row shows as its title.
    EXPECT_EQ(reported.at(0), u"file:"_s + keptPath + u"|Song.MP3"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"sound-track"_s) != nullptr);
    EXPECT_EQ(shownText(u"sound-track-title"_s), u"Song.MP3"_s);
    EXPECT_EQ(shownText(u"sound-track-pick-title"_s), u"Choose another track…"_s);
    QMetaObject::invokeMethod(m_window->findChild<QObject*>(u"sound-picker"_s), "close");
    test::await(std::move(showing));
}

} // namespace
} // namespace velkani
