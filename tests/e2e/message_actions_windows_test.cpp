// Two installations in real windows, each showing its chat with the other
// (as in conversation_windows_test.cpp): A acts on messages through its
// window as a user does and B's window shows the outcome. A opens the menu
// of B's text with a secondary click on its bubble and replies (B shows the
// reply's bubble quoting the text) and reacts 👍 (B shows the chip on its
// text); A edits its reply through the menu's edit dialog (B shows the new
// text, marked edited, and no longer the old one) and deletes it to both
// (B's window drops its row). A pastes a copied picture into its composer
// with Ctrl+V and sends it from the caption sheet; B shows the photo's
// bubble and a click on it opens the photo viewer. Pictures of both windows at every
// stage go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

constexpr int kMessageActionsWindowWidth = 720;

constexpr char kMessageMenu[] = "message-menu";

class MessageActionsWindowsTest : public WindowsTest {
protected:
    void SetUp() override
    {
        startWindows(2, kMessageActionsWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        openWindow(1, chatWith(account(0)));
        openWindow(0, chatWith(account(1)));
    }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }
    Json chatOf(int index) const { return chatWith(account(1 - index)); }

    // Types `text` into the composer of the peer's window and sends it with Enter.
    testing::AssertionResult sendFrom(PeerProcess& program, const QString& text)
    {
        if (!activated(program))
            return testing::AssertionFailure() << "the window did not become active";
        for (const Json& done : { click(program, kComposerField), typeText(program, text), press(program, "Return") })
            if (done != ok())
                return testing::AssertionFailure() << done.dump();
        return testing::AssertionSuccess();
    }

    // The local id of installation `index`'s stored copy of `text`, once there is one.
    QString idAt(int index, const QString& text)
    {
        QString id;
        eventually([&] { return !(id = storedId(peer(index), chatOf(index), text)).isEmpty(); }, kStageWait);
        return id;
    }

    // Opens the menu of the bubble of `id` in A's window with a secondary
    // click, as a desktop user does, and picks the menu's item `item`.
    testing::AssertionResult pickFromMenuAtA(const QString& id, const std::string& item)
    {
        const Json opened = a().ask(Json { { "op", "rightClick" }, { "name", "bubble-frame-" + id.toStdString() } });
        if (opened != ok())
            return testing::AssertionFailure() << opened.dump();
        if (!eventually([&] { return shows(a(), QString::fromLatin1(kMessageMenu)); }, kStageWait))
            return testing::AssertionFailure() << "no menu opened on " << id.toStdString();
        const Json inView = a().ask(Json { { "op", "scrollTo" }, { "name", item } });
        if (inView != ok())
            return testing::AssertionFailure() << inView.dump();
        shoot("menu-" + item);
        const Json picked = click(a(), item);
        if (picked != ok())
            return testing::AssertionFailure() << picked.dump();
        if (!eventually([&] { return !shows(a(), QString::fromLatin1(kMessageMenu)); }, kStageWait))
            return testing::AssertionFailure() << "the menu stayed open after " << item;
        return testing::AssertionSuccess();
    }

    static Json shortcut(PeerProcess& program, const char* keys)
    {
        return program.ask(Json { { "op", "shortcut" }, { "keys", keys } });
    }

    static QString row(const QString& id) { return u"row-"_s + id; }
};

