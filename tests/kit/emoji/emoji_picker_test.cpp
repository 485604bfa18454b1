/*
 * Checks the emoji data, its search and the picker sheet built on them. The parser is fed a small
 * text and the search runs over the shipped set. The sheet runs in a test window over a headless
 * AppState, where clicks and presses lead to an awaited answer and, for a pick, to the stored
 * recents. Backend, state, scope and window depend on each other, so SetUp builds them in that
 * order and TearDown starts with the window. The reaction circles at the end need only a window,
 * no state.
 */
#include "app/data/secure_backend.h"
#include "app/kit/emoji/emoji_data.h"
#include "app/kit/emoji/emoji_picker.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/await.h"
#include "tests/support/memory_secure_backend.h"
#include "tests/support/prerequisite.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFontDatabase>

using namespace velkani;

namespace {

// Code points above U+FFFF become surrogate pairs, so emoji({ 0x1F600 }) is a QString of size 2,
// not 1.
QString emoji(std::initializer_list<char32_t> points)
{
    return QString::fromUcs4(std::data(points), qsizetype(points.size()));
}

const QString kGrinning = emoji({ 0x1F600 });
const QString kGrinningCat = emoji({ 0x1F63A });
const QString kThumbsUp = emoji({ 0x1F44D });
// A toned emoji is its base followed by a modifier, here U+1F3FD, which makes four UTF-16 units in
// all.
const QString kThumbsUpMedium = emoji({ 0x1F44D, 0x1F3FD });

} // namespace

TEST(EmojiDataTest, groups_keep_the_data_order_without_components_and_tones_join_their_base)
{
    // The base of the pointing finger carries a presentation selector its
    // toned forms drop; unqualified lines and the component group stay out.
    const QByteArray data = "# group: Smileys & Emotion\n"
                            "1F600 ; fully-qualified # \xF0\x9F\x98\x80 E1.0 grinning face\n"
                            "263A FE0F ; fully-qualified # x E0.6 smiling face\n"
                            "263A ; unqualified # x E0.6 smiling face\n"
                            "# group: People & Body\n"
                            "261D FE0F ; fully-qualified # x E0.6 index pointing up\n"
                            "261D 1F3FB ; fully-qualified # x E1.0 index pointing up: light skin tone\n"
                            "261D 1F3FF ; fully-qualified # x E1.0 index pointing up: dark skin tone\n"
                            "# group: Component\n"
                            "1F3FB ; fully-qualified # x E1.0 light skin tone\n"
                            "# group: Flags\n"
                            "1F3C1 ; fully-qualified # x E0.6 chequered flag\n";
    const EmojiData set = EmojiData::parse(data);
    // The data has four group lines, but the component group leaves nothing behind, so Flags moves
    // up to index 2. The check is fatal because the lines below index into the list.
    ASSERT_EQ(set.groups().size(), 3U);
    EXPECT_EQ(set.groups()[1].name, QStringLiteral("People & Body"));
    EXPECT_EQ(set.groupTexts(0), QStringList({ kGrinning, emoji({ 0x263A, 0xFE0F }) }));
    EXPECT_EQ(set.groupTexts(2), QStringList({ emoji({ 0x1F3C1 }) }));
    // The version field in front of the name is cut off: "E1.0 grinning face" gives "grinning
    // face".
    EXPECT_EQ(set.entries()[0].name, QStringLiteral("grinning face"));
    // The base is asked for with its FE0F although the toned lines lack it, so the parser has to
    // match them without the selector. The tones come back in the order of their lines.
    EXPECT_EQ(set.tonesOf(emoji({ 0x261D, 0xFE0F })),
        QStringList({ emoji({ 0x261D, 0x1F3FB }), emoji({ 0x261D, 0x1F3FF }) }));
    EXPECT_TRUE(set.tonesOf(kGrinning).isEmpty());
}

