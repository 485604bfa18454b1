// The home in a real window on a virtual X display, as the app shows it on
// a desktop: the chat list with the conversation pane beside it. Every kind
// of chat is opened from its row ten times in a row, each time shown in the
// pane and closed with Escape: the welcome chat, a contact just added (no
// message yet), a chat with a received photo once it was downloaded, one
// with a received sticker, and a group holding a voice note. The program
// is then restarted on its data and every chat opened again, ten times
// each. Between the two, the contact's page is pushed over the home from
// the photo chat's title and closed again, one Escape a layer. A crash
// anywhere ends the program, and with it the answers.
// Pictures of the window go to the folder the test prints.

#include "tests/e2e/windows_fixture.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Wide enough for the two-pane layout (880 px and more).
constexpr int kOpenChatsWindowWidth = 1100;
constexpr int kOpenings = 10;

class OpenChatsWindowsTest : public WindowsTest {
protected:
    // A with its window; B sends the photo, C is just added, D sends the sticker.
    void SetUp() override
    {
        startWindows(4, kOpenChatsWindowWidth);
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(m_files.isValid());
        const Json photo = peer(1).ask(Json { { "op", "sendPhoto" }, { "to", account(0).toStdString() },
            { "path", writePhoto().toStdString() }, { "contentType", "image/jpeg" }, { "name", "harbour.jpg" } });
        ASSERT_FALSE(photo.contains("error")) << photo.dump();
        const QString sticker
            = qEnvironmentVariable("VELKANI_SOURCE_DIR") + u"/app/kit/assets/stickers/velkani_v1/happy.webp"_s;
        const Json sent = peer(3).ask(Json { { "op", "sendSticker" }, { "to", account(0).toStdString() },
            { "path", sticker.toStdString() }, { "name", "happy.webp" } });
        ASSERT_FALSE(sent.contains("error")) << sent.dump();

        const Json created = peer(0).ask(Json { { "op", "group" }, { "name", "Harbour crew" },
            { "members", Json::array({ account(1).toStdString(), account(3).toStdString() }) } });
        ASSERT_TRUE(created.contains("group")) << created.dump();
        m_group = groupChat(qstr(created["group"].get<std::string>()));
        ASSERT_TRUE(eventually([&] { return !ask(peer(1), "conversation", m_group).contains("error"); }))
            << "B never took up the group";
        const Json voice = ask(peer(1), "sendVoice", m_group, Json { { "path", writeRecording().toStdString() } });
        ASSERT_FALSE(voice.contains("error")) << voice.dump();

        ASSERT_TRUE(receivedByA(chatWith(account(1)), true)) << "A never downloaded the photo";
        ASSERT_TRUE(receivedByA(chatWith(account(3)), true)) << "A never downloaded the sticker";
        ASSERT_TRUE(receivedByA(m_group, false)) << "A never took in the voice note";
    }

    // A's chats by the contact ids their rows and panes are named by, the
    // welcome chat first.
    std::vector<std::pair<std::string, std::string>> chatsOfA()
    {
        const Json answer = peer(0).ask(Json { { "op", "chats" } });
        std::vector<std::pair<std::string, std::string>> named;
        for (const Json& chat : answer.value("chats", Json::array())) {
            const std::string id = chat.value("id", "");
            if (chat.value("official", false))
                named.insert(named.begin(), { "welcome", id });
            else if (chat.value("group", false))
                named.emplace_back("group with a voice note", id);
            else if (chat.value("account", "") == account(1).toStdString())
                named.emplace_back("received photo", id);
            else if (chat.value("account", "") == account(2).toStdString())
                named.emplace_back("contact just added", id);
            else if (chat.value("account", "") == account(3).toStdString())
                named.emplace_back("received sticker", id);
        }
        EXPECT_EQ(named.size(), 5u) << answer.dump();
        return named;
    }

