// The backup screens over an onboarded account with its real database, as
// a user goes through them against the test sshd: Back-up & Restore with no
// place, "Add a place", the SFTP form refusing what is missing or wrong,
// the server's key declined then trusted, the place stored with that key
// and its secret kept apart, the off plan turned weekly, "Back up now", the
// place's page listing the backup, deleting it at the server, and removing
// the place, which leaves the server's files there. Then one place failing
// beside one that took the backup, a saved backup file, and "Restore a
// backup" finding two places' backups newest first and bringing one back.

#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/share_panel.h"
#include "app/state/backup/backup_family.h"
#include "app/state/chats/chats_family.h"
#include "tests/backup/s3_test_server.h"
#include "tests/backup/ssh_test_server.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Walks through the backup pages by taps and, where a field or folder has to be given, through the
// page's controller. What an account or a place needs is put into the secure store first, then
// boot loads it, then the QML brings up the page. Pages, dialogs and backups finish on the event
// loop, so nearly every tap is followed by a wait before the next look. Outcomes are checked
// beyond the page as well: in the account state, in the store, and in the files at the place
// itself.
const QString kPeer = u"aaaaaaaa-1111-4222-8333-444444444444"_s;

// The backup page is the stack's first item, so a depth of 1 means that nothing is open over it.
constexpr char kBackupQml[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 440; height: 900
        property alias stack: stack
        StackView { id: stack; objectName: "stack"; anchors.fill: parent; initialItem: BackupScreen {} }
    })";

class BackupFlowTest : public ScreenStoreTest {
protected:
    // An onboarded account after its settings load.
    void boot()
    {
        // The library is named in the environment and made ready before the settings load, because
        // that load brings up the account's encrypted database.
        qputenv(kDbCipherLibraryEnv, velkani::test::dbCipherLibrary());
        ASSERT_TRUE(ensureCipherLibrary());
        put(u"velkani.mnemonic"_s,
            u"abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"_s);
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        put(u"velkani.onboarded"_s, u"1"_s);
        await(state().loadSettings());
        // The chats may still be loading when loadSettings returns, so both flags are waited for.
        // An assertion here ends only boot itself, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return state().values().dataReady && state().loadedConversations(); }));
    }
    // Leaves the account with `chats` alone: the chats it loaded deleted as
    // the user deletes them, these stored and listed.
    void keepOnly(const QList<Conversation>& chats)
    {
        // Walks a copy, because each deletion changes the list the state holds.
        for (const Conversation& chat : QList<Conversation>(state().conversations()))
            await(state().chats().deleteConversation(chat));
        await(state().messageStore().seedAll(chats));
        for (const Conversation& chat : chats)
            addChat(chat);
    }
    // Uses the store's own key mapping, so the app finds these entries under the plain names it
    // asks for.
    void put(const QString& name, const QString& value) { m_backend.entries()[SecureStore::_k(name)] = value; }
    std::optional<QString> stored(const QString& name)
    {
        const auto it = m_backend.entries().find(SecureStore::_k(name));
        // nullopt means that there is no entry at all, distinct from an empty value; the checks
        // that something was removed depend on it.
        return it == m_backend.entries().end() ? std::nullopt : std::optional(it->second);
    }
    // Once the pages stand still, scrolls the page's list until the item
    // called `name` is in the window, then taps it.
    void tap(const char* name)
    {
        // While a page is still sliding in, positions change and a tap could miss.
        ASSERT_TRUE(waitUntil([&] { return !stackBusy(); }));
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        ASSERT_NE(item, nullptr) << name;
        // Climbs to the nearest scrolling ancestor and scrolls that one alone. An item outside any
        // list is tapped where it stands.
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            // Matched by class name, which also accepts types derived from it, such as a ListView.
            if (!up->inherits("QQuickFlickable"))
                continue;
            QQuickItem* content = up->property("contentItem").value<QQuickItem*>();
            // Measured in the content's own coordinates, so the result does not depend on how far
            // the list is scrolled now.
            const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
            // Never below 0, even when the content is shorter than the view: std::clamp needs its
            // upper bound to be no less than its lower.
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            // Aims to put the item a third of the way down. In a view 900 px high an item at 1000
            // asks for 700; if the content is 1500 px high the limit is 600, and the item ends up
            // 400 px down, still in view.
            up->setProperty("contentY", std::clamp<qreal>(top - up->height() / 3, 0, most));
            break;
        }
        tapShown(name);
    }
    // Reads the item's `english` property. The placeholder for a missing item is also waited on:
    // an error line has appeared once the text is no longer the placeholder.
    QString shownText(const char* name)
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("english").toString() : u"<not shown>"_s;
    }
    // Looked up anew at each call and null while no setup page is visible, so waiting for non-null
    // is how tests see the form open.
    QObject* setupController()
    {
        QQuickItem* page = visibleNamed(u"place-setup-page"_s);
        return page ? page->property("controller").value<QObject*>() : nullptr;
    }
    // Fills a field through the controller, not by key presses. The call goes by name because the
    // controller is known here only as a QObject.
    void type(const QString& key, const QString& text)
    {
        QObject* controller = setupController();
        ASSERT_NE(controller, nullptr);
        QMetaObject::invokeMethod(controller, "setValue", Q_ARG(QString, key), Q_ARG(QString, text));
    }
    // The files in the server's backup folder.
    QStringList atServer() const { return QDir(m_ssh.rootPath() + u"/vb"_s).entryList(QDir::Files); }
    void waitForNotice(const QString& text)
    {
        // The long limit leaves room for a whole backup. It is an expectation, so the test goes on
        // after a wrong notice, and the message shows the text that stood there instead.
        EXPECT_TRUE(waitUntil([&] { return noticeText() == text; }, 60s))
            << "wanted: " << text.toStdString() << "\nshown: " << noticeText().toStdString();
    }

    // Started by the SFTP test alone; the other tests leave it idle.
    SshTestServer m_ssh;
};

