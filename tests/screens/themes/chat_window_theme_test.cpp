// The chat window editor and its bubble editors over the state's chat skin:
// the reset that follows whether any choice is left, the stored keys, the
// contrast warnings of a bubble's parts against an independent Python
// computation of the WCAG 2 ratio, the automatic colours, the shadow
// switch, the border row, and the preview of a picture whose file is gone;
// pictures of the editor and both bubble sheets in the light and dark look.

#include "app/screens/themes/bubble_editor.h"
#include "app/screens/themes/theme_contrast.h"
#include "app/state/appearance/appearance_family.h"
#include "app/theme/bubble_colors.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/themes/chat_window_fixture.h"
#include "tests/support/python_oracle.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Turns a plain RGB value into a colour code, so the cases below can mix own colours with palette
// numbers. The value carries no alpha; the pairs expected from it are opaque, with 0xFF in front.
ColourCode own(Argb rgb)
{
    return ChatSkin::custom(rgb);
}

// Each test starts with the editor open on the default skin. Choices are made by tapping rows or
// put straight into the state with store(); results are read back from the stored skin and from
// the row subtitles.
class ChatWindowThemeTest : public ChatWindowTest {
protected:
    void SetUp() override { openEditor(); }
    void store(const ChatSkin& skin) { state().appearance().setChatSkin(skin); }
    void openSide(bool mine)
    {
        const QString side = mine ? u"sent"_s : u"received"_s;
        tapShown((u"bubble-row-"_s + side).toUtf8().constData());
        VELKANI_WAIT_TRUE(visibleNamed(u"bubble-editor-"_s + side) != nullptr);
        settle();
    }
    void closeSheet()
    {
        tapSeen(u"bubble-editor-done"_s);
        VELKANI_WAIT_TRUE(visibleNamed(u"bubble-editor-done"_s) == nullptr);
        settle();
    }
    // The stored skin's top-level keys.
    QStringList storedKeys() const
    {
        QStringList keys;
        // A named copy, because items() only refers to the object it walks and a temporary would
        // be gone during the loop.
        const Json stored = chatSkin().toJson();
        for (const auto& [key, value] : stored.items())
            keys.append(QString::fromStdString(key));
        return keys;
    }
};

// The button follows whether the skin still differs from the default, not the preset name: picking
// 3 and then "theme" leaves the preset at "custom" with nothing left to reset.
TEST_F(ChatWindowThemeTest, the_reset_is_enabled_only_while_a_choice_is_left)
{
    EXPECT_FALSE(resetEnabled()) << "the default skin";
    pickIn(u"Chat background"_s, u"3"_s);
    EXPECT_EQ(chatSkin().background, 3);
    EXPECT_EQ(chatSkin().preset, u"custom"_s);
    EXPECT_EQ(subtitleOf(u"Chat background"_s), u"Your choice"_s);
    EXPECT_TRUE(resetEnabled());

    // Taken back by hand: default again, though the preset stays "custom".
    pickIn(u"Chat background"_s, u"theme"_s);
    EXPECT_TRUE(chatSkin().isDefault());
    EXPECT_EQ(chatSkin().preset, u"custom"_s);
    EXPECT_FALSE(resetEnabled());

    pickIn(u"Buttons"_s, u"7"_s);
    ASSERT_TRUE(resetEnabled());
    tapSeen(u"chat-skin-reset"_s);
    VELKANI_WAIT_TRUE(!resetEnabled());
    EXPECT_EQ(chatSkin(), ChatSkin {});
}

