// The Calls tab on screen over the account's real database and file store,
// the host's transcriber played by a script on the host end of a pipe: the
// log's buckets, search and empty lines, the spotlight of a missed-call
// tap, removing and clearing, both exports through the share panel, and the
// recordings' rows, menus, share refusal, summary and transcript delete.

#include "app/data/velkani_storage.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/platform/share_sheet.h"
#include "app/screens/calls/call_records_controller.h"
#include "app/screens/calls/calls_controller.h"
#include "app/screens/calls/calls_export.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/state/calls/scripted_transcriber.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

// Drives the Calls screen through its controllers and checks what they expose, what the window
// shows and what reaches the database, the files and the share panel. A test seeds the call log or
// the recording index, opens a window holding this QML, then acts on the controllers found inside
// it and answers dialogs by tapping their buttons. The fixture puts in a share sheet that keeps
// each request and a transcriber that answers from a script set beforehand. The controllers are
// read from the loaded page, so open() has to come before tab() or records().
constexpr char kTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: CallsScreen {} }
    })";

const QString kAdaAccount = u"a1b2c3d4e5f6"_s;
const QString kBoAccount = u"b9c8d7e6f5a4"_s;

// Keeps what each share offered, with the text of every file as it was
// while the panel showed.
class ReadingSheet : public ShareSheet {
public:
    // Reads the files during the call because the exports leave the tmp folder empty afterwards,
    // so a later read would find nothing. A file that can't be opened is kept as "<missing>",
    // which makes the comparison of contents fail visibly instead of passing as an empty file.
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        QStringList texts;
        for (const ShareFile& file : request.files) {
            QFile f(file.path);
            texts.append(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u"<missing>"_s);
        }
        // Both lists grow before the throw, so a test that makes the panel fail can still see what
        // was offered, and an index means the same share in either list.
        contents.append(texts);
        offered.append(request);
        if (fail)
            throw std::runtime_error("the panel broke");
        co_return;
    }
    QList<ShareRequest> offered;
    QList<QStringList> contents;
    bool fail = false;
};

channels::EncodableMap scripted(const QString& type, const QString& text = {})
{
    // One message for the transcriber's script. The text key is left out when there is no text,
    // and only the closing "done" message gets a mode.
    channels::EncodableMap map { { u"type"_s, type } };
    if (!text.isEmpty())
        map.set(u"text"_s, text);
    if (type == u"done")
        map.set(u"mode"_s, u"scripted"_s);
    return map;
}

