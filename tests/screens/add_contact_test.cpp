// The add contact sheet over a state with the real encrypted database, and
// sharing the invite through a recording share sheet; the shared picture is
// read back by an independent QR reader (zbarimg).

#include "app/data/invites.h"
#include "app/diag/event_log.h"
#include "app/kit/kit_scopes.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/share_panel.h"
#include "app/platform/share_sheet.h"
#include "app/screens/contacts/add_contact.h"
#include "app/screens/contacts/invite_picture.h"
#include "app/screens/contacts/invite_share.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The tests take kMe as this app's own account; kPeer and kOther are accounts to be added, so the
// three must differ.
const QString kPeer = u"5e1f0c2a-7d3b-4c8e-9a61-0b2d4f6e8a10"_s;
const QString kOther = u"77aa12bc-0e4f-4a5b-8c6d-1e2f3a4b5c6d"_s;
const QString kMe = u"0d9c8b7a-6f5e-4d3c-2b1a-0f9e8d7c6b5a"_s;
const QString kAppLink = VelkaniInvite { kMe, u"night_owl"_s, u"tok123"_s }.toUri();

// A share sheet that keeps what it was handed, with the bytes of each file
// as they were while the sheet held them; it can refuse shares with files.
class ShareRecorder : public ShareSheet {
public:
    // Records the request before it may throw, so a refused share is counted too. The bytes are
    // read here because the sender removes its picture once the share is over.
    QCoro::Task<> present(QObject*, ShareRequest request) override
    {
        QList<QByteArray> bytes;
        for (const ShareFile& file : request.files) {
            QFile in(file.path);
            // An unreadable file adds an empty array, so the bytes keep the same index as the
            // request's files.
            bytes.append(in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray());
        }
        requests.append(request);
        fileBytes.append(bytes);
        if (refuseFiles && !request.files.isEmpty())
            throw std::runtime_error("share refused");
        co_return;
    }

    QList<ShareRequest> requests;
    QList<QList<QByteArray>> fileBytes;
    bool refuseFiles = false;
};

const char kWindow[] = R"(
    import QtQuick
    Window {
        width: 800; height: 1000; visible: true
        Item { objectName: "anchor"; anchors.fill: parent }
    })";

class AddContactTest : public ScreenStoreTest {
protected:
    // This hides the base class's function of the same name, and GoogleTest calls just the one it
    // finds here, so the base set up has to be called by hand.
    static void SetUpTestSuite()
    {
        ScreenStoreTest::SetUpTestSuite();
        // Invites go out as web links only from an https relay; loopback only.
        qputenv("VELKANI_RELAY_URL", "https://127.0.0.1:9");
    }
    // The initializer list saves the runtime folder before the body puts the test's own home in
    // its place; the destructor needs the old value.
    AddContactTest() : m_runtime(qgetenv("XDG_RUNTIME_DIR"))
    {
        m_previous = ShareSheet::setCurrent(&m_recorder);
        // The shared picture has one name in the runtime folder; cases run
        // side by side each keep their own.
        qputenv("XDG_RUNTIME_DIR", m_home.path().toUtf8());
    }
    // Both settings belong to the whole process. The recorder dies with the fixture, so leaving it
    // as the current sheet would leave a dangling pointer behind.
    ~AddContactTest() override
    {
        ShareSheet::setCurrent(m_previous);
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    }