TEST_F(BackupFlowTest, an_sftp_place_set_up_trusted_backed_up_listed_deleted_and_removed)
{
    // The start returns an error text, and an empty one means that the server is up.
    const QString started = m_ssh.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_NO_FATAL_FAILURE(boot());
    load(kBackupQml);
    settle();

    EXPECT_EQ(shownText("backup-next"), u"Add a place below to keep a backup."_s);
    // With no place to write to, the button leads to a hint and not to a backup.
    tap("backup-now");
    waitForNotice(u"Add a place for your backups first."_s);
    saveScreenShots(m_window.get(), u"backup-empty"_s);

    tap("backup-add-place");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"add-sftp"_s) != nullptr; }));
    saveScreenShots(m_window.get(), u"backup-add-place"_s);
    tap("add-sftp");
    ASSERT_TRUE(waitUntil([&] { return setupController() != nullptr; }));
    // Tapped on the untouched form, so a single message has to name all the required fields.
    tap("place-add");
    ASSERT_TRUE(waitUntil([&] { return shownText("place-setup-error") != u"<not shown>"_s; }));
    EXPECT_EQ(shownText("place-setup-error"), u"Fill in: Server, User name, Password or private key."_s);
    saveScreenShots(m_window.get(), u"backup-sftp-missing"_s);

    // The spaces are deliberate: the stored host is checked without them further down.
    type(u"host"_s, u" 127.0.0.1 "_s);
    type(u"user"_s, m_ssh.user());
    // A private key is enough, so the password stays empty.
    type(u"key"_s, m_ssh.clientKey(SshTestServer::ClientKey::plain));
    // The same folder name that atServer lists under the server's root.
    type(u"dir"_s, u"vb"_s);
    type(u"port"_s, u"abc"_s);
    tap("place-add");
    // Waits for the exact sentence, since the earlier error may still be on the page just after
    // the tap.
    EXPECT_TRUE(waitUntil([&] { return shownText("place-setup-error") == u"Use a port number from 1 to 65535."_s; }));

    // The server's key declined: nothing is stored.
    type(u"port"_s, QString::number(m_ssh.port()));
    tap("place-add");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-cancel"_s) != nullptr; }, 30s));
    // Built from the first word of the server's key line, which is the key type, then a space and
    // the MD5 form of the key. The dialog must show it and the place must later store exactly
    // this.
    const QString fingerprint = m_ssh.hostKeyLine().section(u' ', 0, 0) + u' ' + m_ssh.hostKeyMd5();
    EXPECT_TRUE(shownText("dialog-body").contains(fingerprint)) << shownText("dialog-body").toStdString();
    saveScreenShots(m_window.get(), u"backup-sftp-trust"_s);
    tapShown("dialog-cancel");
    // The refused try has to end before the next tap, or the form would still be busy.
    ASSERT_TRUE(waitUntil([&] { return !setupController()->property("busy").toBool(); }, 30s));
    EXPECT_FALSE(setupController()->property("error").toString().isEmpty());
    EXPECT_TRUE(state().backup().places().empty());

    // Trusted: stored with that key, the secret apart, the plan weekly.
    tap("place-add");
    // The form kept its values through the refusal, so nothing is typed again and the server's key
    // is asked about a second time.
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }, 30s));
    tapShown("dialog-confirm");
    waitForNotice(u"SFTP added ✓ · backups go there every week"_s);
    const std::vector<BackupPlace> places = state().backup().places();
    ASSERT_EQ(places.size(), 1u);
    // Refers into the local copy of the list, so the id can still be read after the place has been
    // removed from the account.
    const BackupPlace& place = places.front();
    EXPECT_EQ(place.s(u"hostkey"_s), fingerprint);
    EXPECT_EQ(place.s(u"host"_s), u"127.0.0.1"_s);
    // The secret's entry is named by the place's id, which ties the two together without putting
    // the key into the list of places.
    const std::optional<QString> secret = stored(u"velkani.backup_secret."_s + place.id);
    ASSERT_TRUE(secret);
    EXPECT_TRUE(secret->contains(u"OPENSSH PRIVATE KEY"_s));
    EXPECT_FALSE(stored(u"velkani.backup_places"_s).value_or(QString()).contains(u"PRIVATE KEY"_s));
    // Nobody chose a frequency: adding the first place is what turned the plan from off to weekly.
    EXPECT_EQ(state().backup().plan().freq, BackupFrequency::weekly);
    // The setup page must have closed before the next tap looks for a button on the page below.
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"backup-screen"_s) != nullptr; }));

    tap("backup-now");
    waitForNotice(u"Backed up ✓"_s);
    // Asserted, because the steps below take the first file name from this list.
    ASSERT_EQ(atServer().size(), 1) << atServer().join(u' ').toStdString();
    saveScreenShots(m_window.get(), u"backup-backed-up"_s);

    // The place's page lists it; deleting it removes its file at the server.
    tap(("backup-place-" + place.id.toStdString()).c_str());
    // The row is named after the file at the server, so finding it shows that the listing came
    // from there.
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"place-backup-"_s + atServer().value(0)) != nullptr; }, 30s));
    saveScreenShots(m_window.get(), u"backup-place"_s);
    tap("place-backup-delete");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }));
    tapShown("dialog-confirm");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"place-none"_s) != nullptr; }, 30s));
    // Looks in the server's folder directly, since an empty page alone would not prove that the
    // file is gone.
    EXPECT_TRUE(atServer().isEmpty());

    // Removing the place leaves what is at the server.
    ASSERT_TRUE(await(state().backup().backupNow()));
    // A fresh backup, so there is a file that the removal could wrongly take along.
    ASSERT_EQ(atServer().size(), 1);
    tap("place-remove");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }));
    tapShown("dialog-confirm");
    ASSERT_TRUE(waitUntil([&] { return state().backup().places().empty(); }));
    // The secret goes with the place while the file stays: forgetting a place clears this device's
    // side only.
    EXPECT_FALSE(stored(u"velkani.backup_secret."_s + place.id));
    EXPECT_EQ(atServer().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return visibleNamed(u"backup-screen"_s) != nullptr; }));
}