class CallsTabTest : public test::ScreenStoreTest {
protected:
    // The store is opened first because the chats added here go into it. The two chats give Ada
    // and Bo names to show and search by; the quotes in Bo's name are there to exercise CSV
    // quoting. The messenger is set last, once the scripted transcriber is listening on the other
    // end of the pipe.
    void SetUp() override
    {
        openStore();
        VelkaniStorage::instance().init(false);
        // The file store's indexes are process-wide: an earlier test's
        // recordings are not this one's.
        VelkaniStorage::instance().recordingIndex.clear();
        VelkaniStorage::instance().transcriptIndex.clear();
        addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, kAdaAccount), {}));
        addChat(Conversation(Contact(u"c-bo"_s, u"Bo \"the\" Builder"_s, u"bo"_s, false, kBoAccount), {}));
        m_previous = ShareSheet::setCurrent(&m_sheet);
        m_host = std::make_unique<test::ScriptedTranscriber>(m_pipe.hostEnd());
        state().setHostMessenger(&m_pipe.appEnd());
    }
    // The window goes first, while everything its controllers use still exists. The state then
    // lets go of the pipe before the host end is dropped, and the earlier share sheet is put back
    // because m_sheet dies with the fixture.
    void TearDown() override
    {
        m_window.reset();
        state().setHostMessenger(nullptr);
        m_host.reset();
        ShareSheet::setCurrent(m_previous);
    }

    // Waits for the page to be shown, since tab() is null until then and the tests use it without
    // checking. Callers wrap this in ASSERT_NO_FATAL_FAILURE so that a failed load stops the test
    // rather than leading to a null controller.
    void open()
    {
        load(kTab);
        VELKANI_WAIT_TRUE(tab() != nullptr);
        settle();
    }
    // Looked up anew on each call, so no pointer to a controller outlives its page.
    CallsController* tab() const
    {
        QQuickItem* page = shownNamed(m_window->contentItem(), u"calls.screen"_s);
        return page ? page->property("calls").value<CallsController*>() : nullptr;
    }
    CallRecordsController* records() const
    {
        // Null as long as the recordings list is not in the window, which is why tests switch to
        // the Records view and wait for this to be set before using it.
        QQuickItem* list = m_window->findChild<QQuickItem*>(u"calls.records-list"_s);
        return list ? list->property("records").value<CallRecordsController*>() : nullptr;
    }
    // Asks the state for the name the app itself would display, so expectations do not depend on
    // how a contact's name is put together. An unknown contact id gives an empty string.
    QString nameOf(const QString& contactId)
    {
        for (const Conversation& chat : state().conversations())
            if (chat.contact().id() == contactId)
                return state().contacts().contactDisplay(chat);
        return {};
    }
    // An entry `minutesAgo` before now, through the log's own road.
    CallLogEntry logged(const QString& peer, bool incoming, bool connected, const QString& reason, qint64 minutesAgo,
        qint64 duration = 0, bool video = false)
    {
        CallLogEntry entry;
        entry.peer = peer;
        entry.incoming = incoming;
        entry.connected = connected;
        entry.reason = reason;
        // Minutes to milliseconds: 5 minutes ago is 300,000 ms before now. Larger values are older
        // entries and end up further down the list.
        entry.ts = m_clock.nowMs() - minutesAgo * 60'000;
        entry.duration = duration;
        entry.video = video;
        // The entry is returned as well, so a test can build its expected text from the exact
        // timestamp that was logged.
        state().chats().calls().add(entry);
        return entry;
    }
    // The row must exist, as at() does not accept an index out of range. A misspelt field gives an
    // empty string, not an error.
    QString rowText(int row, const char* field) const
    {
        return tab()->rows().at(row).toMap().value(QString::fromUtf8(field)).toString();
    }
    // The chips' counts as text, in the order shown: the total comes first, incoming second and
    // cancelled last.
    QStringList counts() const
    {
        QStringList list;
        for (const QVariant& chip : tab()->chips())
            list.append(chip.toMap().value(u"count"_s).toString());
        return list;
    }
    static QString tmpFolder() { return *VelkaniStorage::instance().dirFor(u"tmp"); }
    // Looks at plain files only; a leftover subfolder would not be noticed.
    static bool tmpEmpty() { return QDir(tmpFolder()).entryList(QDir::Files).isEmpty(); }

    // A sealed recording in the account's folder and its index entry.
    QString recording(Json fields = Json::object())
    {
        // The running number keeps keys apart even though the manual clock stands still between
        // two recordings.
        const QString key = u"rec-"_s + QString::number(m_clock.nowMs() + ++m_recordings) + u".m4a.enc"_s;
        // The bytes are a short readable text, which lets the export test recognise the plain copy
        // after it has been unsealed.
        const std::optional<SealedFile> sealed
            = test::await(VelkaniStorage::instance().sealAndWrite(u"recordings"_s, key, QByteArray("RIFF....WAVE")));
        EXPECT_TRUE(sealed);
        // Each further recording is dated one second earlier than the one before, so the first one
        // made is the newest. If sealing failed, the key stays empty and the expectation above has
        // already marked the test as failed.
        Json entry { { "k", sealed ? sealed->keyB64 : QString() }, { "ts", m_clock.nowMs() - m_recordings * 1000 },
            { "ms", 4200 }, { "ct", "audio/wav" }, { "peer", kAdaAccount } };
        // Given fields replace the defaults of the same name, so a test names only what matters to
        // it, such as a length, a peer or the nx mark.
        entry.update(fields);
        VelkaniStorage::instance().recordingIndex[key] = entry;
        // The index was changed directly, behind the state's back. This update alters no value; it
        // is there for what an update sets off by itself.
        state().update([](AppStateValues&) {});
        return key;
    }
    // Finds a row by its key rather than its position, so tests do not depend on the order of the
    // list. A key that isn't listed gives an empty map, whose fields all read as empty.
    QVariantMap recordItem(const QString& key) const
    {
        for (const QVariant& item : records()->items())
            if (item.toMap().value(u"key"_s) == key)
                return item.toMap();
        return {};
    }
    // Labels in menu order. An unknown key gives an empty list, so a check that a label is absent
    // passes for a missing row too; pair it with a check that the row is there.
    QStringList menuOf(const QString& key) const
    {
        QStringList labels;
        for (const QVariant& entry : recordItem(key).value(u"menu"_s).toList())
            labels.append(entry.toMap().value(u"label"_s).toString());
        return labels;
    }

    test::ManualClock m_clock;
    ReadingSheet m_sheet;
    ShareSheet* m_previous = nullptr;
    // Declared before m_host, which is built on its host end, so the pipe is destroyed after it.
    channels::ChannelPipe m_pipe;
    std::unique_ptr<test::ScriptedTranscriber> m_host;
    int m_recordings = 0;
};