    // The opener is a local object and the sheet outlives it. A fatal failure in here returns from
    // this helper alone, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop there.
    void openSheet()
    {
        load(kWindow);
        AddContact opener;
        opener.showAddContactSheet(find("anchor"));
        VELKANI_WAIT_TRUE(find("add-contact-add") != nullptr);
        settle();
    }
    void type(const char* field, const QString& text) { find<QObject>(field)->setProperty("text", text); }
    // Scrolls the sheet until the control shows, as a person would, then clicks it.
    void click(const char* name)
    {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name;
        // Climbs to the nearest flickable and scrolls that one, so outer ones keep their place;
        // with none, the control is clicked where it is.
        for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            // The control's bottom edge in content coordinates. With the edge at 900, a view 600
            // high and content 1000 high, contentY becomes 900 - 600 + 16 = 316; an edge at 990
            // would give 406 and is held at the reach of 400.
            const qreal bottom = item->mapToItem(content, QPointF(0, item->height())).y();
            // Content shorter than the view would give a negative reach, and std::clamp needs its
            // upper bound to be no less than the lower one.
            const qreal reach = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(bottom - up->height() + 16, 0, reach));
            break;
        }
        settle();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(name));
    }
    QString noticeText() const
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }

    ShareRecorder m_recorder;
    ShareSheet* m_previous = nullptr;
    QByteArray m_runtime;
};

// Where the first `cat`/`action` event since `from` lies in the log.
std::optional<size_t> loggedAt(const QString& cat, const QString& action, size_t from)
{
    // The index counts from the start of the log, not from `from`. Callers test the optional
    // itself, so a hit at index 0 still counts as found.
    const auto events = EventLog::instance().events();
    for (size_t i = from; i < events.size(); ++i) {
        if (events[i].cat == cat && events[i].action == action)
            return i;
    }
    return std::nullopt;
}

// What zbarimg reads in `png`; none when it reads nothing.
std::optional<QString> readQr(const QByteArray& png, const QString& folder)
{
    const QString path = folder + u"/read.png"_s;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return std::nullopt;
    // Closing flushes the bytes to the file before the other process opens it.
    out.close();
    QProcess reader;
    // --raw leaves out the symbol type that zbarimg otherwise puts before the data, and -q its
    // status lines, so the output is the data and a line feed.
    reader.start(QStandardPaths::findExecutable(u"zbarimg"_s), { u"--raw"_s, u"-q"_s, path });
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        return std::nullopt;
    // Cuts the line feed that zbarimg prints after the data.
    return QString::fromUtf8(reader.readAllStandardOutput()).chopped(1);
}

TEST(InviteShareText, carries_the_web_link_only_from_an_https_relay)
{
    const VelkaniInvite invite { kMe, u"night_owl"_s, u"tok123"_s };
    // Text that is not an invite comes back as it went in, even with an https relay.
    struct Row {
        const char* name;
        QString link;
        bool relaySecure;
        QString expected;
    } const rows[] {
        { "app link, https relay", kAppLink, true, invite.toWebUri() },
        { "app link, plain http relay", kAppLink, false, kAppLink },
        { "not an invite", u"hello there"_s, true, u"hello there"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InviteShare::textLink(row.link, row.relaySecure), row.expected);
    }
    EXPECT_TRUE(invite.toWebUri().startsWith(u"https://"_s)) << "the test relay is https";
}

TEST_F(AddContactTest, the_shared_picture_reads_back_as_the_app_link_beside_the_web_link_and_is_gone_after)
{
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("zbarimg (zbar-tools) is not installed");
    await(InviteShare::share(nullptr, kAppLink));

    ASSERT_EQ(m_recorder.requests.size(), 1);
    const ShareRequest& shared = m_recorder.requests.first();
    EXPECT_EQ(shared.subject, u"Add me on Velkani"_s);
    const QString webLink = VelkaniInvite { kMe, u"night_owl"_s, u"tok123"_s }.toWebUri();
    EXPECT_EQ(shared.text,
        u"Add me on Velkani \u2014 scan this QR from the app (Add :Handle \u2192 Scan a code) or tap the link:\n"_s
            + webLink);
    ASSERT_EQ(shared.files.size(), 1);
    EXPECT_EQ(shared.files.first().mime, u"image/png"_s);
    EXPECT_TRUE(shared.files.first().path.endsWith(u"/velkani_invite.png"_s));
    EXPECT_FALSE(QFile::exists(shared.files.first().path)) << "the temporary picture outlived the share";

    // The recorder's copy is used, since the file itself is gone by now.
    const QByteArray png = m_recorder.fileBytes.first().first();
    EXPECT_EQ(readQr(png, m_home.path()), kAppLink);
    const QImage picture = QImage::fromData(png, "PNG");
    ASSERT_EQ(picture.size(), QSize(768, 768));
    // Starts as a null rectangle, so the first dark pixel sets it and later ones widen it to the
    // bounds of the whole code.
    QRect ink;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (pixel == qRgb(255, 255, 255))
                continue;
            // An exact match also rules out blended pixels at the edges of the modules, such as
            // smooth scaling would leave.
            ASSERT_EQ(pixel, InvitePicture::kDark) << "a pixel neither white nor dark at " << x << "," << y;
            ink |= QRect(x, y, 1, 1);
        }
    }
    // The finder patterns reach the corners of the code's square.
    EXPECT_EQ(ink.topLeft(), QPoint(64, 64));
    // A margin of 64 on both sides of 768 leaves a square of 640, from pixel 64 to 703. The far
    // edge may be off by one pixel either way.
    EXPECT_GE(ink.right(), 702);
    EXPECT_GE(ink.bottom(), 702);
    EXPECT_LE(ink.right(), 704);
    EXPECT_LE(ink.bottom(), 704);
}

