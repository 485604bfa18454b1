// The Security and Back-Up & Storage hubs over a quick-started account at
// the local relay, under a real window: the protection summary over the
// chats I protect, the switches and their stored keys, the held pieces'
// row, the backup summary with its dot over real folder places, and the
// contacts file out through the folder picker (checked against an
// independent Python rendering) and back in through the file picker.

#include "app/crypto/identity/shamir.h"
#include "app/data/official_account.h"
#include "app/screens/settings/backup_hub.h"
#include "app/screens/settings/contacts_file_flows.h"
#include "app/screens/settings/security_hub.h"
#include "app/state/backup/backup_family.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/contacts/contacts_file.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// The account of Ana, the one chat that the export test expects in the written file. The oracle is
// handed this same constant, so the app's text and the Python text cannot drift apart over the id.
const QString kPeerA = u"aaaaaaaa-1111-4222-8333-444444444444"_s;

// Order matters here: ready() makes the account, openHub() then builds the window, and the other
// helpers search that window. A second openHub() replaces m_window and destroys the old one with
// its items, so a plain pointer found earlier must not be used after it.
class SettingsHubsTest : public AccountControlTest {
protected:
    // The settings tab with the hub behind `hub` open in its panel.
    void openHub(const QString& hub)
    {
        // The tests below tap hub rows without scrolling to them, which relies on the height of
        // 1100. A row added to a hub may push later ones out of reach in a lower window.
        const QString qml = uR"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Screens
            Window {
                width: 720; height: 1100; visible: true
                StackView {
                    anchors.fill: parent
                    initialItem: SettingsScreen {}
                }
            })"_s;
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(qml.toUtf8(), QUrl(u"settings.qml"_s));
        // create() hands the object to its caller, so m_window takes it over here. If the QML does
        // not compile the pointer is null, and the assert below prints the component's own errors.
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        // An ASSERT returns from the function it stands in, so a failure here ends openHub() while
        // the calling test goes on. That is also why the helpers using it return void.
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // The wait ends as soon as the hub's item is there, which may be while its panel still
        // moves. The animation time after it lets the panel come to rest, so that the taps that
        // follow hit the rows they aim at.
        tap(u"settings-door."_s + hub);
        VELKANI_WAIT_TRUE(shown(u"settings-hub."_s + hub) != nullptr);
        runAnimationsFor(400);
    }
    void shoot(const QString& name)
    {
        settle();
        saveScreenShots(m_window.get(), name);
    }
    QString subtitleOf(const QString& name) const
    {
        // A row that is not shown reads as an empty subtitle instead of failing, so a wait can
        // poll until the row appears. An expectation of an empty subtitle would therefore also
        // pass with no row at all.
        QQuickItem* row = shown(name);
        return row ? row->property("subtitle").toString() : QString();
    }
    void addChat(const QString& id, const QString& name, const std::optional<QString>& account)
    {
        // The handle is the name in lower case, so "Crew" gets "crew"; the export test relies on
        // this for the handle it gives the oracle. Appending to the list does not announce the
        // change, so the empty update below does it and the open screen reads the chats again.
        state().conversations().append(Conversation(Contact(id, name, name.toLower(), false, account), {}));
        state().update([](AppStateValues&) {});
    }
    // The contacts flows of the open Back-Up & Storage hub.
    ContactsFileFlows* flows() const { return m_window->findChild<ContactsFileFlows*>(); }
    // The picker called `name`, once it shows.
    QObject* openPicker(const QString& name)
    {
        // The picker is part of the page before it is visible, so finding it and seeing it open
        // are two checks. Failures here do not end the test: null may come back, and callers must
        // assert on the result.
        QObject* dialog = m_window->findChild<QObject*>(name);
        EXPECT_TRUE(dialog) << name.toStdString();
        EXPECT_TRUE(dialog && waitUntil([&] { return dialog->property("visible").toBool(); }))
            << name.toStdString() << " never showed";
        return dialog;
    }
    // The folder picker, shown by the export, accepted on `folder` or
    // cancelled when none is given.
    void pickFolder(const std::optional<QString>& folder)
    {
        // The dialog is driven through its properties and slots, without a mouse. The folder has
        // to be set before accept, because accepting is what hands the selection over; with no
        // folder given the dialog is rejected.
        QObject* dialog = openPicker(u"backup.contacts-folder"_s);
        ASSERT_TRUE(dialog);
        if (folder) {
            ASSERT_TRUE(dialog->setProperty("selectedFolder", QUrl::fromLocalFile(*folder)));
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, folder ? "accept" : "reject"));
        settle();
    }
    // The import row's file picker shows; what it hands over once a file
    // is picked in it is `path`.
    void pickFile(const QString& path)
    {
        // The tap proves that the row opens the picker. The dialog is then closed by rejecting it,
        // and the path goes straight to importFrom(), so the reading, the import and the notice
        // run as they would for a picked file.
        tap(u"backup.import-contacts"_s);
        QObject* dialog = openPicker(u"backup.contacts-file"_s);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog, "reject"));
        flows()->importFrom(shown(u"settings-hub.backup"_s), QUrl::fromLocalFile(path));
        settle();
    }
    // Exports through the row until the folder picker is asked for.
    void exportUntilAsked()
    {
        // The spy has to exist before the tap, or a signal sent during the tap would be missed. It
        // lives for one call, so a second export in the same test counts from zero again.
        QSignalSpy asked(flows(), &ContactsFileFlows::folderWanted);
        tap(u"backup.export-contacts"_s);
        VELKANI_WAIT_TRUE(asked.count() == 1);
    }
    // With no temporary folder this becomes a path at the root, where no copy would be found
    // either. Checking that the copy is gone therefore proves something only after it has been
    // seen there.
    static QString tmpCopy() { return ExportFiles::tmpFolder().value_or(QString()) + u"/velkani-contacts.json"_s; }
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a missing export shows up as a
        // difference from the expected text.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        // Opening for writing cuts an older file of the same name to nothing, which lets the
        // import cases reuse one name. The bytes are flushed and the file closed when this local
        // goes, before the caller uses the returned path.
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
};