TEST_F(CallsTabTest, an_empty_log_shows_the_empty_state_and_offers_no_clearing)
{
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_TRUE(tab()->logEmpty());
    EXPECT_FALSE(tab()->canClear());
    EXPECT_NE(visibleNamed(u"calls.empty"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"calls.p2p-title"_s)->property("text").toString(), u"Device to device when it can"_s);
    EXPECT_EQ(visibleNamed(u"calls.no-recent"_s)->property("text").toString(), u"No recent calls"_s);
    EXPECT_EQ(visibleNamed(u"calls.start-from-chat"_s)->property("text").toString(), u"Start one from any chat."_s);
    EXPECT_EQ(tab()->title(), u"Call Logs"_s);

    // Logged while the screen is already open: the controller has to pick up the change without
    // being reopened.
    logged(kAdaAccount, true, true, u"hangup"_s, 5, 30);
    EXPECT_TRUE(tab()->canClear());
    tab()->setRecords(true);
    EXPECT_FALSE(tab()->canClear()) << "the Records view never offers it";
    EXPECT_EQ(tab()->title(), u"Call Recordings"_s);
}

TEST_F(CallsTabTest, buckets_count_what_the_search_keeps_and_say_when_nothing_shows)
{
    // Logged from oldest to newest, while rows show the newest first: row 0 is the stranger's
    // video call and row 4 Ada's missed one.
    logged(kAdaAccount, true, false, u"noAnswer"_s, 50);
    logged(kAdaAccount, false, true, u"hangup"_s, 40, 59);
    logged(kBoAccount, false, false, u"busy"_s, 30);
    logged(kBoAccount, true, false, u"answeredElsewhere"_s, 20);
    logged(u"abcdefgh1234"_s, true, true, u"hangup"_s, 10, 3725, true);
    ASSERT_NO_FATAL_FAILURE(open());

    // Five in all, two of them incoming: the stranger's call and the one answered elsewhere. The
    // other three buckets hold one each.
    EXPECT_EQ(counts(), (QStringList { u"5"_s, u"2"_s, u"1"_s, u"1"_s, u"1"_s }));
    ASSERT_EQ(tab()->rows().size(), 5);
    EXPECT_EQ(rowText(0, "name"), u"velkani:abcdef"_s) << "a peer without a chat";
    EXPECT_EQ(rowText(0, "outcome"), u"62m 5s"_s);
    EXPECT_EQ(rowText(0, "line"), u"Incoming · Video"_s);
    EXPECT_EQ(rowText(1, "line"), u"Answered on another device · Voice"_s);
    EXPECT_EQ(rowText(2, "outcome"), u"Busy"_s);
    EXPECT_EQ(rowText(3, "outcome"), u"59s"_s);
    EXPECT_EQ(rowText(4, "name"), nameOf(u"c-ada"_s));
    EXPECT_TRUE(tab()->rows().at(4).toMap().value(u"missed"_s).toBool());

    tab()->setBucket(int(CallBucket::cancelled));
    ASSERT_EQ(tab()->rows().size(), 1);
    EXPECT_EQ(rowText(0, "outcome"), u"Busy"_s);
    tab()->setBucket(int(CallBucket::incoming));
    EXPECT_EQ(tab()->rows().size(), 2) << "answered elsewhere is incoming, not missed";

    // Spaces around the search and its case are ignored, so this finds "Builder". Only Bo's two
    // calls count, one incoming and one cancelled, and the incoming chip still chosen leaves one
    // row.
    tab()->setSearch(u"  BUILD "_s);
    EXPECT_EQ(counts(), (QStringList { u"2"_s, u"1"_s, u"0"_s, u"0"_s, u"1"_s }));
    EXPECT_EQ(tab()->rows().size(), 1);
    // Bo has no missed call, so the list is empty because of the search, and the line says so.
    // Without a search the wording is different, as checked at the end.
    tab()->setBucket(int(CallBucket::missed));
    EXPECT_EQ(tab()->emptyLine(), u"No calls match."_s);
    // The stranger's row does show "velkani:abcdef", but that fallback name is not searched.
    tab()->setSearch(u"velkani"_s);
    EXPECT_EQ(counts().first(), u"0"_s) << "a peer without a chat never matches a search";
    tab()->setSearch(QString());
    tab()->setBucket(int(CallBucket::outgoing));
    EXPECT_EQ(tab()->rows().size(), 1);
    // One minute ago is newer than the other outgoing call, so this one takes row 0.
    logged(kAdaAccount, false, true, u"hangup"_s, 1, 60);
    EXPECT_EQ(rowText(0, "outcome"), u"1m 0s"_s);

    // An empty chip without a search.
    tab()->setBucket(int(CallBucket::missed));
    // The log runs from newest to oldest, so back() is Ada's unanswered call from 50 minutes ago,
    // the only missed one. Removing it empties the chosen chip while other calls remain.
    state().calls().log().deleteCallLogEntry(state().storeBacked().callLog.back());
    EXPECT_EQ(tab()->emptyLine(), u"No calls here yet."_s);
    test::saveScreenShots(m_window.get(), u"calls_logs_empty_chip"_s);
}