TEST_F(AddContactTest, a_sheet_refusing_the_picture_gets_the_text_alone_and_the_file_still_goes)
{
    m_recorder.refuseFiles = true;
    await(InviteShare::share(nullptr, kAppLink));

    ASSERT_EQ(m_recorder.requests.size(), 2);
    const ShareRequest& retry = m_recorder.requests.last();
    EXPECT_EQ(retry.text, m_recorder.requests.first().text);
    EXPECT_EQ(retry.subject, u"Add me on Velkani"_s);
    EXPECT_TRUE(retry.files.isEmpty());
    // Cleaning up must not depend on the share going well: the first attempt threw.
    EXPECT_FALSE(QFile::exists(m_recorder.requests.first().files.first().path));
}

TEST_F(AddContactTest, without_an_account_the_code_slot_asks_for_the_relay_and_share_is_off)
{
    ASSERT_NO_FATAL_FAILURE(openSheet());
    EXPECT_TRUE(find("my-qr-missing"));
    EXPECT_FALSE(find("my-qr"));
    EXPECT_FALSE(find("share-invite")->isEnabled());
    click("share-invite");
    EXPECT_TRUE(m_recorder.requests.isEmpty());
}

TEST_F(AddContactTest, with_an_account_the_code_shows_the_invite_and_share_hands_it_on)
{
    state().update([](AppStateValues& v) { v.accountId = kMe; });
    const std::optional<QString> link = state().contacts().myInviteUri();
    ASSERT_TRUE(link);
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(find("my-qr"));
    EXPECT_EQ(find("my-qr")->property("data").toString(), *link);
    EXPECT_EQ(find("my-qr")->width(), 168);
    test::saveScreenShots(m_window.get(), u"add-contact"_s);

    click("share-invite");
    VELKANI_WAIT_EQ(m_recorder.requests.size(), 1);
    EXPECT_TRUE(m_recorder.requests.first().text.endsWith(VelkaniInvite::tryParse(*link)->toWebUri()));
}

TEST_F(AddContactTest, an_empty_field_in_connected_mode_asks_for_an_invite_and_keeps_the_sheet)
{
    ASSERT_TRUE(state().connectedMode());
    ASSERT_NO_FATAL_FAILURE(openSheet());
    EXPECT_EQ(find<QObject>("add-contact-handle")->property("placeholderText").toString(),
        u"Paste their Account ID (uuid)"_s);
    // The handle field is left empty and just the label is filled, so the refusal is about the
    // missing invite, and the label can show that nothing typed was lost.
    type("add-contact-label", u"Pat"_s);
    click("add-contact-add");
    VELKANI_WAIT_EQ(noticeText(), AddContactForm::kNotAnInvite);
    EXPECT_TRUE(find("add-contact-sheet"));
    EXPECT_EQ(find<QObject>("add-contact-label")->property("text").toString(), u"Pat"_s);
}

