// The sheets of what runs on the device itself, opened as the hubs open
// them, over the host's transcriber played by a script: the transcript
// language picker's statuses and marks, the offline speech-model row
// following the language in effect (a late answer for an older language
// dropped), and the post-quantum sheet's self-test line, run once per
// process.

#include "app/crypto/pq/ml_dsa_native_sig.h"
#include "app/crypto/pq/native_pq_library.h"
#include "app/crypto/pq/pq_kem.h"
#include "app/kit/kit_scopes.h"
#include "app/screens/settings/pq_sheet.h"
#include "app/screens/settings/speech_pack_row.h"
#include "app/screens/settings/transcript_language_sheet.h"
#include "app/state/calls/call_transcripts.h"
#include "app/state/calls/calls_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/state/calls/scripted_transcriber.h"
#include "tests/support/await.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A settings page as the hubs are, with the speech row as the Experience
// hub shows it below the transcript language.
constexpr char kPage[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    import Velkani.Screens
    Window {
        width: 720; height: 900
        StackView {
            anchors.fill: parent
            initialItem: SettingsPageFrame {
                objectName: "page"
                title: "Experience"
                ListPanel { width: parent.width; SpeechPackRow { width: parent.width } }
            }
        }
    })";

// Each tag is read up to its terminating null, which a u"" literal carries, so callers can list
// tags as plain char16_t literals.
channels::EncodableList tags(std::initializer_list<const char16_t*> list)
{
    channels::EncodableList out;
    for (const char16_t* tag : list)
        out.push_back(QString::fromUtf16(tag));
    return out;
}

// Joins a scripted host to the app state over an in-process pipe: the app state talks to one end,
// the script answers on the other. A test changes the script's lists and languages first, then
// opens the page or a sheet and reads what the controllers report.
class DeviceSheetsTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        // A library path already in the environment wins over the built one. The variable belongs
        // to the process and is not put back, so later tests find it set.
        if (!qEnvironmentVariableIsSet(kPqLibraryEnv))
            qputenv(kPqLibraryEnv, test::pqLibrary());
        openStore();
        // The host sits on its end before the app is handed the other, so a question asked as soon
        // as the messenger is set finds it there.
        m_host = std::make_unique<test::ScriptedTranscriber>(m_pipe.hostEnd());
        state().setHostMessenger(&m_pipe.appEnd());
    }
    void TearDown() override
    {
        // The window goes first, so no controller is left to ask anything while the messenger is
        // taken away. The app state must let go of the pipe here because m_pipe, a member of this
        // derived class, is destroyed before the members of the base.
        m_window.reset();
        state().setHostMessenger(nullptr);
        m_host.reset();
    }

    void open()
    {
        load(kPage);
        settle();
    }
    // Calls the page's QML function by name. An ASSERT in here returns from this helper alone, not
    // from the test, so a caller has to check that its sheet really appeared.
    void openSheet(const char* function)
    {
        QQuickItem* page = m_window->findChild<QQuickItem*>(u"page"_s);
        ASSERT_TRUE(page);
        QVariant route;
        QMetaObject::invokeMethod(page, function, Q_RETURN_ARG(QVariant, route));
    }
    // Gives null both when no such sheet is visible and when the sheet holds no controller of type
    // T, so callers test the pointer or wait for it.
    template <typename T> T* controllerIn(const QString& body) const
    {
        QQuickItem* item = visibleNamed(body);
        return item ? item->findChild<T*>() : nullptr;
    }
    // An unknown tag or a closed picker gives an empty map, whose status reads as empty text. A
    // test that expects an empty status should first make sure that the row exists.
    QVariantMap row(const QString& tag) const
    {
        auto* picker = controllerIn<TranscriptLanguageController>(u"transcript-language-sheet"_s);
        for (const QVariant& entry : picker ? picker->rows() : QVariantList())
            if (entry.toMap().value(u"tag"_s) == tag)
                return entry.toMap();
        return {};
    }
    QString selectedTag() const
    {
        auto* picker = controllerIn<TranscriptLanguageController>(u"transcript-language-sheet"_s);
        for (const QVariant& entry : picker ? picker->rows() : QVariantList())
            if (entry.toMap().value(u"selected"_s).toBool())
                return entry.toMap().value(u"tag"_s).toString();
        return u"<none>"_s;
    }
    QString speechLine() const
    {
        auto* speech = m_window->findChild<SpeechPackRowController*>();
        return speech ? speech->subtitle() : QString();
    }
    CallTranscripts& transcripts() { return state().calls().transcripts(); }

    // Declared before m_host, which is built on one of its ends: members are destroyed in reverse
    // order, so the pipe outlives the host.
    channels::ChannelPipe m_pipe;
    std::unique_ptr<test::ScriptedTranscriber> m_host;
};