    // Opens A's home window, then each chat `kOpenings` times from its row.
    void openEveryChat(const std::string& stage)
    {
        openWindow(0, Json { { "home", true } });
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(activated(peer(0)));
        for (const auto& [kind, id] : chatsOfA()) {
            SCOPED_TRACE(stage + ", " + kind);
            const QString row = u"chat-press-"_s + qstr(id);
            const QString pane = u"pane-"_s + qstr(id);
            ASSERT_TRUE(eventually([&] { return shows(peer(0), row); }, kStageWait)) << "no row to tap";
            for (int opening = 1; opening <= kOpenings; ++opening) {
                SCOPED_TRACE(opening);
                ASSERT_EQ(click(peer(0), row.toStdString()), ok());
                ASSERT_TRUE(eventually([&] { return shows(peer(0), pane); }, kStageWait))
                    << "the pane never showed the chat";
                ASSERT_TRUE(shows(peer(0), u"message-area"_s, pane));
                if (opening == 1)
                    shoot(stage + "-" + kind);
                ASSERT_EQ(press(peer(0), "Escape"), ok());
                ASSERT_TRUE(eventually([&] { return !shows(peer(0), pane); }, kStageWait))
                    << "Escape left the chat open";
            }
        }
    }

    // From the chat with the received photo, the contact's page pushed over
    // the home: it shows its back control, and one Escape closes that page
    // alone, the next the chat.
    void openContactPage()
    {
        std::string id;
        for (const auto& [kind, chatId] : chatsOfA()) {
            if (kind == "received photo")
                id = chatId;
        }
        ASSERT_FALSE(id.empty());
        const QString pane = u"pane-"_s + qstr(id);
        ASSERT_EQ(click(peer(0), "chat-press-" + id), ok());
        ASSERT_TRUE(eventually([&] { return shows(peer(0), pane); }, kStageWait));
        ASSERT_EQ(click(peer(0), "chat-header-title"), ok());
        ASSERT_TRUE(eventually([&] { return shows(peer(0), u"contact-detail"_s); }, kStageWait))
            << "the title opened no contact page";
        EXPECT_TRUE(eventually([&] { return shows(peer(0), u"contact-detail.back"_s); }, kStageWait))
            << "the pushed page shows no way back";
        // The push has ended once the home beneath is hidden.
        EXPECT_TRUE(eventually([&] { return !shows(peer(0), u"chat-header-title"_s); }, kStageWait));
        shoot("pushed page");
        ASSERT_EQ(press(peer(0), "Escape"), ok());
        ASSERT_TRUE(eventually([&] { return !shows(peer(0), u"contact-detail"_s); }, kStageWait));
        EXPECT_TRUE(shows(peer(0), pane)) << "one Escape closed the chat with the page";
        ASSERT_EQ(press(peer(0), "Escape"), ok());
        ASSERT_TRUE(eventually([&] { return !shows(peer(0), pane); }, kStageWait));
    }

    QString writePhoto()
    {
        QImage picture(640, 480, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 480);
        sky.setColorAt(0, QColor(0x1e, 0x6f, 0xa8));
        sky.setColorAt(1, QColor(0xf2, 0xc1, 0x7d));
        painter.fillRect(picture.rect(), sky);
        painter.end();
        const QString path = m_files.filePath(u"harbour.jpg"_s);
        EXPECT_TRUE(picture.save(path, "JPEG", 85));
        return path;
    }

    // What the recorder leaves: a file the send road takes and deletes.
    QString writeRecording()
    {
        QByteArray bytes(4000, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 31 % 251);
        const QString path = m_files.filePath(u"voice.m4a"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    // Whether A stored the one received media message in `chat`, with its
    // file when `downloaded` (a voice note waits for its play).
    bool receivedByA(const Json& chat, bool downloaded)
    {
        return eventually([&] {
            const Json rows = ask(peer(0), "media", chat).value("media", Json::array());
            return rows.size() == 1 && (!downloaded || rows[0]["path"].is_string());
        });
    }

    QTemporaryDir m_files;
    Json m_group;
};

TEST_F(OpenChatsWindowsTest, every_kind_of_chat_opens_in_the_pane_ten_times_and_again_after_a_restart)
{
    openEveryChat("first");
    if (HasFatalFailure())
        return;
    openContactPage();
    if (HasFatalFailure())
        return;
    peer(0).quit();
    ASSERT_EQ(peer(0).start(), ready());
    ASSERT_EQ(onboard(peer(0)).account, account(0));
    openEveryChat("restarted");
}

} // namespace

} // namespace velkani::test