// One window is taken through the wordings in turn: no chat to count, the default on, none of four
// protected, one, all four, and at last the switch itself. The steps build on each other, so their
// order cannot be changed freely.
TEST_F(SettingsHubsTest, the_protection_summary_counts_one_to_one_chats_with_an_account_and_reads_the_default)
{
    AppState& s = ready();
    openHub(u"security"_s);
    auto* hub = m_window->findChild<SecurityHubController*>();
    ASSERT_TRUE(hub);
    const QString row = u"security.screenshot-protection"_s;
    // Only the chats below; groups and a chat without an account are never counted.
    s.conversations().clear();
    // Each of the two chats is left out for one reason: the group has an account but is not one to
    // one, and the labelled chat is one to one but has no account.
    addChat(u"g:crew"_s, u"Crew"_s, u"bbbbbbbb-1111-4222-8333-444444444444"_s);
    addChat(u"c-label"_s, u"Label"_s, std::nullopt);
    VELKANI_WAIT_EQ(subtitleOf(row), u"Protect chats from the chat menu, or all at once here"_s);
    // With the default on and nothing to count, the summary speaks of new chats alone. The key is
    // written as "1" by the time the awaited call and the row have both caught up.
    await(s.contacts().setProtectAll(true));
    VELKANI_WAIT_EQ(subtitleOf(row), u"New chats will be protected"_s);
    EXPECT_EQ(stored(u"velkani.protect_default"_s), u"1"_s);
    // Back off before the four chats arrive, so that the count below starts with none of them
    // protected.
    await(s.contacts().setProtectAll(false));

    // The number goes into both ids: k = 3 gives chat c-3 with the account
    // 3aaaaaaa-1111-4222-8333-444444444444. Four distinct accounts result, and the summary has to
    // reach a total of 4.
    for (int k = 1; k <= 4; ++k)
        addChat(u"c-%1"_s.arg(k), u"Peer %1"_s.arg(k), u"%1aaaaaaa-1111-4222-8333-444444444444"_s.arg(k));
    VELKANI_WAIT_EQ(subtitleOf(row), u"Off \u2014 protect individual chats from the chat menu"_s);
    // Protecting by hand marks a single chat and leaves the default alone. The conversation is
    // dereferenced at once, so the id must belong to a chat added above.
    s.contacts().setProtectByHand(*s.loadedConversation(u"c-1"_s), true);
    s.update([](AppStateValues&) {});
    VELKANI_WAIT_EQ(subtitleOf(row), u"On for 1 of 4 chats"_s);
    for (int k = 2; k <= 4; ++k)
        s.contacts().setProtectByHand(*s.loadedConversation(u"c-%1"_s.arg(k)), true);
    s.update([](AppStateValues&) {});
    // All protected, the default off.
    VELKANI_WAIT_EQ(subtitleOf(row), u"On for 4 of 4 chats"_s);
    // The switch shows the default for new chats and not the count: all four chats are protected
    // here and it still reads off, until the tap below turns the default on.
    EXPECT_FALSE(shown(row)->property("value").toBool());

    tap(row);
    VELKANI_WAIT_EQ(subtitleOf(row), u"On for all chats \u2014 new chats protected too"_s);
    EXPECT_TRUE(shown(row)->property("value").toBool());
    EXPECT_EQ(stored(u"velkani.protect_default"_s), u"1"_s);
    // The row has to show the controller's own text; a wording put together in the QML could drift
    // from it.
    EXPECT_EQ(hub->protectionSummary(), subtitleOf(row));
    shoot(u"settings-security-hub"_s);
}