TEST_F(CallsTabTest, a_missed_call_tap_lights_the_newest_entry_of_that_peer_for_three_seconds_from_the_records_view)
{
    // Twelve calls from 100 down to 89 minutes ago, all newer than Ada's two. They push her
    // entries down the list, so the scroll target is not simply the top.
    for (int i = 0; i < 12; ++i)
        logged(i % 3 == 0 ? kBoAccount : u"c0ffee00"_s + QString::number(i), false, true, u"hangup"_s, 100 - i, 9);
    logged(kAdaAccount, true, false, u"noAnswer"_s, 200);
    logged(kAdaAccount, true, false, u"noAnswer"_s, 150);
    ASSERT_NO_FATAL_FAILURE(open());
    // View, chip and search are all set so that Ada's entry would be hidden; the tap has to undo
    // the three of them.
    tab()->setRecords(true);
    tab()->setBucket(int(CallBucket::cancelled));
    tab()->setSearch(u"bo"_s);
    QSignalSpy scrolls(tab(), &CallsController::scrollTo);

    state().chats().notificationTaps().onMissedTap(kAdaAccount);

    EXPECT_FALSE(tab()->records()) << "the log comes back";
    EXPECT_EQ(tab()->bucket(), 0);
    EXPECT_EQ(tab()->search(), QString());
    const std::vector<CallLogEntry>& log = state().storeBacked().callLog;
    // The log is ordered by time, so the first match is Ada's newest entry. It sits at 12, after
    // the twelve newer calls, with her older one at 13.
    const auto newest
        = std::find_if(log.begin(), log.end(), [](const CallLogEntry& e) { return e.peer == kAdaAccount; });
    ASSERT_NE(newest, log.end());
    const int index = int(newest - log.begin());
    EXPECT_EQ(index, 12);
    EXPECT_EQ(tab()->spotlightKey(), kAdaAccount + u'|' + QString::number(newest->ts));
    ASSERT_EQ(scrolls.size(), 1);
    // The scroll position is the index times a row height of 74: 12 * 74 = 888. A change of the
    // row height in the screen has to be followed here.
    EXPECT_EQ(scrolls.at(0).at(0).toReal(), index * 74.0);
    EXPECT_TRUE(tab()->rows().at(index).toMap().value(u"highlighted"_s).toBool());
    EXPECT_FALSE(tab()->rows().at(index + 1).toMap().value(u"highlighted"_s).toBool()) << "only the newest";
    settle();
    test::saveScreenShots(m_window.get(), u"calls_spotlight"_s);

    // Checks both sides of the three seconds: still lit at 2.9 s, out at 3.1 s.
    m_clock.advance(2900ms);
    EXPECT_FALSE(tab()->spotlightKey().isEmpty());
    m_clock.advance(200ms);
    EXPECT_TRUE(tab()->spotlightKey().isEmpty());
    EXPECT_FALSE(tab()->rows().at(index).toMap().value(u"highlighted"_s).toBool());

    state().chats().notificationTaps().onMissedTap(u"nobody"_s);
    EXPECT_TRUE(tab()->spotlightKey().isEmpty()) << "a peer without entries is dropped";
    EXPECT_EQ(scrolls.size(), 1);
}