TEST_F(MessageActionsWindowsTest, a_replies_reacts_edits_and_deletes_through_its_menu_and_b_s_window_shows_each)
{
    const QString text = uniqueText();
    ASSERT_TRUE(sendFrom(b(), text));
    ASSERT_TRUE(eventually([&] { return textShown(a(), text); }, kStageWait)) << "A never showed B's text";
    const QString textAtA = idAt(0, text);
    const QString textAtB = idAt(1, text);
    ASSERT_FALSE(textAtA.isEmpty());
    ASSERT_FALSE(textAtB.isEmpty());
    ASSERT_TRUE(activated(a()));
    shoot("text");

    // Reply: the menu arms it, the composer sends it.
    ASSERT_TRUE(pickFromMenuAtA(textAtA, "menu-reply"));
    ASSERT_TRUE(eventually([&] { return shows(a(), u"reply-preview"_s); }, kStageWait)) << "A armed no reply";
    const QString reply = uniqueText();
    ASSERT_TRUE(sendFrom(a(), reply));
    ASSERT_TRUE(eventually([&] { return textShown(b(), reply); }, kStageWait)) << "B never showed the reply";
    const QString replyAtA = idAt(0, reply);
    const QString replyAtB = idAt(1, reply);
    ASSERT_FALSE(replyAtA.isEmpty());
    ASSERT_FALSE(replyAtB.isEmpty());
    EXPECT_TRUE(eventually([&] { return shows(b(), u"body-reply-quote"_s, row(replyAtB)); }, kStageWait))
        << "B's reply bubble draws no quote";
    EXPECT_TRUE(textShown(b(), text, row(replyAtB))) << "B's reply bubble does not quote the text";
    EXPECT_FALSE(shows(a(), u"reply-preview"_s)) << "the send kept the reply armed";
    shoot("reply");

    // Reaction: the menu's first quick reaction.
    ASSERT_TRUE(pickFromMenuAtA(textAtA, "menu-react-0"));
    const QString chip = u"reaction-chip-"_s + textAtB;
    EXPECT_TRUE(eventually([&] { return textShown(b(), u"👍"_s, chip); }, kStageWait))
        << "B shows no 👍 chip on its text";
    shoot("reaction");

    // Edit: the dialog holds the old text; select all and type over it.
    ASSERT_TRUE(pickFromMenuAtA(replyAtA, "menu-edit"));
    ASSERT_TRUE(eventually([&] { return shows(a(), u"prompt-field-lines"_s); }, kStageWait)) << "no edit dialog";
    ASSERT_EQ(click(a(), "prompt-field-lines"), ok());
    ASSERT_EQ(shortcut(a(), "Ctrl+A"), ok());
    const QString edited = uniqueText();
    ASSERT_EQ(typeText(a(), edited), ok());
    shoot("edit-dialog");
    ASSERT_EQ(click(a(), "form-confirm"), ok());
    EXPECT_TRUE(eventually([&] { return textShown(b(), edited, row(replyAtB)); }, kStageWait))
        << "B never showed the edited text";
    EXPECT_FALSE(textShown(b(), reply)) << "B still shows the text before the edit";
    EXPECT_TRUE(textShown(b(), u"edited"_s, row(replyAtB))) << "B's bubble is not marked edited";
    shoot("edited");

    // Delete to both, confirmed in the question that follows.
    ASSERT_TRUE(pickFromMenuAtA(replyAtA, "menu-delete_both"));
    ASSERT_TRUE(eventually([&] { return textShown(a(), u"Delete to Both?"_s, u"velkani-dialog"_s); }, kStageWait))
        << "no delete question";
    shoot("delete-question");
    ASSERT_EQ(click(a(), "dialog-confirm"), ok());
    EXPECT_TRUE(eventually([&] { return !shows(b(), row(replyAtB)); }, kStageWait))
        << "B still shows the deleted reply";
    EXPECT_FALSE(textShown(b(), edited)) << "B still draws the deleted text";
    EXPECT_TRUE(textShown(b(), text)) << "B lost the text the deleted reply quoted";
    shoot("deleted");
}

TEST_F(MessageActionsWindowsTest, a_pastes_a_photo_into_its_composer_and_b_s_window_shows_it_and_opens_it)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(u"#2e7d32"_s));
    const QString file = folder.filePath(u"meadow.png"_s);
    ASSERT_TRUE(picture.save(file, "PNG"));

    ASSERT_TRUE(activated(a()));
    ASSERT_EQ(a().ask(Json { { "op", "setClipboard" }, { "path", file.toStdString() } }), ok());
    ASSERT_EQ(click(a(), kComposerField), ok());
    ASSERT_EQ(shortcut(a(), "Ctrl+V"), ok());
    ASSERT_TRUE(eventually([&] { return shows(a(), u"caption-sheet"_s); }, kStageWait)) << "no caption sheet";
    EXPECT_TRUE(shows(a(), u"caption-preview"_s)) << "the caption sheet shows no preview of the photo";
    shoot("caption");
    ASSERT_EQ(click(a(), "caption-send"), ok());

    // B's copy, once its file is on B's disk.
    QString photo;
    ASSERT_TRUE(eventually(
        [&] {
            const Json media = ask(b(), "media", chatOf(1)).value("media", Json::array());
            if (media.size() != 1 || !media.front()["path"].is_string())
                return false;
            photo = qstr(media.front().value("id", ""));
            return true;
        },
        kStageWait))
        << "B never stored the photo";
    const QString thumb = u"media-thumb-"_s + photo;
    ASSERT_TRUE(eventually([&] { return shows(b(), thumb) && !shows(b(), u"pending-media-"_s + photo); }, kStageWait))
        << "B's window shows no photo bubble";
    shoot("photo");

    ASSERT_TRUE(activated(b()));
    ASSERT_EQ(click(b(), thumb.toStdString()), ok());
    // Opened once its page slid in over the conversation, which it then hides.
    EXPECT_TRUE(
        eventually([&] { return shows(b(), u"pager-"_s + photo, u"media-pager"_s) && !shows(b(), u"message-area"_s); },
            kStageWait))
        << "no photo viewer opened";
    shoot("viewer");
}

} // namespace

} // namespace velkani::test