TEST_F(BackupFlowTest, one_place_failing_beside_one_that_took_it_and_a_saved_file)
{
    QTemporaryDir folder;
    QTemporaryDir saveTo;
    // A folder that cannot be made: a file stands where its parent would.
    QFile blocker(folder.path() + u"/blocker"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Fails for any user, because a path cannot pass through a plain file whatever the permissions
    // are.
    const QString missing = blocker.fileName() + u"/Dropbox"_s;
    // Stored before boot, so the places come in with the settings. The failing one has a label,
    // which the notice uses as its name.
    put(u"velkani.backup_places"_s,
        BackupPlace::listToJson({ BackupPlace { u"pgood01"_s, u"folder"_s, true, { { u"path"_s, folder.path() } } },
            BackupPlace {
                u"pbad001"_s, u"dropbox_folder"_s, true, { { u"path"_s, missing }, { u"label"_s, u"Dropbox"_s } } } }));
    ASSERT_NO_FATAL_FAILURE(boot());
    load(kBackupQml);
    settle();
    // No plan stored yet: off, with only the frequency group.
    EXPECT_EQ(shownText("backup-next"), u"No schedule: backups run when you tap Back up now."_s);
    QQuickItem* frequency = visibleNamed(u"backup-frequency"_s);
    ASSERT_NE(frequency, nullptr);
    EXPECT_EQ(frequency->property("note").toString(), u"Off · only when you tap Back up now"_s);
    // The choice of weekday has no meaning while the plan is off, so it must not be shown.
    EXPECT_EQ(visibleNamed(u"backup-weekday"_s), nullptr);

    tap("backup-now");
    waitForNotice(u"Backed up, but not to Dropbox. The reason is on its row."_s);
    QQuickItem* bad = visibleNamed(u"backup-place-pbad001"_s);
    ASSERT_NE(bad, nullptr);
    // Only the beginning is compared, because the reason after it comes from the failure itself.
    EXPECT_TRUE(bad->property("subtitle").toString().startsWith(u"Last try just now did not go through: "_s))
        << bad->property("subtitle").toString().toStdString();
    EXPECT_TRUE(
        visibleNamed(u"backup-place-pgood01"_s)->property("subtitle").toString().startsWith(u"Last backup just now"_s));
    saveScreenShots(m_window.get(), u"backup-one-failing"_s);

    // The row's badge switches the place off and opens nothing.
    tap("backup-place-on-pbad001");
    // The failing place was stored second, so it is the last in the list.
    ASSERT_TRUE(waitUntil([&] { return !state().backup().places().back().on; }));
    EXPECT_EQ(depth(), 1) << "the badge's tap opened the place's page";

    // Saved into a chosen folder: named by the file's own name, gone from
    // the private temporary folder.
    QObject* controller = visibleNamed(u"backup-screen-page"_s)->property("controller").value<QObject*>();
    // The spy is set up before the call, so a signal sent at once is counted too. The signal is
    // given as text because the controller's type is not known here.
    QSignalSpy asked(controller, SIGNAL(folderWanted()));
    QMetaObject::invokeMethod(controller, "saveFile", Q_ARG(QQuickItem*, visibleNamed(u"backup-screen-page"_s)));
    // This is where a folder would be chosen; the test answers by calling saveInto with its own
    // folder.
    ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; }, 60s));
    QMetaObject::invokeMethod(controller, "saveInto", Q_ARG(QQuickItem*, visibleNamed(u"backup-screen-page"_s)),
        Q_ARG(QUrl, QUrl::fromLocalFile(saveTo.path())));
    // Read straight after the call, so the file has to be in place when saveInto returns.
    const QStringList saved = QDir(saveTo.path()).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.front().endsWith(u".velkani"_s)) << saved.front().toStdString();
    EXPECT_EQ(noticeText(), u"Backup saved as "_s + saved.front() + u" ✓"_s);
    const QString tmp = VelkaniStorage::instance().dirFor(u"tmp"_s).value_or(QString());
    // The export is built in the temporary folder under the same file name, and has to be gone
    // from there once it is saved.
    EXPECT_FALSE(QFile::exists(tmp + u'/' + saved.front())) << "the export stayed behind";
}

