// The Data tab on screen over a headless state: a media index that cannot
// be read is reported while the loaded chats' media still show; a missing
// file is out of the list and the chip's count; a done Ping opened from its
// notification lists all Pings with it highlighted for 4 s; a Ping whose
// chat is gone says so.

#include "app/data/secure_store.h"
#include "app/screens/data/files_screen.h"
#include "app/state/app_scope.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani {
namespace {

constexpr char kTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: FilesScreen {} }
    })";

class DataTabTest : public test::ScreenTest {
protected:
    Message photo(const QString& id, qint64 t, bool onDisk = true)
    {
        Message m(id, false, QString(), t);
        m.setMediaKind(MediaKind::image);
        m.setMediaName(id + u".jpg"_s);
        const QString path = m_home.filePath(id);
        if (onDisk) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        m.setMediaPath(path);
        return m;
    }
    FilesScreenState* tab() const
    {
        QQuickItem* page = shownNamed(m_window->contentItem(), u"files-screen"_s);
        return page ? page->property("tabState").value<FilesScreenState*>() : nullptr;
    }
    Ping ping(const QString& id, const QString& chat, bool done)
    {
        Ping p;
        p.id = id;
        p.name = u"Call back"_s;
        p.at = Clock::instance().nowMs() - 60'000;
        p.created = p.at - 60'000;
        p.conversationId = chat;
        p.done = done;
        return p;
    }
    void storePings(const QList<Ping>& pings)
    {
        m_backend.entries()[SecureStore::_k(u"velkani.pings"_s)] = Ping::encodeAll(pings);
        test::await(state()._loadPings());
    }

    test::ManualClock m_clock;
};

TEST_F(DataTabTest, an_unreadable_media_index_is_reported_and_loaded_media_still_show)
{
    // The database read fails as a damaged file makes it fail.
    FilesScreenState::setMediaIndexReader([](AppState&) -> QCoro::Task<QList<std::pair<Message, Contact>>> {
        throw std::runtime_error("database disk image is malformed");
        co_return {};
    });
    const auto restore = qScopeGuard([] { FilesScreenState::setMediaIndexReader({}); });
    addChat(
        Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 2'000), photo(u"p2"_s, 1'000, false) }));
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    VELKANI_WAIT_EQ(noticeText(), u"Could not read all media stored on this device."_s);
    EXPECT_FALSE(tab()->mediaIndexLoaded());
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"data-tile-p2"_s), nullptr) << "a file missing on disk is not listed";
    EXPECT_EQ(tab()->chips().first().toMap().value(u"count"_s).toInt(), 1) << "nor counted";
}

TEST_F(DataTabTest, a_tab_shown_before_the_store_loaded_the_chats_fills_once_it_has)
{
    // As at a start that opens the home at once: the chats come later.
    AppState early(StateRole::headless);
    AppScope::instance().setState(&early);
    const auto restore = qScopeGuard([&] {
        m_window.reset();
        AppScope::instance().release(&early);
        AppScope::instance().setState(&state());
    });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    early.setConversations({ Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), { photo(u"p1"_s, 2'000) }) });
    early.update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(visibleNamed(u"data-tile-p1"_s) != nullptr);
}

TEST_F(DataTabTest, a_done_ping_opened_from_its_notification_lists_all_pings_highlighted_for_four_seconds)
{
    addChat(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s), {}));
    storePings({ ping(u"p-done"_s, u"c-ada"_s, true), ping(u"p-open"_s, u"c-ada"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    EXPECT_EQ(tab()->pingFilterText(), u"upcoming"_s);

    state().openPing(u"p-done"_s);
    VELKANI_WAIT_EQ(tab()->section(), int(FilesScreenState::pings));
    EXPECT_EQ(tab()->pingFilterText(), u"all"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-highlight"_s) != nullptr);
    EXPECT_NE(visibleNamed(u"ping-card-p-open"_s), nullptr);

    m_clock.advance(3'900ms);
    settle();
    EXPECT_EQ(tab()->highlightedPing(), u"p-done"_s);
    m_clock.advance(100ms);
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-card-p-done"_s) != nullptr);
    EXPECT_EQ(tab()->highlightedPing(), QString());
}

TEST_F(DataTabTest, an_upcoming_ping_keeps_the_filter_and_a_gone_chat_says_so)
{
    storePings({ ping(u"p-lost"_s, u"c-gone"_s, false) });
    load(kTab);
    ASSERT_NE(tab(), nullptr);
    state().openPing(u"p-lost"_s);
    VELKANI_WAIT_EQ(tab()->section(), int(FilesScreenState::pings));
    EXPECT_EQ(tab()->pingFilterText(), u"upcoming"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"ping-highlight"_s) != nullptr);
    tapShown("ping-highlight");
    VELKANI_WAIT_EQ(noticeText(), u"That chat is no longer on this device."_s);
}

} // namespace
} // namespace velkani