TEST_F(DeviceSheetsTest, the_picker_reads_the_bridge_lists_and_marks_the_stored_language_in_any_case)
{
    // The cases differ on purpose: the host says "en-us", the stored tag is "EN-us", and the row
    // is "en-US". French is supported but not installed, German appears as a bare language under
    // translate, and Hindi is in no list.
    m_host->languageLists = channels::EncodableMap { { u"installed"_s, tags({ u"en-us" }) },
        { u"supported"_s, tags({ u"en-us", u"fr-FR" }) }, { u"translate"_s, tags({ u"de" }) } };
    transcripts().setTranscriptLang(u"EN-us"_s);
    open();
    openSheet("pickTranscriptLanguage");
    // The lists arrive after the sheet is shown, so this first status is waited for; the others
    // come from the same answer and are read directly.
    VELKANI_WAIT_EQ(row(u"en-US"_s).value(u"status"_s).toString(), u"ready"_s);
    // en-GB is in no list. It is ready because its language part, "en", matches that of the
    // installed "en-us".
    EXPECT_EQ(row(u"en-GB"_s).value(u"status"_s), u"ready"_s) << "same language part";
    EXPECT_EQ(row(u"fr-FR"_s).value(u"status"_s), u"downloads on first use"_s);
    EXPECT_EQ(row(u"de-DE"_s).value(u"status"_s), u"downloads on first use"_s) << "the translate list counts";
    EXPECT_EQ(row(u"hi-IN"_s).value(u"status"_s), u"not on this device"_s);
    EXPECT_EQ(row(QString()).value(u"status"_s), QString());
    EXPECT_EQ(selectedTag(), u"en-US"_s);
    // One opening asks the host for its lists once; the second opening below brings the count to
    // two.
    EXPECT_EQ(m_host->count(u"languages"_s), 1);
    test::saveScreenShots(m_window.get(), u"transcript_language_sheet"_s);

    // A tap stores the row's tag and closes the picker; the device row
    // stores the empty tag.
    tapShown("transcript-language.row.hi-IN");
    VELKANI_WAIT_TRUE(visibleNamed(u"transcript-language-sheet"_s) == nullptr);
    EXPECT_EQ(transcripts().transcriptLang(), u"hi-IN"_s);
    openSheet("pickTranscriptLanguage");
    VELKANI_WAIT_EQ(selectedTag(), u"hi-IN"_s);
    VELKANI_WAIT_EQ(m_host->count(u"languages"_s), 2);
    tapShown("transcript-language.row.device");
    VELKANI_WAIT_TRUE(visibleNamed(u"transcript-language-sheet"_s) == nullptr);
    EXPECT_EQ(transcripts().transcriptLang(), QString());
}

TEST_F(DeviceSheetsTest, a_bridge_with_no_lists_leaves_every_status_empty)
{
    open();
    openSheet("pickTranscriptLanguage");
    // An empty status is also what the rows show before an answer. The test therefore waits until
    // the host has been asked and then lets the answer arrive, or it would pass too early.
    VELKANI_WAIT_EQ(m_host->count(u"languages"_s), 1);
    settle();
    // Proves the row is there, so the empty statuses below are those of real rows and not of a
    // missing one.
    ASSERT_FALSE(row(u"en-US"_s).isEmpty());
    for (const QString& tag : { u"en-US"_s, u"hi-IN"_s, u"vi-VN"_s })
        EXPECT_EQ(row(tag).value(u"status"_s), QString()) << tag.toStdString();
    EXPECT_EQ(selectedTag(), QString()) << "nothing stored: the device row";
}