TEST(EmojiDataTest, the_shipped_search_follows_the_word_prefix_rule)
{
    const EmojiData& set = EmojiData::shipped();
    ASSERT_GT(set.entries().size(), 1000U) << "the emoji data is not in the app's resources";
    ASSERT_FALSE(set.tonesOf(kThumbsUp).isEmpty());

    // A null everyNameBegins means more than "not checked": the whole result must then be empty.
    struct Case {
        const char* query;
        QStringList mustFind;
        QStringList mustNotFind;
        const char* everyNameBegins; // every result's name, or null
    };
    // Each query word is held against the beginning of the name. For "grinning sweat" the first
    // word fits "grinning face with sweat" but "sweat" does not begin it, so nothing is found. In
    // "GRINNING  grin grinning" case, the double space and the repeated word make no difference,
    // as all three words begin "grinning face".
    const Case cases[] = {
        { "   ", {}, {}, nullptr },
        { "grin", { kGrinning, kGrinningCat }, {}, "grin" },
        // A word alone finds only names that begin with it, not every face.
        { "face", { emoji({ 0x1F92D }) /* face with hand over mouth */ }, { kGrinning }, "face" },
        // Each further word must begin the name too.
        { "grinning sweat", {}, { emoji({ 0x1F605 }) /* grinning face with sweat */ }, nullptr },
        { "GRINNING  grin grinning", { kGrinning, kGrinningCat }, {}, "grinning" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QStringList found = set.search(QString::fromUtf8(c.query));
        for (const QString& e : c.mustFind)
            EXPECT_TRUE(found.contains(e)) << e.toStdString();
        for (const QString& e : c.mustNotFind)
            EXPECT_FALSE(found.contains(e)) << e.toStdString();
        if (!c.everyNameBegins) {
            EXPECT_TRUE(found.isEmpty()) << found.join(u' ').toStdString();
            continue;
        }
        for (const QString& e : found) {
            // Results are plain texts, so the entry is looked up again by its text to reach its
            // keyword.
            const auto entry = std::find_if(
                set.entries().begin(), set.entries().end(), [&](const EmojiEntry& x) { return x.text == e; });
            ASSERT_NE(entry, set.entries().end());
            // startsWith is case-sensitive here, which is why the table writes its prefixes in
            // lower case.
            EXPECT_TRUE(entry->keyword.startsWith(QLatin1StringView(c.everyNameBegins))) << entry->name.toStdString();
        }
    }
    // An emoji finds itself, a toned one too.
    EXPECT_EQ(set.search(u' ' + kGrinning + u' '), QStringList({ kGrinning }));
    // The whole list is compared: neither the base nor the other tones may come along.
    EXPECT_EQ(set.search(kThumbsUpMedium), QStringList({ kThumbsUpMedium }));
}

namespace {

// The emoji sheet over a real application state whose secure store is the
// in-memory backend, opened through showFullEmojiPicker.
class EmojiSheetTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        // The backend is in place before the state is built, and the state is in scope before the
        // window loads, so neither is created without what it relies on.
        SecureBackend::setInstance(&m_backend);
        m_state = std::make_unique<AppState>(StateRole::headless);
        AppScope::instance().setState(m_state.get());
        // "home" is the item the sheet is opened from. The Binding lets a test switch the palette
        // by setting the window's own dark property.
        load(R"(
            import QtQuick
            import Velkani.Kit
            import Velkani.Theme
            Window {
                id: window
                width: 900; height: 700
                property bool dark: false
                color: KitTokens.tokens.page
                Binding { target: Theme; property: "dark"; value: window.dark }
                Item { objectName: "home"; anchors.fill: parent }
            })");
    }

    void TearDown() override
    {
        // The window goes first, while the state its items work with is still alive. The scope
        // then lets go of its raw pointer before the state is destroyed, and the backend is unset
        // before the member it points to ends.
        m_window.reset();
        AppScope::instance().release(m_state.get());
        m_state.reset();
        SecureBackend::setInstance(nullptr);
    }

    // Returns the task while it is still pending: the caller acts on the sheet first and awaits
    // the answer afterwards.
    QCoro::Task<std::optional<QString>> open()
    {
        // A closed sheet goes at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto answer = showFullEmojiPicker(find("home"));
        // The lambda returns void, so a wait that leaves by a plain return compiles inside a
        // function returning a task. Such a return would leave only the lambda, and open() would
        // go on.
        [&] { VELKANI_WAIT_TRUE(shown("emoji-sheet")); }();
        settle();
        return answer;
    }

    // An item can exist while it is hidden, and several can share a name, so this looks for the
    // first visible one. Null means none is visible, which lets tests use the result as a
    // condition.
    QQuickItem* shown(const char* name) const
    {
        for (QQuickItem* item : all(name))
            if (item->isVisible())
                return item;
        return nullptr;
    }

    void type(const QString& text)
    {
        QObject* field = find<QObject>("search-input");
        ASSERT_NE(field, nullptr);
        field->setProperty("text", text);
        // The text is set from code and not by key presses, so the field's edited is invoked by
        // hand with the same text.
        QMetaObject::invokeMethod(find("emoji-search-field"), "edited", Q_ARG(QString, text));
        settle();
    }

    // A click on the barrier beside the centred panel.
    void dismiss() { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(10, 10)); }

    QStringList recentsInStore() { return test::await(m_state->prefs().emojiRecents()); }

    // Declared before m_state and so destroyed after it. It also stays when a test replaces the
    // state, which is how stored recents reach the next one.
    test::MemorySecureBackend m_backend;
    std::unique_ptr<AppState> m_state;
};

} // namespace

