// The recovery code entry sheet and the recovery words grid in a real
// offscreen window.
#include "app/kit/fields/recovery_code_entry.h"
#include "app/kit/fields/recovery_words_grid.h"
#include "tests/kit/kit_routes_fixture.h"
#include "tests/kit/kit_widget_fixture.h"
#include "tests/support/await.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace velkani;
using namespace Qt::StringLiterals;

// Each row goes through accept() on its own. Only whitespace around the code is forgiven: the
// prefix must match by version and by case and must come first, so "x VLKQ1.abc" is refused
// although it contains a well-formed code.
TEST(RecoveryCodeEntryRules, continue_answers_the_trimmed_code_or_refuses_with_the_sentence)
{
    struct Row {
        QString field;
        QString answer; // empty: refused
    };
    const Row rows[] = {
        { u" VLKQ1.abc\n"_s, u"VLKQ1.abc"_s },
        { u"\n\t VLKQ1.Zm9v-Yg \r\n"_s, u"VLKQ1.Zm9v-Yg"_s },
        { u"VLKQ2.abc"_s, {} },
        { u"vlkq1.abc"_s, {} },
        { u"x VLKQ1.abc"_s, {} },
        { u"   "_s, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field.toStdString());
        // A new controller per row, so the error checked below can only come from this row's
        // accept().
        RecoveryCodeEntryController entry;
        EXPECT_EQ(entry.accept(row.field), row.answer);
        EXPECT_EQ(entry.error(), row.answer.isEmpty() ? u"That is not a Velkani recovery code."_s : QString());
    }
}

TEST(RecoveryCodeEntryRules, paste_takes_the_trimmed_clipboard_and_says_when_there_is_nothing)
{
    RecoveryCodeEntryController entry;
    // The clipboard belongs to the whole application, not to one test, so each case sets it before
    // pasting.
    QGuiApplication::clipboard()->setText(u"  VLKQ1.xyz \n"_s);
    entry.paste();
    EXPECT_EQ(entry.text(), u"VLKQ1.xyz"_s);
    EXPECT_EQ(entry.error(), QString());

    // An earlier error goes with a successful paste, and comes for an empty one.
    entry.accept(u"nope"_s);
    // Blank text trims to nothing and counts as an empty clipboard. The text ends up empty too,
    // instead of keeping the code pasted before.
    QGuiApplication::clipboard()->setText(u" \n "_s);
    entry.paste();
    EXPECT_EQ(entry.text(), QString());
    EXPECT_EQ(entry.error(), u"Nothing to paste."_s);
    // Here the clipboard holds no text at all, which must end in the same sentence as blank text.
    QGuiApplication::clipboard()->clear();
    entry.paste();
    EXPECT_EQ(entry.error(), u"Nothing to paste."_s);
}

namespace {

// A bare window is enough: the sheet is opened from C++ with the window's content item as its
// context.
class RecoverySheetTest : public test::KitRoutesTest {
protected:
    void SetUp() override
    {
        load(R"(
            import QtQuick
            Window { width: 800; height: 700 })");
    }
    // Null until the sheet shows its field, so the tests also wait on it to know that the sheet is
    // up. It looks the item up anew on each call.
    QQuickItem* field() const { return shown("recovery-code-text"); }
};

} // namespace

TEST_F(RecoverySheetTest, the_sheet_stays_on_a_wrong_code_and_answers_the_trimmed_one)
{
    // The outer optional tells whether the coroutine has finished, the inner one what it answered:
    // a code, or nothing when the sheet was closed.
    std::optional<std::optional<QString>> answer;
    // Context and result come in as parameters, which the coroutine frame holds, while captures
    // would live in the closure object. The result is a reference, so `answer` has to outlive the
    // suspended coroutine.
    auto ask = [](QQuickItem* context, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
        out = co_await askRecoveryCodeText(context);
    };
    QCoro::Task<> asking = ask(m_window->contentItem(), answer);
    VELKANI_WAIT_TRUE(field() != nullptr);
    settle();

    field()->setProperty("text", u"VLKQ9.abc"_s);
    clickOn("recovery-code-continue");
    settle();
    ASSERT_NE(shown("recovery-code-error"), nullptr);
    EXPECT_EQ(shown("recovery-code-error")->property("text").toString(), u"That is not a Velkani recovery code."_s);
    // The outer optional is still empty: the coroutine is waiting, so the refused code did not
    // close the sheet.
    EXPECT_FALSE(answer);

    QGuiApplication::clipboard()->setText(u"\n VLKQ1.abc\n"_s);
    clickOn("recovery-code-paste");
    EXPECT_EQ(field()->property("text").toString(), u"VLKQ1.abc"_s);
    // shown() answers null for a hidden item as well as for a missing one, so either way of
    // dropping the error passes.
    EXPECT_EQ(shown("recovery-code-error"), nullptr);
    clickOn("recovery-code-continue");
    VELKANI_WAIT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"VLKQ1.abc"_s);
}