TEST_F(CallsTabTest, removing_and_clearing_ask_first_and_reach_the_database)
{
    logged(kAdaAccount, true, true, u"hangup"_s, 20, 4);
    logged(kBoAccount, true, true, u"hangup"_s, 10, 4);
    ASSERT_NO_FATAL_FAILURE(open());
    // Row 0 is Bo's call, the newer one. Cancelling must leave both rows, and the second round
    // confirms the same removal, after which Ada's is left.
    tab()->removeEntry(0);
    tapShown("dialog-cancel");
    EXPECT_EQ(tab()->rows().size(), 2);
    tab()->removeEntry(0);
    tapShown("dialog-confirm");
    VELKANI_WAIT_EQ(tab()->rows().size(), 1);
    EXPECT_EQ(rowText(0, "name"), nameOf(u"c-ada"_s));

    tab()->confirmClear();
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(tab()->logEmpty());
    // Read back from the store itself, since an empty list on screen would not show that the
    // stored rows went too.
    const auto stored = test::await(state().messageStore().loadCallLog());
    EXPECT_TRUE(stored.empty()) << "the rows are gone from the database too";
}

TEST_F(CallsTabTest, the_log_export_writes_every_entry_and_leaves_tmp_empty)
{
    ASSERT_NO_FATAL_FAILURE(open());
    tab()->exportShown();
    VELKANI_WAIT_EQ(m_sheet.offered.size(), 1);
    EXPECT_EQ(m_sheet.contents.at(0), QStringList { CallsExport::kLogHeader + u'\n' })
        << "an empty log: the header only";
    // The first ten characters of the ISO time are the date, in the form 2025-06-10. It is used in
    // both the subject and the file name.
    const QString date = CallsExport::localIso(m_clock.nowMs()).left(10);
    EXPECT_EQ(m_sheet.offered.at(0).subject, u"Velkani call log "_s + date);
    EXPECT_EQ(QFileInfo(m_sheet.offered.at(0).files.at(0).path).fileName(), u"velkani-call-log-"_s + date + u".csv"_s);
    EXPECT_TRUE(tmpEmpty());

    const CallLogEntry elsewhere = logged(kBoAccount, true, false, u"answeredElsewhere"_s, 30);
    const CallLogEntry declined = logged(kAdaAccount, true, false, u"declined"_s, 20);
    const CallLogEntry stranger = logged(u"ffff0000"_s, false, true, u"hangup"_s, 10, 42, true);
    // A search and a chip that together would leave only Ada's declined call; the export below
    // must still hold all three.
    tab()->setSearch(u"ada"_s);
    tab()->setBucket(int(CallBucket::missed));
    // From here on the panel throws after it has read the files, which tests that the temporary
    // file is removed on that path as well.
    m_sheet.fail = true;
    tab()->exportShown();
    VELKANI_WAIT_EQ(m_sheet.offered.size(), 2);
    const QString bo = nameOf(u"c-bo"_s);
    // Guards the test itself: if the displayed name had no quote, the doubling below would change
    // nothing and the CSV escaping would go unchecked.
    ASSERT_TRUE(bo.contains(u'"'));
    QString quotedBo = bo;
    quotedBo.replace(u"\""_s, u"\"\""_s);
    // Newest first, at 10, 20 and 30 minutes ago. A peer without a chat gets an empty quoted name
    // rather than the fallback name the screen shows, and only a connected call has a length other
    // than 0.
    EXPECT_EQ(m_sheet.contents.at(1).at(0),
        CallsExport::kLogHeader + u'\n' + CallsExport::localIso(stranger.ts) + u",\"\",outgoing,connected,yes,42\n"_s
            + CallsExport::localIso(declined.ts) + u",\""_s + nameOf(u"c-ada"_s) + u"\",incoming,declined,no,0\n"_s
            + CallsExport::localIso(elsewhere.ts) + u",\""_s + quotedBo + u"\",incoming,cancelled,no,0\n"_s)
        << "the whole log, neither search nor chip applies";
    EXPECT_TRUE(tmpEmpty()) << "also after the panel failed";
}