TEST_F(SettingsHubsTest, each_security_switch_stores_its_key_and_reads_back_off)
{
    AppState& s = ready();
    openHub(u"security"_s);
    // One table drives the three switches. The value reader is a plain function pointer, which a
    // lambda without captures converts to, so settings in different groups can be read by the same
    // loop.
    struct Switch {
        const char16_t* row;
        const char16_t* key;
        bool (*value)(const AppState&);
    };
    const Switch switches[] = {
        { u"security.safety-blur", u"velkani.safety_blur", [](const AppState& a) { return a.settings().safety.blur; } },
        { u"security.safety-nudge", u"velkani.safety_nudge",
            [](const AppState& a) { return a.settings().safety.nudge; } },
        { u"security.confirm-deletes", u"velkani.confirm_deletes",
            [](const AppState& a) { return a.settings().chat.confirmDeletes; } },
    };
    for (const Switch& sw : switches) {
        const QString row = QString::fromUtf16(sw.row);
        SCOPED_TRACE(row.toStdString());
        // The account is new and nothing has been stored for these switches, so this checks the
        // default: a missing key means on, and only a stored "0" turns the setting off.
        EXPECT_TRUE(shown(row)->property("value").toBool()) << "on while the key is missing";
        tap(row);
        // The state, the stored key and the row are waited for one by one, since they need not
        // change in the same moment.
        VELKANI_WAIT_TRUE(!sw.value(s));
        VELKANI_WAIT_EQ(stored(QString::fromUtf16(sw.key)), u"0"_s);
        VELKANI_WAIT_TRUE(!shown(row)->property("value").toBool());
    }
}

TEST_F(SettingsHubsTest, the_held_pieces_row_shows_while_a_piece_is_held_and_goes_with_the_last)
{
    AppState& s = ready();
    // The peer is registered at the relay, and the chat carries its id, so the piece below comes
    // from an account that has a chat here.
    const RelayPeer peer = registerPeerAt(RelayApi(relay().mainUrl()));
    addChat(u"c-1"_s, u"Peer 1"_s, peer.id);
    openHub(u"security"_s);
    EXPECT_EQ(subtitleOf(u"settings-row.TrustedContactsScreen"_s),
        u"Split a recovery key between people you trust \u2014 any 2 of them can help you back in"_s);
    EXPECT_EQ(shown(u"settings-row.HeldSharesScreen"_s), nullptr);

    const RecoveryShare piece { u"AbCdEfGhIj"_s, 2, 3, 2, QByteArray(1, '\x02') + QByteArray(16, '\x5a') };
    // The message is the piece's own fields with "op" set in the same object. It goes straight to
    // apply(), so no second device has to send it.
    Json ctl = piece.toJson();
    ctl["op"] = "rshare";
    await(s.backup().shares().apply(peer.id, u"c-1"_s, ctl));
    VELKANI_WAIT_TRUE(shown(u"settings-row.HeldSharesScreen"_s) != nullptr);
    EXPECT_EQ(subtitleOf(u"settings-row.HeldSharesScreen"_s),
        u"For 1 person \u2014 show or send a piece when they need it"_s);
    shoot(u"settings-security-hub-held"_s);

    // One piece was taken in, so the front of the list is that piece, and deleting it empties the
    // list. The row has to leave the open hub without the page being opened again.
    await(s.backup().shares().deleteHeldShare(s.backup().shares().heldShares().front()));
    VELKANI_WAIT_TRUE(shown(u"settings-row.HeldSharesScreen"_s) == nullptr);
}

