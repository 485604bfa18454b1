// A chat row's actions sheet over a state with the account's real encrypted
// database: the entries a person, a blocked person, the official account
// and a group get, entries that close the sheet before they act, and the
// export flow whose temporary file is gone after the share panel, also when
// the panel failed.
#include "app/data/official_account.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/platform/share_sheet.h"
#include "app/screens/chats/chat_actions.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chat_export_files.h"
#include "app/state/chats/chats_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/scoped_runtime_dir.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Checks the actions sheet on two levels. Label tests ask a ChatActionsController directly for its
// entries, while the flow tests push the real sheet onto a stack and tap its entries. The stack
// starts with one plain item, so a depth of 1 means that the sheet has closed. Every test starts
// with Ada's chat in the state and with a recording share panel in place of the host's, which the
// export tests use to see the file while it is offered.
constexpr char kSheet[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Kit
    import Velkani.Screens
    Window {
        width: 420; height: 760
        property alias stack: stack
        function openActions(props) { stack.push(actions, props) }
        StackView {
            id: stack
            anchors.fill: parent
            initialItem: Item { objectName: "under" }
        }
        Component { id: actions; ChatActionsSheet {} }
    })";

const QString kMe = u"acct-me"_s;
// A chat has a contact id and an account id, kept different here so that mixing them up fails a
// test. The sheet is opened with the contact id, while archiving and blocking are checked with the
// account id.
const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kOfficial = u"c-official"_s;
const QString kGroup = u"g:grp"_s;

// Records what it was offered and whether the file was there then; fails
// on demand, as a host's share panel may.
class RecordingShare : public ShareSheet {
public:
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        // The request is recorded before the possible throw, so a failed panel still leaves a
        // trace of what it was offered.
        offered.append(request);
        // The file has to be looked for here, during the call, because the export removes it once
        // the panel is done.
        presentWhenShown = !request.files.isEmpty() && QFile::exists(request.files.first().path);
        // Because this function is a coroutine, the exception reaches the caller when it awaits
        // the task.
        if (fail)
            throw std::runtime_error("no share panel");
        co_return;
    }

    QList<ShareRequest> offered;
    // Overwritten by each call, so it describes the latest request.
    bool presentWhenShown = false;
    bool fail = false;
};

class ChatActionsTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        // The panel in use before is kept and put back in TearDown; otherwise the global pointer
        // would outlive m_share, which belongs to this fixture.
        m_previousShare = ShareSheet::setCurrent(&m_share);
        state().update([](AppStateValues& v) { v.accountId = kMe; });
        addChat(Conversation(Contact(kAda, u"Ada"_s, u"ada"_s, false, kAdaAccount), {}));
        load(kSheet);
    }
    void TearDown() override { ShareSheet::setCurrent(m_previousShare); }

    // Reads the entries without showing a sheet. The archived and blocked flags come from the
    // caller and not from the state, so a test can ask for "Unarchive" without archiving the chat
    // first.
    QStringList labelsOf(const QString& contactId, bool archived = false, bool blocked = false)
    {
        ChatActionsController sheet;
        sheet.setContactId(contactId);
        sheet.setArchived(archived);
        sheet.setBlocked(blocked);
        return sheet.labels();
    }
    // Members and admins are account ids, so the user's own role depends on whether kMe is in each
    // list. The chat always gets the id kGroup, and a test adding a second one has to remove the
    // first.
    void addGroup(QStringList members, QStringList admins, bool ended)
    {
        addChat(Conversation(Contact(kGroup, u"Friends"_s, QString()), {}, 0, true,
            Group(u"grp"_s, u"Friends"_s, std::move(members), std::move(admins), 1, kAdaAccount, QString(),
                std::nullopt, ended)));
    }

    void openActions(const QVariantMap& props) { pushSheet("openActions", props); }
    QQuickItem* visibleNamed(const char* name) const
    {
        return shownNamed(m_window->contentItem(), QString::fromUtf8(name));
    }
    // Opens Ada's sheet, taps "Export chat" and waits for the chooser.
    void startExport()
    {
        openActions({ { u"contactId"_s, kAda } });
        tapShown("chat-actions.export");
        // The order matters: the sheet leaves the stack, the stack's transition ends, and then the
        // chooser is looked for. A tap during the transition could miss its target.
        VELKANI_WAIT_EQ(depth(), 1);
        VELKANI_WAIT_TRUE(!stackBusy());
        VELKANI_WAIT_TRUE(visibleNamed("chat-export.txt"));
    }
    static QStringList tmpFiles()
    {
        // Having no folder yet gives an empty list, the same as a folder without files.
        const std::optional<QString> folder = ExportFiles::tmpFolder();
        return folder ? QDir(*folder).entryList(QDir::Files) : QStringList();
    }

    // The exports' private temporary folder lies in it: other test programs
    // running at the same time hand files through their own.
    test::ScopedRuntimeDir m_runtime;
    RecordingShare m_share;
    ShareSheet* m_previousShare = nullptr;
};