TEST_F(AddContactTest, adding_while_disconnected_connects_first_for_an_id_and_not_for_a_handle)
{
    struct Row {
        const char* name;
        QString typed;
        QString label;
        // Set for the rows that connect first.
        std::optional<QString> account;
    } const rows[] {
        { "bare Account ID", kPeer, u"Pat"_s, kPeer },
        { "invite link", VelkaniInvite { kOther, u"kim"_s, u"p1"_s }.toUri(), u"Kim"_s, kOther },
        { "handle", u"patty"_s, u"Patty"_s, std::nullopt },
    };
    ASSERT_NO_FATAL_FAILURE(openStore());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that connect first leave the connected mode on, so it is switched off again for the
        // next row.
        state().update([](AppStateValues& v) { v.connected = false; });
        ASSERT_NO_FATAL_FAILURE(openSheet());
        EXPECT_EQ(
            find<QObject>("add-contact-handle")->property("placeholderText").toString(), u"Velkani:\u2026 handle"_s);
        // The blanks around both texts must be trimmed: the new contact is found by the bare
        // label, and its handle must equal the bare text.
        type("add-contact-handle", u"  "_s + row.typed + u" "_s);
        type("add-contact-label", u" "_s + row.label + u" "_s);
        // Taken before the click, so that events logged by earlier rows are not counted for this
        // one.
        const size_t mark = EventLog::instance().events().size();
        click("add-contact-add");

        const bool connectsFirst = row.account.has_value();
        const QList<Conversation>& chats = state().conversations();
        // Searches again at each call, because chats refers to the live list and an iterator kept
        // from before the add could be stale.
        const auto labelled = [&] {
            return std::find_if(
                chats.begin(), chats.end(), [&](const Conversation& c) { return c.contact().nickname() == row.label; });
        };
        if (connectsFirst) {
            // This test's relay cannot be reached: the connection goes on,
            // then the account cannot be confirmed and no row is made.
            const QString unchecked
                = tx(u"Could not reach the relay to check this account. Try again when you are online."_s);
            // Two sentences in one notice: the account could not be checked, and the connection
            // was switched on. The long wait leaves time for the attempt to fail.
            VELKANI_WAIT_EQ_FOR(noticeText(), unchecked + u" "_s + tx(AddContactForm::kSwitchedOn), 30000);
            EXPECT_TRUE(state().connectedMode());
            EXPECT_TRUE(loggedAt(u"relay"_s, u"connect_on"_s, mark));
            EXPECT_FALSE(loggedAt(u"contact"_s, u"added"_s, mark));
            EXPECT_TRUE(find("add-contact-sheet")) << "the sheet stays for another try";
            EXPECT_EQ(labelled(), chats.end());
            EXPECT_FALSE(state().hasContact(*row.account));
        } else {
            // For a handle, the sheet closing means the add went through; no connection is made
            // and the contact has no account id.
            VELKANI_WAIT_TRUE(!find("add-contact-sheet"));
            EXPECT_FALSE(state().connectedMode());
            EXPECT_EQ(noticeText(), tx(u":Handle added"_s));
            const auto chat = labelled();
            ASSERT_NE(chat, chats.end());
            EXPECT_EQ(chat->contact().accountId(), std::nullopt);
            EXPECT_EQ(chat->contact().handle(), row.typed);
        }
        // Drops the window with its sheet, so the next row cannot find controls left over from
        // this one.
        m_window.reset();
    }
}

