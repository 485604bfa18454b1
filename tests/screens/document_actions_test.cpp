// A chat's document sheet and its operations over the real encrypted store
// and sealed files: the title of a nameless document, the rows a sender's
// refusal turns off, "Open" reaching the recording default program, "Open
// with…" falling back to the share panel when the host takes nothing, and
// an empty export that says nothing.

#include "app/screens/media/document_actions.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/media_actions_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Seals a document message into a stored chat, shows it on a small QML card, opens the card's
// sheet and taps or inspects its rows. Each test runs openFiles, showDocument and openSheet in
// that order, because the sheet is opened from the card that showDocument loaded. Results are read
// from what the inherited fixture records: the URLs that reached m_opener, the notices in
// m_notices and the files in the downloads folder. Two checks skip the rows and await the screen
// functions directly.
const QString kDocChat = u"c-ada"_s;

// The alias on the root window is how the C++ side reaches the card: showDocument and openSheet
// both read m_window's "card" property. The card starts with no ids; showDocument sets them after
// loading.
constexpr char kCard[] = R"(
    import QtQuick
    import Velkani.Theme
    import Velkani.Screens
    Window {
        width: 480; height: 640
        color: Theme.tokens.page
        property alias card: card
        BodyCard { id: card; objectName: "card"; x: 20; y: 20 }
    })";

class DocumentActionsTest : public MediaActionsTest {
protected:
    static void SetUpTestSuite()
    {
        // This static hides the base class's one, so the base setup runs only because it is called
        // here.
        MediaActionsTest::SetUpTestSuite();
        registerThemeQmlTypes();
    }
    // A received document sealed in the store and shown on the card.
    Message showDocument(const QString& id, std::optional<QString> name, const QByteArray& plain, qint64 perms = 0)
    {
        Message m(id, false, QString(), 1'000);
        m.setMediaKind(MediaKind::file);
        // Without a name setMediaName is not called at all, which is the case the "Document" title
        // test needs; an empty name would be a different input.
        if (name)
            m.setMediaName(*name);
        m.setPerms(perms);
        // The sealed message replaces the plain one, so the store and the caller hold the same
        // version. The chat is stored before the card gets its ids, so the message is there to be
        // looked up.
        m = sealed(m, plain);
        storeChat(Conversation(Contact(kDocChat, u"Ada"_s, u"ada"_s), { m }));
        load(kCard);
        QObject* card = m_window->property("card").value<QObject*>();
        card->setProperty("contactId", kDocChat);
        card->setProperty("messageId", id);
        return m;
    }
    void openSheet()
    {
        QObject* card = m_window->property("card").value<QObject*>();
        // The card's kind may settle only after its ids are set, so the sheet is not asked for
        // until the card reports a document.
        VELKANI_WAIT_TRUE(card->property("kind").toString() == u"document"_s);
        QMetaObject::invokeMethod(card, "openDocumentSheet");
        VELKANI_WAIT_TRUE(visibleNamed(u"document-actions"_s) != nullptr);
        settle();
    }
    QString sheetTitle() const
    {
        QQuickItem* sheet = visibleNamed(u"desktop-sheet"_s);
        // Takes the first descendant with a non-empty "english" property, so it relies on the
        // title coming before the other texts in the tree. With no sheet on show the list is empty
        // and the result is an empty string.
        for (QQuickItem* text : sheet ? sheet->findChildren<QQuickItem*>() : QList<QQuickItem*>())
            if (text->property("english").isValid() && !text->property("english").toString().isEmpty())
                return text->property("english").toString();
        return {};
    }
};

TEST_F(DocumentActionsTest, a_nameless_document_is_titled_document_and_its_pdf_opens_in_the_default_program)
{
    openFiles();
    showDocument(u"d1"_s, std::nullopt, "%PDF-1.4\n1 0 obj\n");
    openSheet();
    EXPECT_EQ(sheetTitle(), u"Document"_s);
    for (const char* key : { "doc-open-default", "doc-open", "doc-download" })
        EXPECT_TRUE(visibleNamed(QString::fromUtf8(key))->isEnabled()) << key;
    tapShown("doc-open-default");
    VELKANI_WAIT_EQ(m_opener.opened.size(), 1);
    // The opener receives a local file, and its bytes must equal the plain bytes given to
    // showDocument, not the sealed ones.
    EXPECT_EQ(contents(m_opener.opened.first().toLocalFile()), "%PDF-1.4\n1 0 obj\n");
}

TEST_F(DocumentActionsTest, an_unsavable_document_offers_three_disabled_rows_with_the_note_and_its_calls_say_why)
{
    openFiles();
    // The last argument, perms 1, is the only thing that turns the rows off here; the other tests
    // leave it at 0.
    const Message m = showDocument(u"d1"_s, u"Plan.pdf"_s, "%PDF-1.4 plan", 1);
    openSheet();
    saveScreenShots(m_window.get(), u"document-sheet-unsavable"_s);
    EXPECT_EQ(sheetTitle(), u"Plan.pdf"_s);
    for (const char* key : { "doc-open-default", "doc-open", "doc-download" })
        EXPECT_FALSE(visibleNamed(QString::fromUtf8(key))->isEnabled()) << key;
    QQuickItem* note = shownNamed(visibleNamed(u"doc-download"_s), u"panel-row-subtitle"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->property("english").toString(), u"The sender turned off saving for this"_s);

    const QString why = u"The sender turned off saving for this. You can still view it here."_s;
    // The disabled rows cannot be tapped, so the two operations are called directly. Each must
    // refuse by itself with the same info notice, hence two equal entries in m_notices, and leave
    // no download and no opened file.
    await(downloadDocumentToDevice(m_window->contentItem(), &state(), m));
    await(openDocumentWith(m_window->contentItem(), &state(), m));
    EXPECT_EQ(m_notices, (QList<ShownNotice> { { why, u"info"_s }, { why, u"info"_s } }));
    EXPECT_TRUE(downloaded().isEmpty());
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST_F(DocumentActionsTest, open_with_that_the_host_does_not_take_offers_the_file_on_the_share_panel)
{
    openFiles();
    showDocument(u"d1"_s, u"Plan.odt"_s, "PK plan");
    openSheet();
    // No desktop portal here: the host's chooser answers false.
    tapShown("doc-open");
    VELKANI_WAIT_TRUE(visibleNamed(u"share-panel"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"share-save"_s), nullptr) << "the panel holds the file";
    EXPECT_TRUE(m_opener.opened.isEmpty());
}

TEST_F(DocumentActionsTest, a_download_is_saved_with_its_notice_and_an_empty_export_says_nothing)
{
    openFiles();
    const Message m = showDocument(u"d1"_s, u"Plan.pdf"_s, "%PDF-1.4 plan");
    openSheet();
    tapShown("doc-download");
    VELKANI_WAIT_EQ(m_notices.size(), 1);
    EXPECT_EQ(m_notices.first(), (ShownNotice { u"Saved to Downloads"_s, u"success"_s }));
    EXPECT_EQ(contents(downloads() + u"/Plan.pdf"_s), "%PDF-1.4 plan");

    await(exportSealedMediaToDevice(m_window->contentItem(), &state(), {}));
    settle();
    // The count is still the 1 left by the download, so the export of an empty list added nothing,
    // even after settle().
    EXPECT_EQ(m_notices.size(), 1);
}

} // namespace
} // namespace velkani::test