TEST_F(RecoverySheetTest, closing_the_sheet_answers_nothing)
{
    std::optional<std::optional<QString>> answer;
    auto ask = [](QQuickItem* context, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
        out = co_await askRecoveryCodeText(context);
    };
    QCoro::Task<> asking = ask(m_window->contentItem(), answer);
    VELKANI_WAIT_TRUE(field() != nullptr);
    settle();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(answer.has_value());
    // The wait above proved that the coroutine finished. This compares the inner optional, which
    // must be empty.
    EXPECT_EQ(*answer, std::nullopt);
}

namespace {

// The window's own properties are the controls: the view binds to them, so a test sets one on the
// window and calls settle() before it reads geometry.
class RecoveryWordsTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        load(R"(
            import QtQuick
            import Velkani.Kit
            Window {
                id: window
                width: 600; height: 500
                property real viewWidth: 440
                property int words: 12
                property bool revealed: true
                property bool withAction: false
                property int reveals: 0
                RecoveryWords {
                    objectName: "view"
                    width: window.viewWidth
                    words: Array.from({ length: window.words }, (_, i) => "word" + i)
                    revealed: window.revealed
                    revealAction: window.withAction ? (() => window.reveals++) : null
                    title: "Your recovery phrase"
                    subtitle: "Tap to reveal"
                }
            })");
    }

    // The tile's position within its parent. A missing tile gives (-1, -1), which matches none of
    // the expected positions.
    QPointF cell(int i) const
    {
        QQuickItem* tile = find(("recovery-word-" + std::to_string(i)).c_str());
        return tile ? QPointF(tile->x(), tile->y()) : QPointF(-1, -1);
    }
};

} // namespace

TEST_F(RecoveryWordsTest, twelve_words_form_four_rows_of_three_from_440_px_and_six_of_two_below)
{
    // The limit is inclusive and the width is not rounded: 439.5 still gives two columns.
    EXPECT_EQ(RecoveryWordsGrid::columnsFor(440), 3);
    EXPECT_EQ(RecoveryWordsGrid::columnsFor(439.5), 2);
    settle();
    QQuickItem* grid = find("recovery-words");
    // Row by row: word 11 ends the fourth row of three.
    EXPECT_EQ(cell(3).y(), 58);
    EXPECT_EQ(cell(3).x(), 0);
    // A row is 48 px high with a 10 px gap, a step of 58. Word 11 is in row 11 / 3 = 3, so its top
    // is at 174.
    EXPECT_EQ(cell(11).y(), 3 * 58);
    EXPECT_GT(cell(11).x(), cell(10).x());
    // Gaps lie only between rows: 192 + 30 = 222 px, with none after the last row.
    EXPECT_EQ(grid->height(), 4 * 48 + 3 * 10);

    m_window->setProperty("viewWidth", 439);
    settle();
    EXPECT_EQ(cell(2).y(), 58);
    // With two columns word 11 is in row 11 / 2 = 5, at 290 px. Its index is odd, so it shares the
    // second column with word 1.
    EXPECT_EQ(cell(11).y(), 5 * 58);
    EXPECT_EQ(cell(11).x(), cell(1).x());
    EXPECT_EQ(grid->height(), 6 * 48 + 5 * 10);

    // Thirteen in three columns: the short fifth row keeps its height.
    m_window->setProperty("viewWidth", 500);
    // Thirteen words need five rows of three, the last holding word 12 alone at 4 * 58 = 232 px.
    m_window->setProperty("words", 13);
    settle();
    EXPECT_EQ(cell(12).y(), 4 * 58);
    EXPECT_EQ(grid->height(), 5 * 48 + 4 * 10);
}

TEST_F(RecoveryWordsTest, a_hidden_phrase_is_one_reveal_target_only_with_an_action)
{
    m_window->setProperty("revealed", false);
    settle();
    QQuickItem* cover = find("phrase-reveal");
    ASSERT_TRUE(cover->isVisible());
    // Taken once and used for both clicks, so the only difference between them is whether the view
    // has an action.
    const QPoint centre = cover->mapToScene(QPointF(cover->width() / 2, cover->height() / 2)).toPoint();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(m_window->property("reveals").toInt(), 0);

    m_window->setProperty("withAction", true);
    settle();
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(m_window->property("reveals").toInt(), 1);

    m_window->setProperty("revealed", true);
    settle();
    // The pointer found at the start is used again, so this relies on the cover being hidden, not
    // destroyed, once the words are revealed.
    EXPECT_FALSE(cover->isVisible());
}