TEST_F(SettingsHubsTest, the_post_quantum_and_storage_rows_open_their_sheets)
{
    ready();
    openHub(u"security"_s);
    tap(u"security.post-quantum"_s);
    VELKANI_WAIT_TRUE(shown(u"pq-sheet"_s) != nullptr);
    // This builds a new window, so the sheet left open in the first one need not be closed and
    // cannot take the tap on the backup door.
    openHub(u"backup"_s);
    tap(u"backup.storage"_s);
    VELKANI_WAIT_TRUE(shown(u"storage-sheet"_s) != nullptr);
}

// A hub page joins its window only when the panel shows it: the pickers of
// the pages it opens, and of the hub's own frame, still find the window; the
// picture sheet's rows reach the page after the sheet has gone.
TEST_F(SettingsHubsTest, the_backup_folder_and_photo_pickers_open_inside_a_settings_panel)
{
    ready();
    openHub(u"backup"_s);
    tap(u"settings-row.BackupScreen"_s);
    VELKANI_WAIT_TRUE(shown(u"backup-screen-page"_s) != nullptr);
    runAnimationsFor(400);
    // Looked up under the page and not the whole window, so it is this page's picker that is
    // checked. The QPointer turns null if the picker is destroyed, and the wait below tests for
    // that before it reads a property.
    QPointer<QObject> folder = shown(u"backup-screen-page"_s)->findChild<QObject*>(u"backup-save-folder"_s);
    ASSERT_TRUE(folder);
    // The row lies below the panel's fold: scrolled up to it, within the
    // page's bounds, and left to settle (a page still moving takes the tap).
    auto* scroll = qobject_cast<QQuickItem*>(shown(u"backup-screen"_s));
    ASSERT_TRUE(scroll);
    QQuickItem* saveRow = shown(u"backup-save-file"_s);
    ASSERT_TRUE(saveRow);
    // How far the page can scroll, with the row aimed at the middle of the view. For content of
    // 1500 in a height of 1000 the limit is 500; a row at 1300 asks for 800 and gets 500. The
    // floor of 0 matters for short content, since std::clamp needs its lower bound not to exceed
    // its upper.
    const qreal most = std::max(0.0, scroll->property("contentHeight").toReal() - scroll->height());
    const qreal rowY = saveRow->mapToItem(scroll->property("contentItem").value<QQuickItem*>(), QPointF()).y();
    scroll->setProperty("contentY", std::clamp(rowY - scroll->height() / 2, 0.0, most));
    runAnimationsFor(400);
    // The controller is held as a plain QObject, so the signal is named as text. The compiler does
    // not check that name: if the signal is renamed, the spy stays at zero and the wait below runs
    // out.
    QSignalSpy asked(shown(u"backup-screen-page"_s)->property("controller").value<QObject*>(), SIGNAL(folderWanted()));
    shoot(u"settings-backup-screen-in-panel"_s);
    tap(u"backup-save-file"_s);
    // The folder is asked for after the backup has been sealed, which may take far longer than a
    // screen change; hence a limit of its own.
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }, 60s)) << "the backup file was never sealed";
    ASSERT_TRUE(waitUntil([&] { return folder && folder->property("visible").toBool(); }))
        << "the backup's folder picker never showed";
    ASSERT_TRUE(QMetaObject::invokeMethod(folder, "reject"));
    settle();

    openHub(u"account"_s);
    tap(u"account.picture"_s);
    VELKANI_WAIT_TRUE(shown(u"profile-picture-sheet"_s) != nullptr);
    runAnimationsFor(300);
    // Found under the hub's page while the sheet is still open. The sheet's row has to reach this
    // same picker, which belongs to the hub and so does not go away with the sheet.
    QPointer<QObject> photo = shown(u"settings-hub.account"_s)->findChild<QObject*>(u"settings.photo-picker"_s);
    ASSERT_TRUE(photo);
    tap(u"avatar-choose"_s);
    ASSERT_TRUE(waitUntil([&] { return photo && photo->property("visible").toBool(); }))
        << "the photo picker never showed";
    ASSERT_TRUE(QMetaObject::invokeMethod(photo, "reject"));
    settle();
}