TEST_F(ChatActionsTest, the_official_account_gets_only_star_mute_media_and_export_and_mark_read_when_unread)
{
    // The chat below is tied to the official account by this id, so with an empty one the label
    // checks would prove nothing.
    ASSERT_FALSE(OfficialAccount::accountId().isEmpty());
    addChat(Conversation(Contact(kOfficial, u"Velkani"_s, u"Velkani"_s, false, OfficialAccount::accountId()), {}));
    // The whole list is compared, so an extra entry or a different order fails too.
    EXPECT_EQ(
        labelsOf(kOfficial), (QStringList { u"Star"_s, u"Mute notifications"_s, u"Shared media"_s, u"Export chat"_s }));

    // The count is written directly into the conversation, and the empty update that follows makes
    // the state announce the change.
    state().loadedConversation(kOfficial)->setUnread(2);
    state().update([](AppStateValues&) {});
    EXPECT_EQ(labelsOf(kOfficial),
        (QStringList { u"Mark as read"_s, u"Star"_s, u"Mute notifications"_s, u"Shared media"_s, u"Export chat"_s }));
}

TEST_F(ChatActionsTest, a_blocked_person_gets_blocked_options_and_no_archive_media_or_export)
{
    // The open chat is checked first, so that the missing entries below are known to come from the
    // block.
    const QStringList open = labelsOf(kAda);
    for (const QString& label :
        { u"Edit name"_s, u"Archive"_s, u"Shared media"_s, u"Export chat"_s, u"Block"_s, u"Delete chat"_s })
        EXPECT_TRUE(open.contains(label)) << label.toStdString();

    const QStringList blocked = labelsOf(kAda, false, true);
    EXPECT_TRUE(blocked.contains(u"Blocked · options"_s));
    for (const QString& label : { u"Block"_s, u"Archive"_s, u"Unarchive"_s, u"Shared media"_s, u"Export chat"_s })
        EXPECT_FALSE(blocked.contains(label)) << label.toStdString();

    EXPECT_TRUE(labelsOf(kAda, true).contains(u"Unarchive"_s));
}