TEST_F(EmojiSheetTest, the_search_view_starts_blank_and_a_found_emoji_closes_the_sheet_into_recents)
{
    auto answer = open();
    ASSERT_TRUE(shown("emoji-no-recents")) << "the sheet opens on an empty Recents tab";
    click("emoji-search-open");
    VELKANI_WAIT_TRUE(shown("emoji-search-field"));
    EXPECT_EQ(text("emoji-search-empty"), QStringLiteral("Type to search every emoji"));
    // Blanks alone count as no query, so the hint stays and "No matches" does not appear.
    type(QStringLiteral("   "));
    EXPECT_EQ(text("emoji-search-empty"), QStringLiteral("Type to search every emoji"));
    type(QStringLiteral("qqqzz"));
    EXPECT_EQ(text("emoji-search-empty"), QStringLiteral("No matches"));
    type(QStringLiteral("grinning"));
    VELKANI_WAIT_TRUE(shown("emoji-result-0"));
    EXPECT_FALSE(shown("emoji-search-empty"));
    click("emoji-result-0");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(kGrinning));
    // Waited for instead of compared once, since the answer can be ready before the pick is in the
    // store.
    VELKANI_WAIT_EQ(recentsInStore(), QStringList({ kGrinning }));
}

TEST_F(EmojiSheetTest, a_long_press_offers_the_skin_tones_and_a_tone_is_the_answer)
{
    auto answer = open();
    auto* picker = find<EmojiPickerController>("emoji-picker");
    ASSERT_NE(picker, nullptr);
    const QStringList tabs = picker->tabs();
    const int tab = int(tabs.indexOf(QStringLiteral("People & Body")));
    // Refuses -1, for a name that is not found, and also the first tab.
    ASSERT_GT(tab, 0);
    click(("emoji-tab-" + std::to_string(tab)).c_str());
    VELKANI_WAIT_EQ(picker->tab(), tab);
    // The waving hand comes in five skin tones.
    const int index = int(picker->emoji().indexOf(emoji({ 0x1F44B })));
    ASSERT_GE(index, 0);
    settle();
    QQuickItem* cell = find(("emoji-cell-" + std::to_string(index)).c_str());
    ASSERT_NE(cell, nullptr);
    // The cell's centre in window coordinates. Press and release use the same point, so no
    // movement turns the press into a drag.
    const QPoint at = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2)).toPoint();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
    // The button stays down during this wait; that is what makes the press a long one.
    VELKANI_WAIT_TRUE(shown("emoji-tones"));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(answer.isReady()) << "a long press picks nothing by itself";
    // The expected modifier U+1F3FD is the third of the five from U+1F3FB to U+1F3FF, so the index
    // 3 counts the tones from 1.
    click("emoji-tone-3");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(emoji({ 0x1F44B, 0x1F3FD })));
}

TEST_F(EmojiSheetTest, dismissing_the_sheet_answers_nothing_and_records_nothing)
{
    auto answer = open();
    dismiss();
    VELKANI_WAIT_TRUE(answer.isReady());
    // A dismissed sheet gives nullopt, which is not the same as an empty string.
    EXPECT_EQ(test::await(std::move(answer)), std::nullopt);
    EXPECT_TRUE(recentsInStore().isEmpty());
}

TEST_F(EmojiSheetTest, recents_keep_the_newest_28_a_repeat_moves_to_the_front_and_they_outlive_the_state)
{
    const std::vector<EmojiEntry>& set = EmojiData::shipped().entries();
    ASSERT_GT(set.size(), 40U);
    QStringList list;
    // One pick more than the limit: i runs from 0 to 28, so set[28] ends up first, set[0] falls
    // out and set[1] is the last one kept.
    for (int i = 0; i < 29; ++i)
        list = test::await(m_state->prefs().recordEmojiRecent(set[size_t(i)].text));
    ASSERT_EQ(list.size(), 28);
    EXPECT_EQ(list.first(), set[28].text);
    EXPECT_FALSE(list.contains(set[0].text)) << "the 29th pick drops the oldest";
    EXPECT_EQ(list.last(), set[1].text);

    // set[5] is already in the list, so it moves and nothing is dropped: the size stays 28.
    list = test::await(m_state->prefs().recordEmojiRecent(set[5].text));
    EXPECT_EQ(list.size(), 28);
    EXPECT_EQ(list.first(), set[5].text);
    EXPECT_EQ(list.count(set[5].text), 1);

    // A new state over the same secure store, and the sheet it opens.
    AppScope::instance().release(m_state.get());
    // The new state is built before the assignment destroys the old one, so both exist for a
    // moment. The scope has to release the old pointer beforehand.
    m_state = std::make_unique<AppState>(StateRole::headless);
    AppScope::instance().setState(m_state.get());
    EXPECT_EQ(recentsInStore(), list);
    auto answer = open();
    // The last of 28 cells, so the whole stored list has been drawn.
    VELKANI_WAIT_TRUE(shown("emoji-cell-27"));
    EXPECT_FALSE(shown("emoji-no-recents"));
    click("emoji-cell-0");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(set[5].text));
}