TEST_F(ChatWindowThemeTest, the_stored_skin_writes_part_and_shadow_keys_only_once_set)
{
    pickIn(u"Chat background"_s, u"5"_s);
    pickIn(u"Buttons"_s, u"7"_s);
    openSide(true);
    pickOn(u"Bubble"_s, u"2"_s);
    closeSheet();
    openSide(false);
    pickOn(u"Bubble"_s, u"8"_s);
    // The preset and four picks make five keys, in the order the skin writes them. "rp" and "rs"
    // are added at the end once the received side has a part and a shadow; the sent side, still
    // without either, adds nothing.
    EXPECT_EQ(storedKeys(), (QStringList { u"p"_s, u"s"_s, u"r"_s, u"b"_s, u"k"_s }));

    pickOn(u"Message text"_s, u"19"_s);
    tapSeen(u"bubble-shadow-received"_s);
    VELKANI_WAIT_TRUE(chatSkin().receivedShadow.has_value());
    EXPECT_EQ(storedKeys(), (QStringList { u"p"_s, u"s"_s, u"r"_s, u"b"_s, u"k"_s, u"rp"_s, u"rs"_s }));
    EXPECT_EQ(chatSkin().receivedParts.get(BubblePart::text), 19);
    EXPECT_TRUE(chatSkin().sentParts.empty());
    EXPECT_FALSE(chatSkin().sentShadow);

    store(chatSkin().copyWith({ .wallpaper = Wallpaper::dots, .image = u"/nowhere/wallpaper-1.jpg"_s }));
    const Json stored = chatSkin().toJson();
    EXPECT_EQ(stored["w"], "dots");
    EXPECT_EQ(stored["i"], "/nowhere/wallpaper-1.jpg");
    EXPECT_EQ(stored["p"], "custom");
}

// Puts one part at a time on a white sent or black received bubble and compares the row's warning
// with the ratio from the Python script. Text needs 4.5, time and name need 3; the reply, card and
// border rows stay silent even when equal to the fill.
TEST_F(ChatWindowThemeTest, chosen_text_time_and_name_warn_on_the_fill_and_no_other_part_does)
{
    const Argb white = *ChatSkin::colour(23);
    const Argb black = *ChatSkin::colour(19);
    struct Case {
        const char* name;
        bool mine;
        BubblePart part;
        ColourCode code;
        // The pair measured, or none when the row must not warn.
        std::optional<std::pair<Argb, Argb>> measured;
        double minimum;
    };
    // The two greys lie on either side of the limit of 3: 0x959595 on white gives about 2.996 and
    // warns, 0x949494 about 3.03 and does not. 0x767676, at about 4.54, passes for the name.
    const Case cases[] = {
        { "text equal to the fill", true, BubblePart::text, 23, std::pair { white, white }, 4.5 },
        { "text at 2.26 on white", true, BubblePart::text, own(0x0FC80F), std::pair { 0xFF0FC80Fu, white }, 4.5 },
        { "time just below 3:1", true, BubblePart::time, own(0x959595), std::pair { 0xFF959595u, white }, 3 },
        { "time just above 3:1", true, BubblePart::time, own(0x949494), std::pair { 0xFF949494u, white }, 3 },
        { "name at 4.5:1 needs only 3", true, BubblePart::name, own(0x767676), std::pair { 0xFF767676u, white }, 3 },
        { "received text dark on black", false, BubblePart::text, own(0x333333), std::pair { 0xFF333333u, black },
            4.5 },
        { "received name equal to the fill", false, BubblePart::name, 19, std::pair { black, black }, 3 },
        { "reply background equal to the fill", true, BubblePart::quote, 23, std::nullopt, 0 },
        { "reply bar equal to the fill", true, BubblePart::quoteBar, 23, std::nullopt, 0 },
        { "card equal to the fill", true, BubblePart::card, 23, std::nullopt, 0 },
        { "border equal to the fill", false, BubblePart::border, 19, std::nullopt, 0 },
    };
    // Cases without a measured pair are left out, so the script's answers are fewer than the cases
    // and need an index of their own. One run covers all pairs.
    Json pairs = Json::array();
    for (const Case& c : cases)
        if (c.measured)
            pairs.push_back(Json::array({ ChatSkin::hex(c.measured->first).mid(1).toStdString(),
                ChatSkin::hex(c.measured->second).mid(1).toStdString() }));
    const OracleRun run = runPythonOracle(u"tests/screens/themes/wcag_oracle.py"_s, Json { { "pairs", pairs } });
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    BubbleEditorController editor;
    size_t measured = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sent bubbles white, received ones black.
        ChatSkin skin;
        skin.sent = 23;
        skin.received = 19;
        store(skin.withPart(c.mine, c.part, c.code));
        // Going to the other side first makes the second call a real change, even when the case
        // before had the same side.
        editor.setMine(!c.mine);
        editor.setMine(c.mine);
        // Stands for a row that was not found. It differs from an empty warning, so a missing row
        // fails the comparison and cannot pass as a silent one.
        QString warning = u"(no row)"_s;
        for (const QVariant& row : editor.rows())
            if (row.toMap()[u"part"_s] == bubblePartName(c.part))
                warning = row.toMap()[u"warning"_s].toString();
        if (!c.measured) {
            EXPECT_EQ(warning, QString());
            continue;
        }
        const double ratio = run.output["ratios"][measured].get<double>();
        const QString figure = QString::fromStdString(run.output["figures"][measured].get<std::string>());
        ++measured;
        EXPECT_NEAR(BubbleColors::contrast(c.measured->first, c.measured->second), ratio, 1e-9);
        // Strictly below the minimum warns. The figure in the text is also taken from the script,
        // so its rounding is compared as well.
        EXPECT_EQ(warning, ratio < c.minimum ? u"Hard to read on this bubble ("_s + figure + u":1)"_s : QString())
            << ratio;
    }
    // Equal colours give (L + 0.05) / (L + 0.05) = 1, the lowest ratio there is.
    EXPECT_EQ(hardToReadOnBubble(white, white, 4.5), u"Hard to read on this bubble (1.0:1)"_s);

    // What the sheet shows of it.
    store(ChatSkin {}.withPart(true, BubblePart::text, 23).copyWith({ .sent = 23 }));
    openSide(true);
    EXPECT_EQ(subtitleOf(u"Message text"_s), u"Hard to read on this bubble (1.0:1)"_s);
    EXPECT_EQ(subtitleOf(u"Time and ticks"_s), u"Automatic · always readable"_s);
}