TEST_F(DeviceSheetsTest, the_speech_row_follows_the_language_and_drops_a_late_answer)
{
    transcripts().setTranscriptLang(u"en-US"_s);
    open();
    VELKANI_WAIT_EQ(speechLine(), u"English (US) is on this computer · transcripts work offline"_s);

    // No engine knows Hindi here; the English model is a system package.
    transcripts().setTranscriptLang(u"hi-IN"_s);
    // Read without waiting: the old language's line must be gone as soon as the setter returns,
    // before the host can answer for the new one.
    EXPECT_EQ(speechLine(), u"Checking…"_s);
    VELKANI_WAIT_EQ(speechLine(), u"No on-device engine for Hindi here"_s);
    // With the engine's languages emptied, English is no longer present and the row turns to where
    // it can be added. The list is filled again below, before English (US) is asked for once more.
    m_host->languages.clear();
    transcripts().setTranscriptLang(u"en-GB"_s);
    VELKANI_WAIT_EQ(speechLine(), u"English (UK): added in the system's own settings · tap for where"_s);
    m_host->languages = { u"en"_s };

    // French is asked and held; the language changes before it answers.
    m_host->heldLocales = { u"fr-FR"_s };
    transcripts().setTranscriptLang(u"fr-FR"_s);
    // The question must have reached the host before the language changes again, or there would be
    // no held French answer to come late.
    VELKANI_WAIT_EQ(m_host->askedLocales.count(u"fr-FR"_s), 1);
    transcripts().setTranscriptLang(u"en-US"_s);
    VELKANI_WAIT_EQ(speechLine(), u"English (US) is on this computer · transcripts work offline"_s);
    // The French answer goes out while the row already shows English. The two settles give it time
    // to arrive, so the unchanged line shows that it was dropped and not merely still on its way.
    m_host->releaseHeld();
    settle();
    settle();
    EXPECT_EQ(speechLine(), u"English (US) is on this computer · transcripts work offline"_s);

    // A tap with the model there says so and reads the status again.
    const qsizetype asked = m_host->askedLocales.size();
    tapShown("speech-pack-row");
    VELKANI_WAIT_EQ(noticeText(), u"English (US) is ready — transcripts are made on this computer, offline."_s);
    // The count was taken just before the tap, so the questions of the earlier language changes do
    // not add to it. At least two new ones are required, and more are accepted.
    VELKANI_WAIT_TRUE(m_host->askedLocales.size() >= asked + 2);
    VELKANI_WAIT_EQ(speechLine(), u"English (US) is on this computer · transcripts work offline"_s);
    test::saveScreenShots(m_window.get(), u"speech_pack_row"_s);
}

TEST_F(DeviceSheetsTest, the_post_quantum_sheet_shows_the_self_test_and_a_second_opening_runs_none)
{
    open();
    openSheet("showPqSheet");
    // The controller is null until the sheet is visible, and checked() stays false until the
    // self-test has finished, so both are waited for in this order.
    VELKANI_WAIT_TRUE(
        controllerIn<PqSheetController>(u"pq-sheet"_s) && controllerIn<PqSheetController>(u"pq-sheet"_s)->checked());
    auto* pq = controllerIn<PqSheetController>(u"pq-sheet"_s);
    EXPECT_TRUE(pq->verified());
    EXPECT_EQ(pq->statusLine(),
        u"Verified on this device: FIPS 203 (ML-KEM-768, ML-KEM-1024) and FIPS 204 (ML-DSA-65) vectors verified."_s);
    settle();
    test::saveScreenShots(m_window.get(), u"pq_sheet"_s);

    // Closed and opened again: the kept result is there at once, without
    // the self-test's work on the worker pool.
    QObject* route = KitScopes::routeOf(visibleNamed(u"pq-sheet"_s));
    ASSERT_TRUE(route);
    // Ends the route with an empty result, as a sheet closed without a choice. The controller in
    // pq belongs to the closed sheet and is not used after this; the reopened sheet's one is
    // looked up afresh.
    QMetaObject::invokeMethod(route, "finish", Q_ARG(QVariant, QVariant()));
    VELKANI_WAIT_TRUE(visibleNamed(u"pq-sheet"_s) == nullptr);
    openSheet("showPqSheet");
    auto* again = controllerIn<PqSheetController>(u"pq-sheet"_s);
    ASSERT_TRUE(again);
    // Checked without a wait on purpose: a result that had to come back from the worker pool would
    // not be there yet.
    EXPECT_TRUE(again->checked()) << "the self-test ran again";
}

// Runs the check directly with an empty vector directory, so the sheet is not needed and its
// wording is tested through the static statusLineOf.
TEST_F(DeviceSheetsTest, without_the_vectors_the_line_names_the_novectors_code)
{
    QTemporaryDir empty;
    const PqKatResult result = test::await(PqKat::runWith(
        &MlKemNativeKem::mlKem768(), &MlKemNativeKem::mlKem1024(), &MlDsaNativeSig::instance(), empty.path()));
    ASSERT_FALSE(result.passed);
    EXPECT_EQ(PqSheetController::statusLineOf(result),
        u"Not active on this device (kat_novectors: NIST vectors absent and required). Chats run on classical "
        u"encryption until it is."_s);
    // No result at all stands for a check still under way, which reads differently from a failed
    // one.
    EXPECT_EQ(PqSheetController::statusLineOf(std::nullopt), u"Checking this device…"_s);
}

} // namespace
} // namespace velkani