// Renders the sheet in both palettes; saves emoji-sheet-light.png and
// emoji-sheet-dark.png into VELKANI_SHOT_DIR when it is set.
TEST_F(EmojiSheetTest, the_sheet_draws_the_colour_font_grid_in_both_palettes)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        VELKANI_SKIP_OR_FAIL("the Noto Color Emoji font is not installed");
    const QString shots = qEnvironmentVariable("VELKANI_SHOT_DIR");
    // Three known recents make the size awaited below exact and leave no empty tab.
    for (const QString& e : { kGrinning, kThumbsUp, emoji({ 0x1F525 }) })
        test::await(m_state->prefs().recordEmojiRecent(e));
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        m_window->setProperty("dark", dark);
        auto answer = open();
        auto* picker = find<EmojiPickerController>("emoji-picker");
        VELKANI_WAIT_EQ(picker->emoji().size(), 3);
        picker->setTab(1);
        QQuickItem* indicator = find("emoji-tab-indicator");
        QQuickItem* tab = find("emoji-tab-1");
        // The indicator rests 8 px to the right of the tab's left edge. Waiting for that keeps a
        // sliding indicator out of the picture.
        VELKANI_WAIT_EQ(indicator->x(), tab->x() + 8);
        settle();
        const QImage picture = m_window->grabWindow();
        // A colour emoji draws coloured pixels, not the ink of a fallback glyph.
        QQuickItem* cell = find("emoji-cell-0");
        // Scene coordinates serve directly as pixel positions in the grabbed image, which holds at
        // a device pixel ratio of 1.
        const QRectF r = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
        bool coloured = false;
        for (int x = int(r.left()); x < int(r.right()) && !coloured; ++x)
            for (int y = int(r.top()); y < int(r.bottom()) && !coloured; ++y) {
                const QColor c = picture.pixelColor(x, y);
                // Both values run from 0 to 255. Grey ink has saturation 0 and fails at once; a
                // near-black such as (40, 20, 20) has a saturation of about 127 but a value of
                // only 40, so the second test is needed too.
                coloured = c.hsvSaturation() > 120 && c.value() > 120;
            }
        EXPECT_TRUE(coloured);
        if (!shots.isEmpty())
            picture.save(QDir(shots).filePath(
                dark ? QStringLiteral("emoji-sheet-dark.png") : QStringLiteral("emoji-sheet-light.png")));
        // The sheet has to be closed and its task finished before the next palette opens another
        // one.
        dismiss();
        VELKANI_WAIT_TRUE(answer.isReady());
        test::await(std::move(answer));
    }
    // The theme is the process's: later tests start light.
    m_window->setProperty("dark", false);
}

namespace {

class ReactionCirclesTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        load(R"(
            import QtQuick
            import Velkani.Kit
            Window {
                width: 300; height: 120
                color: "#336699"
                property int taps: 0
                Row {
                    PhotoReactionChip { objectName: "mine"; emoji: "x"; selected: true; onTapped: taps++ }
                    PhotoReactionChip { objectName: "other"; emoji: "x" }
                    ReactionPlus { objectName: "plus" }
                    ReactionPlus { objectName: "compact"; compact: true; onTapped: taps += 10 }
                }
            })");
    }

    // The chips and plus buttons each hold a circle of the same name, so the search is limited to
    // the owner's subtree.
    QQuickItem* circleIn(const char* owner, const char* name) { return find(name, find(owner)); }
};

} // namespace

TEST_F(ReactionCirclesTest, the_own_reaction_is_the_lighter_circle_and_compact_plus_is_34_px)
{
    EXPECT_EQ(
        circleIn("mine", "reaction-chip-circle")->property("color").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.24));
    EXPECT_EQ(
        circleIn("other", "reaction-chip-circle")->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.38));
    EXPECT_EQ(circleIn("plus", "react-plus-circle")->width(), 44);
    // The compact circle is 34 px wide while its item takes 38, which leaves 4 px around it in the
    // row.
    EXPECT_EQ(circleIn("compact", "react-plus-circle")->width(), 34);
    EXPECT_EQ(find("compact")->width(), 38);
    click("mine");
    click("compact");
    // The chip adds 1 and the compact plus adds 10, so 11 means that each handler ran once.
    VELKANI_WAIT_EQ(m_window->property("taps").toInt(), 11);
}