TEST_F(BackupFlowTest, a_sent_backup_file_goes_through_the_share_panel_and_is_gone_after_it)
{
    QTemporaryDir saveTo;
    // As the app widget does.
    ShareSheet* before = ShareSheet::setCurrent(&SharePanelSheet::instance());
    // Puts the previous sheet back even when an assertion leaves the test early; the current sheet
    // is shared, so later tests would otherwise get the panel.
    const auto restoreSheet = qScopeGuard([before] { ShareSheet::setCurrent(before); });
    ASSERT_NO_FATAL_FAILURE(boot());
    // One chat with one message, which gives the count of 1 that the import must return at the
    // end.
    keepOnly({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kPeer),
        { Message(u"m1"_s, false, u"one"_s, QDateTime::currentMSecsSinceEpoch()) }) });
    load(kBackupQml);
    settle();

    tap("backup-share-file");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"share-panel"_s) != nullptr; }, 60s));
    EXPECT_EQ(shownText("share-text"), u"My encrypted Velkani backup. Only my 12 words can open it."_s);
    // The offer belongs to the route that shows the panel, so it is reached from the panel through
    // that route.
    auto* offer = KitScopes::routeOf(visibleNamed(u"share-panel"_s))->property("offer").value<ShareOffer*>();
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->fileName().endsWith(u".velkani"_s)) << offer->fileName().toStdString();
    const QString tmp = VelkaniStorage::instance().dirFor(u"tmp"_s).value_or(QString());
    // While the panel is open the file must still exist, as sharing or saving reads it.
    EXPECT_TRUE(QFile::exists(tmp + u'/' + offer->fileName())) << "the sheet holds no sealed file";
    saveScreenShots(m_window.get(), u"backup-share-panel"_s);

    // What the panel saves is a backup this account opens.
    const QString saved = saveTo.filePath(offer->fileName());
    // Both paths are worked out while the offer is at hand, because they are used after the panel
    // has closed.
    const QString sealed = tmp + u'/' + offer->fileName();
    // The copy is made before the panel goes, since closing it deletes the sealed file.
    ASSERT_TRUE(offer->saveTo(QUrl::fromLocalFile(saved)));
    tap("share-copy");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"share-panel"_s) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(sealed); })) << "the sealed file stayed behind";
    // Opens the copy and not the sealed file, which shows that the bytes the panel handed out are
    // complete.
    EXPECT_EQ(await(state().backup().importBackupFromFile(saved)), std::optional<qint64>(1));
}

