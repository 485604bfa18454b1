/*
 * Drives the text popup and the transcribing row in QML windows, checking which actions appear,
 * what reaches the clipboard, the share sheet and the save handler, and how the row follows a
 * transcription. The popup tests share a fixture that installs a recording share sheet for its
 * lifetime and loads the window on the first open. They hold the task returned by open, wait until
 * the dialog is shown, and only then tap. The last test loads a window of its own and feeds the
 * shared call state from a scripted host at the far end of a pipe.
 */
#include "app/data/velkani_storage.h"
#include "app/kit/labels/text_popup.h"
#include "app/kit/labels/transcribing_row.h"
#include "app/platform/share_sheet.h"
#include "app/state/calls/calls_family.h"
#include "channels/binary_messenger.h"
#include "tests/kit/kit_state_fixture.h"
#include "tests/state/calls/scripted_transcriber.h"
#include "tests/support/await.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

constexpr char kTextPopupWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 900; height: 800
        Item { objectName: "home"; anchors.fill: parent }
    })";

constexpr char kRow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 500; height: 200
        TranscribingRow { width: 480 }
    })";

class ShareRecorder : public ShareSheet {
public:
    // The request is stored and the task finishes without suspending, so a caller awaiting the
    // sheet goes straight on and the test can read what was handed over.
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        requests.append(request);
        co_return;
    }
    QList<ShareRequest> requests;
};

class TextPopupTest : public test::KitStateTest {
protected:
    // What setCurrent returns is kept and installed again by the destructor. Without that, the
    // current sheet would still point at m_shares after the fixture is destroyed.
    TextPopupTest() { m_previous = ShareSheet::setCurrent(&m_shares); }
    ~TextPopupTest() override { ShareSheet::setCurrent(m_previous); }

    QCoro::Task<> open(TextPopupArgs args)
    {
        // Loads once per test, so the popup can be opened several times over the same home item,
        // as the table test does.
        if (!m_window)
            load(kTextPopupWindow);
        return showTextPopup(find("home"), std::move(args));
    }
    void waitShown()
    {
        VELKANI_WAIT_TRUE(visibleNamed(u"chrome-dialog"_s) != nullptr);
        settle();
    }
    // The actions the popup shows, top to bottom.
    QStringList actions() const
    {
        // Sorting pairs of scene height and name gives the order on screen, whatever order the
        // names are looked up in. Buttons that are not visible are not found and drop out; two at
        // the same height would fall back to name order.
        std::vector<std::pair<qreal, QString>> shownAt;
        for (const QString& name : { u"text-popup-save"_s, u"text-popup-cancel"_s, u"text-popup-copy"_s,
                 u"text-popup-share"_s, u"text-popup-edit"_s })
            if (QQuickItem* button = visibleNamed(name))
                shownAt.emplace_back(button->mapToScene(QPointF()).y(), name);
        std::sort(shownAt.begin(), shownAt.end());
        QStringList names;
        for (const auto& [y, name] : shownAt)
            names.append(name);
        return names;
    }
    static TextPopupArgs popup(QString body, bool allowExport = true)
    {
        TextPopupArgs args;
        args.icon = u"edit"_s;
        args.title = u"Call notes"_s;
        // Differs from the title, so the share check can tell which of the two was passed on.
        args.shareSubject = u"Notes"_s;
        args.body = std::move(body);
        args.allowExport = allowExport;
        return args;
    }

    ShareRecorder m_shares;
    ShareSheet* m_previous = nullptr;
};