TEST_F(CallsTabTest, the_records_export_lists_the_searched_recordings_without_sharing_record_only_ones)
{
    ASSERT_NO_FATAL_FAILURE(open());
    tab()->setRecords(true);
    // With no recordings at all there is a notice and no panel, unlike the log export, which
    // shares a file with just the header.
    tab()->exportShown();
    VELKANI_WAIT_EQ(noticeText(), u"No call records to export."_s);
    EXPECT_TRUE(m_sheet.offered.isEmpty());

    // 59,999 ms is one short of a minute and must come out as 59: the export cuts to whole seconds
    // and does not round.
    const QString plain = recording({ { "ms", 59'999 } });
    // The nx mark makes a recording record-only: it may be listed, but neither its file nor its
    // summary leaves the app.
    const QString kept = recording({ { "nx", true }, { "ms", 3000 } });
    // Bo's recording is there to be left out by the search for Ada.
    recording({ { "peer", kBoAccount } });
    // The script has to be in place before transcribeRecording is called, and is replaced before
    // the second recording. A result of nullopt means there was no error.
    m_host->script = { scripted(u"final"_s, u"Line one about rent."_s), scripted(u"final"_s, u"Line two."_s),
        scripted(u"done"_s) };
    ASSERT_EQ(test::await(state().calls().transcripts().transcribeRecording(plain)), std::nullopt);
    const QString transcript = *state().calls().transcripts().transcriptForRecording(plain);
    // The quotes and the line break test the CSV field: quotes are doubled and the break stays
    // inside the quoted text.
    state().calls().transcripts().updateSummary(transcript, u"Rent \"due\"\nsecond line"_s);
    m_host->script = { scripted(u"final"_s, u"Secret words."_s), scripted(u"done"_s) };
    ASSERT_EQ(test::await(state().calls().transcripts().transcribeRecording(kept)), std::nullopt);
    state().calls().transcripts().updateSummary(
        *state().calls().transcripts().transcriptForRecording(kept), u"not for export"_s);

    tab()->setSearch(u"ada"_s);
    tab()->exportShown();
    VELKANI_WAIT_EQ(m_sheet.offered.size(), 1);
    const ShareRequest& offered = m_sheet.offered.at(0);
    ASSERT_EQ(offered.files.size(), 2) << "the CSV and the one plain copy";
    const QStringList& texts = m_sheet.contents.at(0);
    const QString copyName = QFileInfo(offered.files.at(1).path).fileName();
    const Json& plainEntry = VelkaniStorage::instance().recordingIndex[plain];
    const Json& keptEntry = VelkaniStorage::instance().recordingIndex[kept];
    const QString ada = nameOf(u"c-ada"_s);
    // The first column holds the name of the shared copy, so a row can be matched to its file; a
    // record-only row has a fixed phrase there. Its summary stays empty although one was stored,
    // and its 3000 ms still read 3.
    EXPECT_EQ(texts.at(0),
        CallsExport::kRecordsHeader + u'\n' + u'"' + copyName + u"\",\""_s + ada + u"\","_s
            + CallsExport::localIso(plainEntry["ts"].get<qint64>()) + u",59,\"Rent \"\"due\"\"\nsecond line\"\n"_s
            + u"\"record only, kept in Velkani\",\""_s + ada + u"\","_s
            + CallsExport::localIso(keptEntry["ts"].get<qint64>()) + u",3,\"\"\n"_s);
    EXPECT_EQ(texts.at(1), u"RIFF....WAVE"_s) << "the plain copy";
    EXPECT_TRUE(offered.subject.startsWith(u"Velkani call records "_s));
    EXPECT_TRUE(tmpEmpty());
}

TEST_F(CallsTabTest, recording_rows_name_measure_and_guard_their_recordings)
{
    // 65,000 ms is 01:05. The label is only spaces, which counts as none, so the row falls back to
    // the contact's name.
    const QString video = recording({ { "ct", "video/mp4" }, { "ms", 65'000 }, { "label", "  " } });
    // 6,000,000 ms is 6000 s, shown as 100:00: the pill's minutes run past 59 and no hours appear.
    const QString longVideo = recording({ { "ct", "video/mp4" }, { "ms", 6'000'000 }, { "label", "Landlord" } });
    const QString silent = recording({ { "ct", "video/mp4" }, { "ms", 0 }, { "peer", "0000dead" } });
    const QString kept = recording({ { "nx", true } });
    ASSERT_NO_FATAL_FAILURE(open());
    tab()->setRecords(true);
    VELKANI_WAIT_TRUE(records() != nullptr && records()->items().size() == 4);

    EXPECT_EQ(recordItem(video).value(u"pill"_s), u"01:05"_s);
    EXPECT_EQ(recordItem(video).value(u"who"_s), nameOf(u"c-ada"_s)) << "a blank label";
    EXPECT_EQ(recordItem(longVideo).value(u"pill"_s), u"100:00"_s);
    EXPECT_EQ(recordItem(longVideo).value(u"who"_s), u"Landlord"_s);
    EXPECT_EQ(recordItem(silent).value(u"pill"_s), QString()) << "no length, no pill";
    EXPECT_EQ(recordItem(silent).value(u"who"_s), u"Former :Handle"_s);
    EXPECT_EQ(menuOf(video),
        (QStringList { u"Rename"_s, u"Add note"_s, u"Transcribe"_s, u"Summary"_s, u"Share"_s, u"Delete"_s }));
    EXPECT_FALSE(menuOf(kept).contains(u"Share"_s));
    settle();
    test::saveScreenShots(m_window.get(), u"calls_records"_s);

    // Called directly, past the menu that leaves Share out, because the controller has to refuse
    // by itself.
    records()->share(kept);
    VELKANI_WAIT_EQ(noticeText(), u"They allowed this recording to be kept in Velkani only, not shared."_s);
    EXPECT_TRUE(m_sheet.offered.isEmpty());
    QSignalSpy videos(records(), &CallRecordsController::videoReady);
    records()->playVideo(video);
    VELKANI_WAIT_EQ(videos.size(), 1);
    EXPECT_TRUE(videos.at(0).at(3).toBool()) << "a shareable recording's player shares";
    // Argument 2 of the signal is the path of the copy made for the player. It stays on disk until
    // releaseCopy is called with that same path.
    const QString playing = videos.at(0).at(2).toString();
    EXPECT_TRUE(QFile::exists(playing));
    records()->releaseCopy(playing);
    EXPECT_FALSE(QFile::exists(playing));
}

TEST_F(CallsTabTest, a_summary_without_a_transcript_makes_the_transcript_first_and_deleting_it_keeps_the_recording)
{
    const QString rec = recording();
    ASSERT_NO_FATAL_FAILURE(open());
    tab()->setRecords(true);
    VELKANI_WAIT_TRUE(records() != nullptr && records()->items().size() == 1);
    // Set before the summary is asked for, as that one request also starts the transcriber.
    m_host->script = { scripted(u"final"_s, u"Please pay the rent on Friday."_s),
        scripted(u"final"_s, u"The plumber comes on Monday morning."_s), scripted(u"done"_s) };

    records()->summary(rec);
    VELKANI_WAIT_TRUE(visibleNamed(u"text-popup-title"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"text-popup-title"_s)->property("text").toString(), u"Summary"_s);
    // Exactly one start: the recording is transcribed once, and the summary is then made from that
    // transcript.
    EXPECT_EQ(m_host->count(u"start"_s), 1) << "the transcript is made first";
    EXPECT_EQ(m_host->askedLocales.value(0), u"en-US"_s);
    const std::optional<QString> transcript = state().calls().transcripts().transcriptForRecording(rec);
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(state().calls().transcripts().summaryFor(*transcript));
    EXPECT_TRUE(recordItem(rec).value(u"hasSummary"_s).toBool());
    settle();
    test::saveScreenShots(m_window.get(), u"calls_summary"_s);
    // The popup has to be gone before the delete, so that the next tap reaches the confirm dialog.
    tapShown("corner-close");
    VELKANI_WAIT_TRUE(visibleNamed(u"text-popup-title"_s) == nullptr);

    EXPECT_TRUE(menuOf(rec).contains(u"Delete transcript"_s));
    // Picks the menu entry by its id, not its label, and so takes the same path as a choice from
    // the row's menu. Nothing is deleted until the dialog is confirmed.
    records()->pick(rec, u"tr_delete"_s);
    tapShown("dialog-confirm");
    VELKANI_WAIT_TRUE(!state().calls().transcripts().transcriptForRecording(rec));
    EXPECT_TRUE(menuOf(rec).contains(u"Transcribe"_s));
    EXPECT_FALSE(menuOf(rec).contains(u"Delete transcript"_s));
    EXPECT_EQ(records()->items().size(), 1) << "the recording stays";
}

} // namespace
} // namespace velkani