TEST_F(BackupFlowTest, restore_lists_every_places_backups_newest_first_and_brings_one_back)
{
    // Two folders that will take a backup, and a third that stays empty to give the "nothing on"
    // message.
    QTemporaryDir older, newer, empty;
    const auto synced = [](const QString& id, const QString& kind, const QString& label, const QString& path) {
        return BackupPlace { id, kind, true, { { u"path"_s, path }, { u"label"_s, label } } };
    };
    // The place with the older copy is listed first, so the newest-first order checked below
    // cannot come from the order of the places.
    put(u"velkani.backup_places"_s,
        BackupPlace::listToJson({ synced(u"pold001"_s, u"dropbox_folder"_s, u"Dropbox"_s, older.path()),
            synced(u"pnew001"_s, u"onedrive_folder"_s, u"OneDrive"_s, newer.path()),
            BackupPlace { u"pmail01"_s, u"email"_s, true, { { u"to"_s, u"me@example.com"_s } } } }));
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_TRUE(await(state().backup().backupNow()));
    // The OneDrive copy an hour newer than the Dropbox one.
    for (const auto& [folder, hoursAgo] : { std::pair { &older, 3 }, std::pair { &newer, 2 } }) {
        // A single backup was made, so each folder holds exactly one file.
        const QStringList files = QDir(folder->path()).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        QFile file(folder->filePath(files.front()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // One backup run wrote both copies moments apart, so the times are set by hand: 10800 s
        // back for the first folder and 7200 s for the second.
        ASSERT_TRUE(file.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
    }
    // Added after the backup, or its folder would have received a copy as well.
    await(state().backup().addBackupPlace(
        u"gdrive_folder"_s, { { u"path"_s, empty.path() }, { u"label"_s, u"Drive folder"_s } }, std::nullopt));
    load(kBackupQml);
    settle();

    tap("backup-restore");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr; }));
    QObject* controller = visibleNamed(u"restore-backup-page"_s)->property("controller").value<QObject*>();
    // The long limit leaves room for the cloud searches to fail before the search counts as
    // finished.
    ASSERT_TRUE(waitUntil([&] { return !controller->property("searching").toBool(); }, 90s));
    const QVariantList found = controller->property("found").toList();
    // Of the four places only the two with a copy give a row; on failure the messages tell what
    // each search said.
    ASSERT_EQ(found.size(), 2) << controller->property("messages").toStringList().join(u'\n').toStdString();
    EXPECT_EQ(found[0].toMap()[u"label"_s], u"OneDrive"_s);
    EXPECT_EQ(found[1].toMap()[u"label"_s], u"Dropbox"_s);
    const QStringList messages = controller->property("messages").toStringList();
    EXPECT_TRUE(messages.contains(u"Nothing on Drive folder for these 12 words."_s))
        << messages.join(u'\n').toStdString();
    for (const QString& message : messages)
        EXPECT_FALSE(message.contains(u"me@example.com"_s)) << "the e-mail place was searched";
    // With a phrase stored both cloud regions are searched, unreachable here.
    for (const QString& region : { u"Velkani Cloud · Europe: "_s, u"Velkani Cloud · India: "_s })
        EXPECT_EQ(messages.filter(region).size(), 1) << messages.join(u'\n').toStdString();
    saveScreenShots(m_window.get(), u"restore-found"_s);

    // The row is named by the key of the found entry, so the tap picks the newest one, the
    // OneDrive copy.
    tap(("restore-found-" + found[0].toMap()[u"key"_s].toString().toStdString()).c_str());
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }));
    tapShown("dialog-confirm");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-done"_s) != nullptr; }, 60s))
        << controller->property("error").toString().toStdString();
    EXPECT_TRUE(controller->property("done").toString().startsWith(u"Restored ✓ "_s));
    saveScreenShots(m_window.get(), u"restore-done"_s);
    tap("restore-continue");
    // Continue closes the restore page and lands on the backup page it was opened from.
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
}