TEST_F(AddContactTest, in_connected_mode_a_handle_gets_its_sentence_and_a_shown_id_its_check)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    state().update([](AppStateValues& v) {
        v.accountId = kMe;
        v.connected = true;
    });
    ASSERT_NO_FATAL_FAILURE(openSheet());
    // The sheet shows what the other person can type: this account's ID.
    ASSERT_TRUE(find("add-contact-account-id"));
    EXPECT_TRUE(find("add-contact-account-id")->isVisible());
    EXPECT_EQ(find<QObject>("add-contact-account-id")->property("accountId").toString(), kMe);

    struct Row {
        const char* name;
        QString typed;
        QString notice;
    } const rows[] {
        { "shown handle", u":night_owl"_s, AddContactForm::kHandleNotFindable },
        { "bare handle", u"night_owl"_s, AddContactForm::kHandleNotFindable },
        // The product prefix of a shown handle before an Account ID: read as the ID.
        { "prefixed id", u"Velkani:"_s + kMe,
            tx(u"That\u2019s your own Account ID \u2014 paste the other device\u2019s ID."_s) },
        { "neither", u"not a handle!"_s, AddContactForm::kNotAnInvite },
    };
    const qsizetype chats = state().conversations().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first two rows expect the same sentence. Taking down the earlier notice and waiting
        // for none shows that the second row brought up its own.
        if (QQuickItem* earlier = NoticeSlot::instance()->current())
            NoticeSlot::instance()->done(earlier);
        VELKANI_WAIT_EQ(noticeText(), QString());
        type("add-contact-handle", row.typed);
        click("add-contact-add");
        VELKANI_WAIT_EQ(noticeText(), row.notice);
        EXPECT_TRUE(find("add-contact-sheet"));
        EXPECT_EQ(state().conversations().size(), chats) << "no row";
    }
}

TEST_F(AddContactTest, a_refused_add_shows_the_state_sentence_and_keeps_the_fields)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    state().update([](AppStateValues& v) { v.accountId = kMe; });
    ASSERT_NO_FATAL_FAILURE(openSheet());
    type("add-contact-handle", kMe);
    click("add-contact-add");
    VELKANI_WAIT_TRUE(noticeText().contains(u"your own Account ID"_s));
    EXPECT_TRUE(find("add-contact-sheet"));
    EXPECT_EQ(find<QObject>("add-contact-handle")->property("text").toString(), kMe);
}

TEST_F(AddContactTest, the_share_panel_copies_the_text_and_picture_and_saves_the_file_where_asked)
{
    load(kWindow);
    const QString source = m_home.filePath(u"velkani_invite.png"_s);
    ASSERT_TRUE(InvitePicture::draw(kAppLink).save(source));
    // The real panel takes the recorder's place for this test; the destructor puts back the sheet
    // that was there before.
    ShareSheet::setCurrent(&SharePanelSheet::instance());
    // The share stays open until the panel is answered, so its task is kept and awaited at the
    // end.
    auto sharing = shareThroughSheet(
        find("anchor"), ShareRequest { u"the text"_s, u"subject"_s, { ShareFile { source, u"image/png"_s, true } } });
    VELKANI_WAIT_TRUE(find("share-copy") != nullptr);
    EXPECT_EQ(text("share-text"), u"the text"_s);
    ASSERT_TRUE(find("share-save")->isVisible());

    // "Save as…" copies the file over the one the dialog picked.
    auto* offer = KitScopes::routeOf(find("share-panel"))->property("offer").value<ShareOffer*>();
    ASSERT_TRUE(offer);
    const QString target = m_home.filePath(u"saved.png"_s);
    // A file already stands at the target, as when a person picks an existing one. QFile::copy
    // refuses an existing target, so saving has to replace it.
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    EXPECT_TRUE(offer->saveTo(QUrl::fromLocalFile(target)));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), original.readAll());
    // Saving works for local files; a web address is refused.
    EXPECT_FALSE(offer->saveTo(QUrl(u"https://example.org/x.png"_s)));

    settle();
    // Copying also ends the share and the source file is gone afterwards, so saving has to be
    // tested first.
    click("share-copy");
    VELKANI_WAIT_TRUE(!find("share-copy"));
    EXPECT_TRUE(await(std::move(sharing)));
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), u"the text"_s);
    EXPECT_TRUE(copied->hasImage());
    EXPECT_FALSE(QFile::exists(source));
}

} // namespace
} // namespace velkani::test