TEST_F(TextPopupTest, the_actions_follow_export_and_the_edit_handlers)
{
    const auto onEdit = [] {};
    const auto onSave = [](QString) -> QCoro::Task<> { co_return; };
    struct Case {
        const char* why;
        bool allowExport;
        bool withEdit;
        bool withSave;
        QStringList shown;
    };
    // The third row sets both handlers and still expects a single Edit. The last row expects an
    // empty list, so the popup must also open with no action at all.
    const Case cases[] = {
        { "export, no editing", true, false, false, { u"text-popup-copy"_s, u"text-popup-share"_s } },
        { "export and in-place editing", true, false, true,
            { u"text-popup-copy"_s, u"text-popup-share"_s, u"text-popup-edit"_s } },
        { "no export, both editors: one Edit", false, true, true, { u"text-popup-edit"_s } },
        { "no export, no editing: no buttons", false, false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TextPopupArgs args = popup(u"Agreed on Friday."_s, c.allowExport);
        // A handler the row does not ask for is left unset, not replaced by an empty one, because
        // having a handler is what brings up Edit.
        if (c.withEdit)
            args.onEdit = onEdit;
        if (c.withSave)
            args.onSaveText = onSave;
        auto showing = open(std::move(args));
        waitShown();
        EXPECT_EQ(actions(), c.shown);
        EXPECT_EQ(visibleNamed(u"text-popup-text"_s)->property("selectByMouse").toBool(), c.allowExport)
            << "the text is selectable only when it may be exported";
        tapShown("corner-close");
        // The next row opens in the same window. Waiting for both the task and the dialog item
        // keeps the next waitShown from finding the dialog that is still closing.
        VELKANI_WAIT_TRUE(showing.isReady());
        VELKANI_WAIT_TRUE(visibleNamed(u"chrome-dialog"_s) == nullptr);
    }
}

TEST_F(TextPopupTest, with_both_handlers_edit_closes_the_popup_then_hands_over_to_the_callers_editor)
{
    int edits = 0;
    int saves = 0;
    TextPopupArgs args = popup(u"Summary"_s);
    args.onEdit = [&] {
        // Checked inside the handler because only there does the order show; once the task is
        // ready the dialog is gone in either case.
        EXPECT_EQ(visibleNamed(u"chrome-dialog"_s), nullptr) << "the popup closed first";
        ++edits;
    };
    args.onSaveText = [&](QString) -> QCoro::Task<> {
        ++saves;
        co_return;
    };
    auto showing = open(std::move(args));
    waitShown();
    tapShown("text-popup-edit");
    VELKANI_WAIT_TRUE(showing.isReady());
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(visibleNamed(u"text-popup-editor"_s), nullptr) << "no editing in place";
}

TEST_F(TextPopupTest, an_empty_body_shows_the_placeholder_and_copy_and_share_hand_on_the_text_as_it_is)
{
    // The body is four characters of white space, not an empty string. It counts as empty for
    // display, yet copy and share must pass on all four characters untrimmed.
    auto showing = open(popup(u"  \n "_s));
    waitShown();
    EXPECT_EQ(shownText("text-popup-placeholder"), u"— nothing here yet —"_s);
    EXPECT_EQ(visibleNamed(u"text-popup-text"_s), nullptr);

    // A known other value first, so that the check below sees what the button wrote and not
    // something left on the clipboard.
    QGuiApplication::clipboard()->setText(u"before"_s);
    tapShown("text-popup-copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"  \n "_s);
    VELKANI_WAIT_EQ(noticeText(), u"Copied"_s);

    tapShown("text-popup-share");
    VELKANI_WAIT_EQ(m_shares.requests.size(), 1);
    EXPECT_EQ(m_shares.requests[0].text, u"  \n "_s);
    EXPECT_EQ(m_shares.requests[0].subject, u"Notes"_s);
}

TEST_F(TextPopupTest, a_failed_save_keeps_the_typing_in_the_editor_and_a_later_save_shows_the_new_text)
{
    QStringList saved;
    bool refuse = true;
    TextPopupArgs args = popup(u"first draft"_s, false);
    args.onSaveText = [&](QString text) -> QCoro::Task<> {
        // Recorded before the throw, so refused attempts are listed too. The flag is captured by
        // reference, which lets one open popup meet a failure first and a success later.
        saved.append(text);
        // Thrown inside a coroutine, this is kept in the task and surfaces where the task is
        // awaited, not at the call of the handler.
        if (refuse)
            throw std::runtime_error("disk full");
        co_return;
    };
    auto showing = open(std::move(args));
    waitShown();
    tapShown("text-popup-edit");
    VELKANI_WAIT_TRUE(visibleNamed(u"text-popup-editor"_s) != nullptr);
    QQuickItem* editor = visibleNamed(u"text-popup-editor"_s);
    EXPECT_EQ(editor->property("text").toString(), u"first draft"_s);
    EXPECT_FALSE(editor->property("selectByMouse").toBool()) << "no selection without export";
    // Editing replaces Edit with Save above Cancel; export is off here, so Copy and Share are
    // absent throughout.
    EXPECT_EQ(actions(), (QStringList { u"text-popup-save"_s, u"text-popup-cancel"_s }));

    editor->setProperty("text", u" second draft "_s);
    tapShown("text-popup-save");
    VELKANI_WAIT_EQ(saved.size(), 1);
    // The list grows before the throw, so its size only proves that the handler ran. Draining the
    // events lets the popup deal with the failure before the editor is checked.
    test::drainEvents();
    ASSERT_NE(visibleNamed(u"text-popup-editor"_s), nullptr) << "still editing";
    EXPECT_EQ(visibleNamed(u"text-popup-editor"_s)->property("text").toString(), u" second draft "_s);
    EXPECT_EQ(noticeText(), QString());

    refuse = false;
    tapShown("text-popup-save");
    VELKANI_WAIT_TRUE(visibleNamed(u"text-popup-editor"_s) == nullptr);
    EXPECT_EQ(saved, (QStringList { u" second draft "_s, u" second draft "_s })) << "saved as typed, not trimmed";
    EXPECT_EQ(shownText("text-popup-text"), u" second draft "_s);
    VELKANI_WAIT_EQ(noticeText(), u"Saved"_s);
}

TEST_F(TextPopupTest, the_row_follows_a_running_transcription_and_its_cancel_stops_it)
{
    load(kRow);
    EXPECT_EQ(shownText("transcribing-status"), u"Transcribing…"_s);
    EXPECT_EQ(shownText("transcribing-words"), u"On this device only — nothing is sent anywhere."_s);

    // A sealed recording, transcribed by a host that reports and holds on.
    VelkaniStorage& storage = VelkaniStorage::instance();
    storage.init(false);
    const std::optional<SealedFile> sealed
        = test::await(storage.sealAndWrite(u"recordings"_s, u"rec-1.m4a.enc"_s, QByteArray("RIFF....WAVE")));
    ASSERT_TRUE(sealed);
    // The entry carries the key that sealing returned and sits under the name of the sealed file,
    // the same name the transcription is asked for below.
    storage.recordingIndex[u"rec-1.m4a.enc"_s] = Json { { "k", sealed->keyB64 }, { "ts", 1 }, { "ct", "audio/wav" } };
    channels::ChannelPipe pipe;
    test::ScriptedTranscriber host(pipe.hostEnd());
    // Neither message is a result, so the run stays pending until it is cancelled. Chunk 3 of 10
    // is what the row shows as 3/10.
    host.script = { { { u"type"_s, u"progress"_s }, { u"chunk"_s, 3 }, { u"chunks"_s, 10 } },
        { { u"type"_s, u"partial"_s }, { u"text"_s, u"so we agreed"_s } } };
    state().setHostMessenger(&pipe.appEnd());
    state().calls().transcripts().setTranscriptLang(u"en-US"_s);
    auto running = state().calls().transcripts().transcribeRecording(u"rec-1.m4a.enc"_s);

    VELKANI_WAIT_EQ(shownText("transcribing-status"), u"Transcribing on this device… 3/10"_s);
    VELKANI_WAIT_EQ(shownText("transcribing-words"), u"so we agreed"_s);
    tapShown("transcribing-cancel");
    // Cancelling completes the pending task with a text instead of leaving it open, and the host
    // is told exactly once.
    EXPECT_EQ(test::await(std::move(running)), u"Cancelled."_s);
    EXPECT_EQ(host.count(u"cancel"_s), 1);
    VELKANI_WAIT_EQ(shownText("transcribing-status"), u"Transcribing…"_s);
    // The pipe is local to this test while the state belongs to the fixture, so the pointer is
    // cleared before the pipe goes. The index belongs to the storage singleton and would otherwise
    // carry its entry into later tests.
    state().setHostMessenger(nullptr);
    storage.recordingIndex.clear();
}

} // namespace