// Pushes the restore page over an empty item, which gives it something to go back to: depth 2
// while it is open, 1 after it has been left.
constexpr char kRestoreQml[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 440; height: 900
        property alias stack: stack
        StackView {
            id: stack; objectName: "stack"; anchors.fill: parent
            initialItem: Item {}
            Component.onCompleted: push(Qt.resolvedUrl("qrc:/qt/qml/Velkani/Screens/backup/RestoreBackupScreen.qml"))
        }
    })";

// Does not call boot, and so stores no phrase; the only place to search is the one added here.
TEST_F(BackupFlowTest, without_a_stored_phrase_restore_starts_no_cloud_search)
{
    QTemporaryDir empty;
    await(state().backup().addBackupPlace(u"folder"_s, { { u"path"_s, empty.path() } }, std::nullopt));
    load(kRestoreQml);
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr; }));
    QObject* controller = visibleNamed(u"restore-backup-page"_s)->property("controller").value<QObject*>();
    // Waits for a first message before waiting for the search to end: a page that has not begun
    // its search also reports that it is not searching.
    ASSERT_TRUE(waitUntil([&] { return !controller->property("messages").toStringList().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !controller->property("searching").toBool(); }));
    // The whole list is compared, so a line from either cloud region would fail it. The place has
    // no label and is named "This device".
    EXPECT_EQ(controller->property("messages").toStringList(),
        QStringList { u"Nothing on This device for these 12 words."_s });
    EXPECT_NE(visibleNamed(u"restore-none"_s), nullptr);
    // From Back-up & Restore the system's back leaves it.
    ASSERT_TRUE(waitUntil([&] { return !stackBusy(); }));
    // A key press goes to the item with focus, so the page takes it first.
    visibleNamed(u"restore-backup-page"_s)->forceActiveFocus();
    QTest::keyClick(m_window.get(), Qt::Key_Back);
    EXPECT_TRUE(waitUntil([&] { return depth() == 1; }));
}

TEST_F(BackupFlowTest, the_new_phone_row_opens_the_transfer_to_send_and_the_old_device_row_to_receive)
{
    boot();
    load(kBackupQml);
    tap("backup-switch-phone");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"transfer-screen"_s) != nullptr; }));
    // The same transfer page serves both directions; this flag tells which side the device takes.
    EXPECT_TRUE(visibleNamed(u"transfer-screen"_s)->property("sending").toBool());

    // Loads a new window, so the second half starts from the restore page and not from the
    // transfer page left open.
    load(kRestoreQml);
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr; }));
    tap("restore-old-phone");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"transfer-screen"_s) != nullptr; }));
    EXPECT_FALSE(visibleNamed(u"transfer-screen"_s)->property("sending").toBool());
}