// The wordings come from static functions of the counts, so no account or window is needed. The
// plural is checked here, and the form for 1 person in the test that holds a real piece.
TEST(HubRowTextsTest, the_row_texts_for_holders_and_held_pieces)
{
    EXPECT_EQ(SecurityHubController::trustedSubtitleFor(3, 2), u"3 people hold a piece \u00b7 any 2 bring you back"_s);
    EXPECT_EQ(
        SecurityHubController::heldSubtitleFor(2), u"For 2 people \u2014 show or send a piece when they need it"_s);
}

TEST_F(SettingsHubsTest, the_backup_summary_names_failing_places_that_are_on_and_a_failing_place_off_keeps_the_dot)
{
    AppState& s = ready();
    openHub(u"backup"_s);
    const QString row = u"settings-row.BackupScreen"_s;
    // With no place set up the row describes the feature and has no dot. The status wording starts
    // once a place exists, even before a first backup has run.
    EXPECT_EQ(subtitleOf(row),
        u"Scheduled, encrypted backups to Velkani Cloud, your own cloud or server, or email; and restore"_s);
    EXPECT_FALSE(shown(row)->property("dot").toBool());

    QTemporaryDir folder;
    // A folder that cannot be made: a file stands where its parent would.
    QFile blocker(folder.path() + u"/blocker"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    await(s.backup().addBackupPlace(u"folder"_s, { { u"path"_s, folder.path() } }, std::nullopt));
    // A path that leads through a file cannot be created whatever rights the user has, so this
    // place fails for an administrator too, where a folder without write permission might not.
    const BackupPlace bad = await(s.backup().addBackupPlace(u"dropbox_folder"_s,
        { { u"path"_s, blocker.fileName() + u"/Dropbox"_s }, { u"label"_s, u"Dropbox"_s } }, std::nullopt));
    VELKANI_WAIT_EQ(subtitleOf(row), u"Last backup never \u00b7 no schedule"_s);
    // One of the two places takes the backup and the other fails, and the run still reports
    // success. The failure shows in the subtitle and the dot instead.
    ASSERT_TRUE(await(s.backup().backupNow()));
    VELKANI_WAIT_EQ(subtitleOf(row), u"Last backup just now \u00b7 did not reach "_s + bad.title());
    EXPECT_TRUE(shown(row)->property("dot").toBool());

    await(s.backup().setBackupPlaceOn(bad.id, false));
    // The place that is off is not named.
    VELKANI_WAIT_EQ(subtitleOf(row), u"Last backup just now \u00b7 no schedule"_s);
    EXPECT_TRUE(shown(row)->property("dot").toBool()) << "a failing place that is off sets the dot";
    shoot(u"settings-backup-hub"_s);
}

TEST(HubRowTextsTest, the_backup_summary_ends_with_the_next_run_when_one_is_planned)
{
    // The present is passed in, so "today" and "tomorrow" do not depend on the day of the run.
    // 7200 seconds before 10:00 is 08:00 the same day, and one day later is tomorrow at 10:00.
    const QDateTime now(QDate(2026, 5, 1), QTime(10, 0));
    const std::vector<BackupPlace> places { BackupPlace {
        u"p000001"_s, u"folder"_s, true, { { u"path"_s, u"/x"_s } } } };
    EXPECT_EQ(BackupHubController::backupSummaryFor(places, {}, now.addSecs(-7200), now.addDays(1), now),
        u"Last backup today 08:00 \u00b7 next tomorrow 10:00"_s);
}

TEST_F(SettingsHubsTest, an_exported_file_lands_in_the_picked_folder_as_python_renders_it_and_no_copy_stays_behind)
{
    ready();
    // A backslash, curly quotes and an accented letter in one name: the places where two JSON
    // writers may differ in escaping.
    addChat(u"c-ana"_s, u"Ana \u201cQ\u201d \\ \u00e9"_s, kPeerA);
    // This chat and the next three have to be missing from the file: a group, a chat without an
    // account, the official account and a sample contact. The oracle is given Ana alone, so one
    // entry too many breaks the comparison.
    addChat(u"g:crew"_s, u"Crew"_s, u"bbbbbbbb-1111-4222-8333-444444444444"_s);
    addChat(u"c-label"_s, u"Label only"_s, std::nullopt);
    addChat(u"c-official"_s, u"Official"_s, OfficialAccount::accountId());
    state().conversations().append(Conversation(
        Contact(u"c-sample"_s, u"Sample"_s, u"s"_s, false, u"cccccccc-1111-4222-8333-444444444444"_s, true), {}));
    openHub(u"backup"_s);
    shoot(u"settings-backup-hub-contacts"_s);

    QTemporaryDir saveTo;
    // A file of the same name is replaced.
    writeFile(saveTo, u"velkani-contacts.json"_s, "old");
    exportUntilAsked();
    ASSERT_TRUE(QFile::exists(tmpCopy()));
    // The file records when it was written, so the oracle must get the same time. The fixture's
    // clock is read here, right after the export and before the picker is handled.
    const qint64 writtenAt = m_clock.nowMs();
    pickFolder(saveTo.path());
    VELKANI_WAIT_EQ(noticeText(), u"Contacts saved to velkani-contacts.json \u2713"_s);
    EXPECT_FALSE(QFile::exists(tmpCopy())) << "the temporary copy stayed after copying";

    const OracleRun python = runPythonOracle(u"tests/screens/settings/oracle/contacts_file_oracle.py"_s,
        Json { { "now_ms", writtenAt },
            { "contacts",
                Json::array({ Json::array(
                    { "Ana \u201cQ\u201d \\ \u00e9", "ana \u201cq\u201d \\ \u00e9", kPeerA.toStdString() }) }) } });
    // The exit code comes first, because the output means something only after a run that
    // succeeded; a failing run prints the script's own errors.
    ASSERT_EQ(python.exitCode, 0) << python.errors.toStdString();
    const QString saved = saveTo.filePath(u"velkani-contacts.json"_s);
    EXPECT_EQ(readAll(saved).toStdString(), python.output["text"].get<std::string>());

    // Brought back into the same account it adds nothing.
    pickFile(saved);
    // A count of 1 also shows from the reading side that the file holds Ana's entry and nothing
    // else.
    VELKANI_WAIT_EQ(noticeText(), u"Nothing new to add \u2014 1 already here or not usable."_s);
}

TEST_F(SettingsHubsTest, a_cancelled_folder_picker_or_a_folder_that_cannot_be_written_leaves_no_copy)
{
    ready();
    addChat(u"c-ana"_s, u"Ana"_s, kPeerA);
    openHub(u"backup"_s);

    exportUntilAsked();
    ASSERT_TRUE(QFile::exists(tmpCopy()));
    pickFolder(std::nullopt);
    // Cancelling has to remove the copy too: the contacts are written to the temporary folder
    // before the user is asked where to save them.
    VELKANI_WAIT_TRUE(!QFile::exists(tmpCopy()));
    EXPECT_EQ(noticeText(), QString()) << "a cancelled picker showed a notice";

    QTemporaryDir folder;
    exportUntilAsked();
    // Neither of these folders exists, so the copy fails without any change of permissions.
    pickFolder(folder.filePath(u"gone/deeper"_s));
    VELKANI_WAIT_EQ(noticeText(), u"Could not save the contacts file there."_s);
    EXPECT_FALSE(QFile::exists(tmpCopy())) << "the temporary copy stayed after a failed copy";
}

TEST_F(SettingsHubsTest, an_imported_file_ends_in_one_notice_for_each_kind_of_file)
{
    AppState& s = ready();
    openHub(u"backup"_s);
    QTemporaryDir dir;
    const QString mine = s.values().accountId.value();
    const QString newcomer = u"dddddddd-1111-4222-8333-444444444444"_s;
    // The files are put together by hand and not by the app's writer, so a mistake shared by
    // writer and reader cannot hide. Two accounts give two entries with a comma between them.
    const auto fileOf = [&](const QStringList& accounts) {
        QString list;
        for (const QString& account : accounts)
            list += (list.isEmpty() ? u""_s : u","_s)
                + u"{\"name\": \"N\", \"handle\": \"h\", \"acct\": \"%1\"}"_s.arg(account);
        return (u"{\"velkani_contacts\": 1, \"contacts\": ["_s + list + u"]}"_s).toUtf8();
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QString notice;
    };
    // The notices differ from case to case, so a wait cannot be met by the one left over from the
    // case before. The bytes FF and FE never occur in UTF-8; apart from them the first text would
    // have the right header.
    const Case cases[] = {
        { "not UTF-8", QByteArray("{\"velkani_contacts\": 1, \"contacts\": [\"\xff\xfe\"]}"),
            u"That file could not be read."_s },
        { "other JSON", QByteArray("{\"contacts\": []}"), u"That is not a Velkani contacts file."_s },
        { "own and official", fileOf({ mine, OfficialAccount::accountId() }),
            u"Nothing new to add \u2014 2 already here or not usable."_s },
        { "one new", fileOf({ newcomer, mine, OfficialAccount::accountId() }), u"Added 1 :Handles (2 skipped)."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, because all of them run in one account. Of the four, the
        // last alone adds a chat: three entries, one added, and the own and the official account
        // skipped.
        const int before = int(s.conversations().size());
        pickFile(writeFile(dir, u"in.json"_s, c.bytes));
        VELKANI_WAIT_EQ(noticeText(), c.notice);
        EXPECT_EQ(int(s.conversations().size()), before + (c.notice.startsWith(u"Added"_s) ? 1 : 0));
    }
}

TEST(ContactsPortableTest, decode_takes_only_version_one_files_and_skips_entries_without_a_text_account)
{
    struct Case {
        const char* text;
        std::optional<QList<PortableContact>> entries;
    };
    const QList<PortableContact> one { { u"Ana"_s, u"ana"_s, u"acct-1"_s } };
    // No value means that the file is refused, while an empty list means a good file with nothing
    // usable in it. A bad account drops its entry alone; a name or handle of the wrong type
    // becomes empty and the entry stays.
    const Case cases[] = {
        { R"({"velkani_contacts": 2, "contacts": []})", std::nullopt },
        { R"({"velkani_contacts": "1", "contacts": []})", std::nullopt },
        { R"({"velkani_contacts": 1.5, "contacts": []})", std::nullopt },
        { R"({"velkani_contacts": 1, "contacts": {}})", std::nullopt },
        { R"({"velkani_contacts": 1})", std::nullopt },
        { R"([1])", std::nullopt },
        { R"({"velkani_contacts": 1, "contacts": [)", std::nullopt },
        { R"({"velkani_contacts": 1, "contacts": []})", QList<PortableContact> {} },
        { R"({"velkani_contacts": 1, "contacts": [{"acct": "  "}, {"name": "x"}, {"acct": 7}, "x", [],
             {"name": " Ana ", "handle": " ana ", "acct": " acct-1 "}]})",
            one },
        { R"({"velkani_contacts": 1, "contacts": [{"name": 5, "handle": null, "acct": "acct-1"}]})",
            QList<PortableContact> { { QString(), QString(), u"acct-1"_s } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Qt treats a null and an empty QString as equal, so these cases do not tell the two apart
        // for names and handles.
        EXPECT_EQ(ContactsPortable::decode(QString::fromUtf8(c.text)), c.entries);
    }
}

TEST(ContactsPortableTest, a_written_file_reads_back_as_the_same_entries_in_order)
{
    // The entries are sorted neither by name nor by account, so a writer or reader that sorts them
    // would be caught. The quotes check the escaping, and the second entry that an empty handle
    // survives.
    const QList<PortableContact> entries { { u"B\u00e9a \"x\""_s, u"bea"_s, u"acct-2"_s },
        { u"Ana"_s, QString(), u"acct-1"_s } };
    EXPECT_EQ(ContactsPortable::decode(ContactsPortable::encode(entries, 1'767'225'600'123)), entries);
    EXPECT_TRUE(ContactsPortable::encode({}, 0).contains(u"\"contacts\": []"_s));
}

} // namespace
} // namespace velkani::test