// Both sides get parts and a shadow, with different codes, so a reset that reached too far would
// show. Only the parts and shadow of the open side go back; its bubble colour 2 stays.
TEST_F(ChatWindowThemeTest, automatic_colours_keep_the_bubble_colour_and_the_other_side)
{
    ChatSkin skin;
    skin.sent = 2;
    skin.received = 8;
    skin = skin.withPart(true, BubblePart::text, 19)
               .withPart(true, BubblePart::border, 13)
               .withShadow(true, true)
               .withPart(false, BubblePart::name, 4)
               .withShadow(false, false);
    store(skin);
    openSide(true);
    tapSeen(u"bubble-editor-auto"_s);
    VELKANI_WAIT_TRUE(chatSkin().sentParts.empty());
    const ChatSkin after = chatSkin();
    EXPECT_EQ(after.sent, 2);
    // Tests that no shadow choice is stored. The received side is compared with false instead,
    // which an empty optional would fail: an explicit "off" must outlive the reset of the other
    // side.
    EXPECT_FALSE(after.sentShadow);
    EXPECT_EQ(after.received, 8);
    EXPECT_EQ(after.receivedParts.get(BubblePart::name), 4);
    EXPECT_EQ(after.receivedShadow, false);
    EXPECT_EQ(after.preset, u"custom"_s);
    EXPECT_EQ(subtitleOf(u"Message text"_s), u"Automatic · always readable"_s);
    EXPECT_EQ(subtitleOf(u"Bubble"_s), u"Your choice"_s);
}

// With nothing stored, a tap turns over what the theme shows and stores that: received goes from
// on to a chosen false, sent from off to a chosen true.
TEST_F(ChatWindowThemeTest, the_shadow_flips_what_is_in_effect_and_becomes_a_choice)
{
    // In the light look received bubbles carry the theme's shadow, sent ones not.
    openSide(false);
    EXPECT_EQ(rowSubtitle(u"bubble-shadow-received"_s), u"The theme's own · on"_s);
    tapSeen(u"bubble-shadow-received"_s);
    VELKANI_WAIT_EQ(rowSubtitle(u"bubble-shadow-received"_s), u"Your choice · off"_s);
    EXPECT_EQ(chatSkin().receivedShadow, false);
    EXPECT_EQ(chatSkin().preset, u"custom"_s);
    closeSheet();

    openSide(true);
    EXPECT_EQ(rowSubtitle(u"bubble-shadow-sent"_s), u"The theme's own · off"_s);
    tapSeen(u"bubble-shadow-sent"_s);
    VELKANI_WAIT_EQ(rowSubtitle(u"bubble-shadow-sent"_s), u"Your choice · on"_s);
    EXPECT_TRUE(visibleNamed(u"bubble-preview-shadow"_s));
}