TEST_F(BackupFlowTest, a_restore_from_s3rver_shows_its_progress_then_the_done_view)
{
    S3TestServer s3;
    // The server runs from the script in the test folder and starts with the bucket that the place
    // below names.
    const QString started
        = s3.start(sourceDir() + u"/tests/backup/servers/node_modules/s3rver/bin/s3rver.js"_s, u"vbk"_s);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    put(u"velkani.backup_places"_s,
        BackupPlace::listToJson({ BackupPlace { u"ps3rver"_s, u"s3"_s, true,
            { { u"endpoint"_s, s3.endpoint().toString() }, { u"bucket"_s, u"vbk"_s }, { u"prefix"_s, u"velkani/"_s },
                { u"access"_s, QString::fromUtf16(S3TestServer::kAccess) }, { u"region"_s, u"us-east-1"_s } } } }));
    // Stored under the place's id, as the app itself keeps secrets, and not among the fields of
    // the place.
    put(u"velkani.backup_secret.ps3rver"_s, QString::fromUtf16(S3TestServer::kSecret));
    ASSERT_NO_FATAL_FAILURE(boot());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Three messages in one chat, which the text after the restore must count as 3.
    keepOnly({ Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, kPeer),
        { Message(u"m1"_s, false, u"one"_s, now - 3000), Message(u"m2"_s, true, u"two"_s, now - 2000),
            Message(u"m3"_s, false, u"three"_s, now - 1000) }) });
    ASSERT_TRUE(await(state().backup().backupNow()));
    load(kRestoreQml);
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr; }));
    QObject* controller = visibleNamed(u"restore-backup-page"_s)->property("controller").value<QObject*>();
    ASSERT_TRUE(waitUntil([&] { return !controller->property("searching").toBool(); }, 90s));
    const QVariantList found = controller->property("found").toList();
    ASSERT_EQ(found.size(), 1) << controller->property("messages").toStringList().join(u'\n').toStdString();

    // What the bar shows while the restore runs, sampled on every turn of the event loop.
    std::vector<double> progress;
    // Declared after the list of samples, so it is destroyed first and cannot fire into a list
    // that is gone.
    QTimer sampler;
    // Samples only while the controller is busy, so values from before or after the restore do not
    // mix with the run.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (controller->property("busy").toBool())
            progress.push_back(controller->property("progress").toDouble());
    });
    // An interval of 0 fires whenever the event loop has nothing else to do, which catches even
    // short steps.
    sampler.start(0);
    tap(("restore-found-" + found[0].toMap()[u"key"_s].toString().toStdString()).c_str());
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }));
    tapShown("dialog-confirm");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-done"_s) != nullptr; }, 60s))
        << controller->property("error").toString().toStdString();
    sampler.stop();
    // Checked first, because an empty list counts as sorted and would pass the next line.
    ASSERT_FALSE(progress.empty()) << "no progress was shown";
    // Equal neighbours are allowed: 0.2, 0.2, 0.5 passes, while 0.5, 0.4 fails.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "the progress moved back";
    EXPECT_EQ(controller->property("done").toString(), u"Restored ✓ 3 messages are back."_s);
}

// As the root shows it after an identity restore: inside its first route's loader.
constexpr char kRootRestoreQml[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 900
        property alias stack: stack
        StackView {
            id: stack; objectName: "stack"; anchors.fill: parent
            initialItem: Loader { sourceComponent: RestoreBackupScreen { afterRestore: true } }
        }
    })";

TEST_F(BackupFlowTest, a_place_added_from_the_restore_screen_is_searched_once_its_page_closes)
{
    QTemporaryDir folder;
    put(u"velkani.backup_places"_s,
        BackupPlace::listToJson({ BackupPlace { u"pfold01"_s, u"folder"_s, true, { { u"path"_s, folder.path() } } } }));
    ASSERT_NO_FATAL_FAILURE(boot());
    ASSERT_TRUE(await(state().backup().backupNow()));
    // The place forgotten here, its backup left in the folder.
    await(state().backup().removeBackupPlace(u"pfold01"_s));
    // Loaded after the place was forgotten, so the page's first search has no folder to look in.
    load(kRootRestoreQml);
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr; }));
    QObject* controller = visibleNamed(u"restore-backup-page"_s)->property("controller").value<QObject*>();
    ASSERT_TRUE(waitUntil([&] { return !controller->property("searching").toBool(); }, 90s));
    // An empty result now shows that the row found later comes from the place added below.
    ASSERT_TRUE(controller->property("found").toList().isEmpty());

    tap("restore-own");
    tap("add-folder");
    ASSERT_TRUE(waitUntil([&] { return setupController() != nullptr; }));
    // Sets the folder on the controller directly, where a user would pick it in a dialog.
    setupController()->setProperty("folder", folder.path());
    tap("place-add");
    // Waits for the stack to stand still too, since the page can be visible while the form is
    // still sliding away.
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-backup-page"_s) != nullptr && !stackBusy(); }, 30s));
    // The controller is the one read before the form was opened: the restore page stayed alive
    // beneath it and searches again without a tap.
    ASSERT_TRUE(waitUntil([&] { return controller->property("found").toList().size() == 1; }, 30s))
        << controller->property("messages").toStringList().join(u'\n').toStdString();
    // No name was given for the place, so the row must use the title the place gives itself.
    EXPECT_EQ(controller->property("found").toList()[0].toMap()[u"label"_s], state().backup().places().back().title());
}