TEST_F(ChatActionsTest, group_entries_follow_membership_admin_rights_and_the_end)
{
    struct Case {
        const char* name;
        QStringList members;
        QStringList admins;
        bool ended;
        bool attune;
        bool leave;
    };
    // The user is kMe. An admin may attune and leave; once the group has ended, the same admin may
    // only leave. A plain member may leave but not attune, and someone no longer among the members
    // gets neither entry.
    const std::vector<Case> cases {
        { "admin", { kMe, kAdaAccount }, { kMe }, false, true, true },
        { "ended", { kMe, kAdaAccount }, { kMe }, true, false, true },
        { "member", { kMe, kAdaAccount }, { kAdaAccount }, false, false, true },
        { "gone", { kAdaAccount }, { kAdaAccount }, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the id kGroup, so the group of the previous case is taken out first.
        state().conversations().removeIf([](const Conversation& chat) { return chat.contact().id() == kGroup; });
        addGroup(c.members, c.admins, c.ended);
        const QStringList labels = labelsOf(kGroup);
        // The first and last entries are the same in all four cases; what varies lies between
        // them.
        EXPECT_EQ(labels.first(), u"Group info"_s);
        EXPECT_EQ(labels.last(), u"Delete chat"_s);
        EXPECT_EQ(labels.contains(u"Attune group to an Echo"_s), c.attune);
        EXPECT_EQ(labels.contains(u"Leave group"_s), c.leave);
    }
}

TEST_F(ChatActionsTest, an_entry_closes_the_sheet_before_it_acts)
{
    openActions({ { u"contactId"_s, kAda } });
    tapShown("chat-actions.archive");
    // The closed sheet is awaited before the archive flag, which is stored under the account id.
    VELKANI_WAIT_EQ(depth(), 1);
    VELKANI_WAIT_TRUE(state().chats().isArchived(kAdaAccount));

    // The spy exists before the tap, so a page request sent at once is not missed.
    QSignalSpy pages(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    // Ada's chat was archived by the step above, so the sheet is told so.
    openActions({ { u"contactId"_s, kAda }, { u"archived"_s, true } });
    tapShown("chat-actions.block");
    VELKANI_WAIT_EQ(pages.size(), 1);
    // The second argument of the signal is the page and the third holds its properties.
    EXPECT_EQ(pages[0][1].toString(), u"BlockSheet"_s);
    EXPECT_EQ(pages[0][2].toMap().value(u"accountId"_s).toString(), kAdaAccount);
    VELKANI_WAIT_EQ(depth(), 1);
}

TEST_F(ChatActionsTest, the_rename_prompt_refuses_the_reserved_word_and_a_saved_name_is_told)
{
    openActions({ { u"contactId"_s, kAda } });
    tapShown("chat-actions.rename");
    VELKANI_WAIT_TRUE(visibleNamed("prompt-field"));
    QQuickItem* field = visibleNamed("prompt-field");
    EXPECT_EQ(field->property("text").toString(), u"Ada"_s);

    // The reserved word inside a longer name is enough for a refusal. The prompt stays open with
    // an error, so the same form can be used again.
    field->setProperty("text", u"ada of velkani"_s);
    tapShown("form-confirm");
    VELKANI_WAIT_TRUE(visibleNamed("form-error"));
    EXPECT_EQ(
        visibleNamed("form-error")->property("text").toString(), OfficialAccount::reservedMessage(u"contact name"_s));

    // The field is looked up afresh instead of reusing the earlier pointer. The spaces around the
    // name test the trimming: "  Ada L  " is saved and announced as "Ada L".
    visibleNamed("prompt-field")->setProperty("text", u"  Ada L  "_s);
    tapShown("form-confirm");
    VELKANI_WAIT_EQ(noticeText(), u"Renamed to Ada L"_s);
    EXPECT_EQ(state().loadedConversation(kAda)->contact().nickname(), u"Ada L"_s);
}

TEST_F(ChatActionsTest, an_exported_file_is_gone_after_the_share_panel_also_when_it_failed)
{
    // Both kinds of export need the account's store here; the encrypted one fails in the next
    // test, which does not open it.
    openStore();
    struct Case {
        const char* kind;
        bool fail;
        QString mime;
    };
    // The text export meets a working panel and the encrypted one a panel that throws, so the
    // clean-up is checked on both ways out.
    for (const Case& c : { Case { "chat-export.txt", false, u"text/plain"_s },
             Case { "chat-export.enc", true, u"application/octet-stream"_s } }) {
        SCOPED_TRACE(c.kind);
        // Emptied for each case, so the wait below cannot be met by the previous request.
        m_share.offered.clear();
        m_share.fail = c.fail;
        startExport();
        tapShown(c.kind);
        VELKANI_WAIT_TRUE(!visibleNamed("chat-export.txt"));
        VELKANI_WAIT_TRUE(!m_share.offered.isEmpty());
        settle();
        ASSERT_EQ(m_share.offered.size(), 1);
        ASSERT_EQ(m_share.offered[0].files.size(), 1);
        // The path is kept because the file is looked up again after the panel has finished.
        const ShareFile file = m_share.offered[0].files[0];
        EXPECT_EQ(file.mime, c.mime);
        EXPECT_TRUE(m_share.presentWhenShown);
        // Deletion follows the end of the panel's task, so it is waited for and not checked at
        // once.
        VELKANI_WAIT_TRUE(!QFile::exists(file.path));
        // Looks beyond the offered file: nothing else may be left in the folder either.
        EXPECT_EQ(tmpFiles(), QStringList());
    }
}

TEST_F(ChatActionsTest, a_dismissed_chooser_writes_nothing_and_a_failed_export_opens_no_share_panel)
{
    startExport();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(!visibleNamed("chat-export.txt"));
    // Nothing signals that an export did not start, so outstanding work is given time to finish
    // before the checks for absence.
    settle();
    EXPECT_EQ(tmpFiles(), QStringList());
    EXPECT_TRUE(m_share.offered.isEmpty());

    // Without the account's recovery phrase there is no key to seal the archive with.
    startExport();
    tapShown("chat-export.enc");
    VELKANI_WAIT_EQ(noticeText(), u"Could not export this chat."_s);
    // The kind is checked as well as the text, so that the failure is shown as an error and not as
    // a plain notice.
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error"_s);
    EXPECT_TRUE(m_share.offered.isEmpty());
    EXPECT_EQ(tmpFiles(), QStringList());
}

} // namespace
