// The sealed audio row's two layouts in a real window: a voice note's
// actions and footnote under the player, a call recording's title line with
// its meta, mark and menu and its actions centred above the player, and a
// footnote that needs actions beside it in that layout.
#include "app/media/view/sealed_audio_row.h"
#include "tests/media/media_view_fixture.h"
#include "tests/screens/screen_shots.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class SealedAudioRowViewTest : public MediaViewTest {
protected:
    QQuickItem* in(const char* view, const char* name) const
    {
        QQuickItem* root = m_window ? find(view) : nullptr;
        return root ? root->findChild<QQuickItem*>(QString::fromUtf8(name)) : nullptr;
    }
    QRectF placed(const char* view, const char* name) const
    {
        QQuickItem* item = in(view, name);
        EXPECT_NE(item, nullptr) << view << " " << name;
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }
    bool shown(const char* view, const char* name) const
    {
        QQuickItem* item = in(view, name);
        return item && item->isVisible();
    }
};

TEST_F(SealedAudioRowViewTest, each_layout_puts_its_lines_in_order_with_the_footnote_at_the_far_end)
{
    load("import QtQuick\nimport Velkani.Media\n"
         "Window { width: 360; height: 420\n"
         "  Column { width: parent.width; spacing: 20\n"
         "    SealedAudioRowView { objectName: 'voice'; width: parent.width; footnote: '12 KB'\n"
         "      row: SealedAudioRow { objectName: 'voice-row'; title: 'Voice note' }\n"
         "      actions: Rectangle { objectName: 'voice-action'; width: 40; height: 40 } }\n"
         "    SealedAudioRowView { objectName: 'call'; width: parent.width; actionsBelow: false\n"
         "      meta: 'Today'; footnote: '3 MB'\n"
         "      row: SealedAudioRow { objectName: 'call-row'; title: 'Call with Ada' }\n"
         "      mark: Rectangle { objectName: 'call-mark'; width: 8; height: 8 }\n"
         "      menu: Rectangle { objectName: 'call-menu'; width: 24; height: 24 }\n"
         "      actions: Rectangle { objectName: 'call-action'; width: 40; height: 40 } }\n"
         "    SealedAudioRowView { objectName: 'bare'; width: parent.width; actionsBelow: false\n"
         "      footnote: '1 KB'; row: SealedAudioRow { title: 'Bare' } } } }");
    m_window->findChild<SealedAudioRow*>(u"voice-row"_s)->setKnownDurationMs(65'000);
    m_window->findChild<SealedAudioRow*>(u"call-row"_s)->setKnownDurationMs(4'503'000);
    settle();

    // Below: title, player, then the actions from the start and the footnote at the end.
    EXPECT_LT(placed("voice", "audio-title-line").bottom(), placed("voice", "audio-player-line").top() + 1);
    EXPECT_LT(placed("voice", "audio-player-line").bottom(), placed("voice", "audio-actions-line").top() + 1);
    EXPECT_EQ(placed("voice", "voice-action").left(), 0);
    EXPECT_NEAR(placed("voice", "audio-footnote").right(), 360, 1);
    EXPECT_FALSE(shown("voice", "audio-meta"));
    EXPECT_EQ(in("voice", "audio-length")->property("text").toString(), u"1:05");

    // Above: title, the centred actions with the footnote at the end, then the player.
    EXPECT_LT(placed("call", "audio-title-line").bottom(), placed("call", "audio-actions-line").top() + 1);
    EXPECT_LT(placed("call", "audio-actions-line").bottom(), placed("call", "audio-player-line").top() + 1);
    EXPECT_NEAR(placed("call", "call-action").center().x(), 180, 1);
    EXPECT_NEAR(placed("call", "audio-footnote").right(), 360, 1);
    // The title takes the free width; meta, mark and menu follow it, the menu last.
    EXPECT_LT(placed("call", "audio-title").right(), placed("call", "audio-meta").left() + 1);
    EXPECT_LT(placed("call", "audio-meta").right(), placed("call", "call-mark").left() + 1);
    EXPECT_LT(placed("call", "call-mark").right(), placed("call", "call-menu").left() + 1);
    EXPECT_NEAR(placed("call", "call-menu").right(), 360, 1);
    EXPECT_EQ(in("call", "audio-length")->property("text").toString(), u"75:03");

    // Without actions that layout shows no footnote and no actions line.
    EXPECT_FALSE(shown("bare", "audio-actions-line"));
    EXPECT_FALSE(shown("bare", "audio-footnote"));
    EXPECT_EQ(in("bare", "audio-length")->property("text").toString(), u"—:—");
    EXPECT_FALSE(shown("bare", "audio-mark"));
    EXPECT_FALSE(shown("bare", "audio-menu"));
    saveScreenShots(m_window.get(), u"audio-row-layouts"_s);
}

} // namespace
} // namespace velkani::test