// The page lies over a "home" item, so a way back would be possible; the test shows that the page
// does not offer it.
constexpr char kAfterRestoreQml[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 900
        property alias stack: stack
        StackView {
            id: stack; objectName: "stack"; anchors.fill: parent
            initialItem: Item { objectName: "home" }
            Component.onCompleted: push(restore)
            Component { id: restore; RestoreBackupScreen { afterRestore: true } }
        }
    })";

TEST_F(BackupFlowTest, after_an_identity_restore_a_found_backup_comes_back_and_continues_to_the_chats)
{
    QTemporaryDir folder;
    put(u"velkani.backup_places"_s,
        BackupPlace::listToJson({ BackupPlace { u"pfold01"_s, u"folder"_s, true, { { u"path"_s, folder.path() } } } }));
    // Marks the offer as due, so that the end of the test can show that continuing clears it.
    put(u"velkani.restore_offer_due"_s, u"1"_s);
    ASSERT_NO_FATAL_FAILURE(boot());
    // Deletes every chat before the backup is made, so the restore has nothing to bring back.
    keepOnly({});
    ASSERT_TRUE(await(state().backup().backupNow()));
    load(kAfterRestoreQml);
    ASSERT_TRUE(waitUntil([&] { return depth() == 2 && !stackBusy(); }));
    visibleNamed(u"restore-backup-page"_s)->forceActiveFocus();
    // Even with a page under it, there is no way back.
    EXPECT_EQ(visibleNamed(u"app-bar-back"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"home-mark"_s), nullptr);
    QTest::keyClick(m_window.get(), Qt::Key_Back);
    // Gives a closing page time to go; the depth read at once would still be 2 and prove nothing.
    settle();
    EXPECT_EQ(depth(), 2);
    // The found row, whose name ends in the backup's own name.
    QQuickItem* row = nullptr;
    // A std::function because the search calls itself. It goes depth first, returns the first
    // match, and skips hidden items together with everything below them.
    const std::function<QQuickItem*(QQuickItem*)> foundRow = [&](QQuickItem* item) -> QQuickItem* {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName().startsWith(u"restore-found-This device-"_s))
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = foundRow(child))
                return found;
        return nullptr;
    };
    // The pointer is set inside the condition, so it holds the row from the very look that
    // succeeded.
    ASSERT_TRUE(waitUntil([&] { return (row = foundRow(m_window->contentItem())) != nullptr; }, 60s));
    EXPECT_EQ(visibleNamed(u"restore-none"_s), nullptr);
    saveScreenShots(m_window.get(), u"restore-after-identity"_s);
    // The temporary bytes live until the call returns, which is as long as tap needs the name.
    tap(row->objectName().toUtf8().constData());
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"dialog-confirm"_s) != nullptr; }));
    tapShown("dialog-confirm");
    ASSERT_TRUE(waitUntil([&] { return visibleNamed(u"restore-continue"_s) != nullptr; }, 60s));
    // A backup of an account whose chats were all deleted: nothing in it was missing.
    EXPECT_EQ(shownText("restore-done-text"), u"Restored ✓ Nothing in it was missing here."_s);
    // The choice to start fresh must be gone once a backup has been restored.
    EXPECT_EQ(visibleNamed(u"restore-fresh"_s), nullptr);
    saveScreenShots(m_window.get(), u"restore-after-identity-done"_s);
    tap("restore-continue");
    ASSERT_TRUE(waitUntil([&] { return depth() == 1; }));
    EXPECT_FALSE(stored(u"velkani.restore_offer_due"_s)) << "the offer is still due";
    // Met by a missing entry as well as by any value other than "1".
    EXPECT_NE(stored(u"velkani.post_restore_notice"_s), u"1"_s) << "a restored list is not one that starts fresh";
}

} // namespace
} // namespace velkani::test