TEST_F(ChatWindowThemeTest, the_border_row_says_no_border_and_shows_the_fill_until_one_is_chosen)
{
    store(ChatSkin {}.copyWith({ .sent = 13 }));
    openSide(true);
    EXPECT_EQ(subtitleOf(u"Bubble border"_s), u"No border"_s);
    // Looked up inside the border row, so that the chip of another swatch cannot match. Without a
    // border of its own it shows the bubble's fill, colour 13.
    QQuickItem* chip = shownNamed(visibleNamed(u"swatch-Bubble border"_s), u"swatch-chip"_s);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->property("color").value<QColor>().rgba(), *ChatSkin::colour(13));
    pickOn(u"Bubble border"_s, u"19"_s);
    EXPECT_EQ(subtitleOf(u"Bubble border"_s), u"Your choice"_s);
    EXPECT_EQ(chatSkin().sentParts.get(BubblePart::border), 19);
    EXPECT_EQ(visibleNamed(u"bubble-preview-bubble"_s)->property("border").value<QObject*>()->property("color"),
        QColor::fromRgba(*ChatSkin::colour(19)));
}

TEST_F(ChatWindowThemeTest, a_picture_whose_file_is_gone_leaves_the_preview_on_the_plain_backdrop)
{
    // The test creates no file at this path. The backdrop falls to "none" and not to the dots
    // stored with it: a chosen picture takes the place of the pattern even when it cannot be
    // shown. The row still says a picture is chosen.
    store(ChatSkin {}.copyWith({ .wallpaper = Wallpaper::dots, .image = m_home.filePath(u"wallpaper-1.jpg"_s) }));
    settle();
    QQuickItem* backdrop = visibleNamed(u"skin-preview-backdrop"_s);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->property("wallpaper").toString(), u"none"_s);
    EXPECT_FALSE(backdrop->property("pictureShown").toBool());
    EXPECT_EQ(rowSubtitle(u"wallpaper-row"_s), u"Your picture"_s);
    // The row's swatch shows the pattern instead.
    QQuickItem* swatch = visibleNamed(u"wallpaper-swatch-backdrop"_s);
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->property("image").toString(), QString());
    EXPECT_EQ(swatch->property("wallpaper").toString(), u"dots"_s);
}

TEST_F(ChatWindowThemeTest, the_hubs_chat_door_opens_the_editor_on_its_navigator)
{
    // Drops the window SetUp() opened, so the names below are found in the hub page. A depth of 2
    // at the end means the editor was pushed over the hub and did not replace it.
    m_window.reset();
    loadPage(u"CustomThemesScreen {}"_s);
    tapSeen(u"theme-menu-chat"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"chat-window-theme"_s) != nullptr);
    EXPECT_EQ(m_window->findChild<QQuickItem*>(u"navigator"_s)->property("depth").toInt(), 2);
}

TEST_F(ChatWindowThemeTest, the_editor_and_both_bubble_sheets_are_pictured_light_and_dark)
{
    store(ChatSkin {}.copyWith({ .sent = 10, .background = 22 }).withPart(false, BubblePart::text, 22));
    settle();
    EXPECT_EQ(visibleNamed(u"settings-title"_s)->property("english").toString(), u"Chat window"_s);
    saveScreenShots(m_window.get(), u"chat-window-theme"_s);
    // Each sheet is closed before the next opens, as the row that opens it is tapped in the editor
    // underneath.
    for (const bool mine : { true, false }) {
        openSide(mine);
        saveScreenShots(m_window.get(), mine ? u"bubble-editor-sent"_s : u"bubble-editor-received"_s);
        closeSheet();
    }
}

} // namespace
} // namespace velkani::test
