/*
 * Drives prompts, confirmations, a notice and the busy overlay with clicks and keys in one window,
 * and checks both what the caller gets back and what is on screen. Prompts and confirmations
 * return a task: a test starts one over the home item, waits for its button to show, acts on it,
 * and awaits the task once it is ready. The notice and the busy overlay return their route object
 * instead, which is closed through its close method. Where a test opens several dialogs, the
 * earlier one must be gone first, since items are looked up by name.
 */
#include "app/data/official_account.h"
#include "app/kit/sheets/kit_routes.h"
#include "tests/kit/kit_routes_fixture.h"
#include "tests/support/await.h"

#include <QCoro/QCoroSignal>

using namespace velkani;

namespace {

// Both busy buttons add to the same counter, so a single zero proves that neither took a press.
constexpr char kDialogsWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 1000; height: 700
        color: "white"
        property int presses: 0
        Item { objectName: "home"; anchors.fill: parent }
        Column {
            y: 600; width: 300
            VelkaniButton { objectName: "busy-button"; label: "Send"; busy: true; onClicked: presses++ }
            GradientButton { objectName: "busy-gradient"; label: "Continue"; busy: true; onClicked: presses++ }
        }
    })";

class DialogsTest : public test::KitRoutesTest {
protected:
    void SetUp() override { load(kDialogsWindow); }

    QQuickItem* home() const { return find("home"); }
    // Recognises a route by its properties: it has an outcome and is opened. With several open the
    // last one found wins, and with none the result is null.
    QObject* openRoute() const
    {
        QObject* route = nullptr;
        for (QObject* child : m_window->findChildren<QObject*>())
            if (child->property("outcome").isValid() && child->property("opened").toBool())
                route = child;
        return route;
    }
    // Replaces the whole text through the property, without keystrokes, then lets the handlers of
    // the change run.
    void typeInto(const char* name, const QString& text)
    {
        find<QObject>(name)->setProperty("text", text);
        test::drainEvents();
    }
};

// A validator that answers only when released.
class HeldValidator : public QObject {
    Q_OBJECT
public:
    // A QCoro task runs at once up to its first co_await, so the count is already raised when the
    // caller returns, and the rest waits for released(). An empty answer means the text is
    // accepted and gives nullopt; other text becomes the error to show.
    QCoro::Task<std::optional<QString>> check(QString)
    {
        ++asked;
        const QString answer = co_await qCoro(this, &HeldValidator::released);
        co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
    }
    int asked = 0;
Q_SIGNALS:
    void released(const QString& answer);
};

} // namespace

TEST_F(DialogsTest, a_prompt_answers_the_text_without_surrounding_blanks)
{
    PromptArgs args { QStringLiteral("Rename"), QStringLiteral("edit") };
    // Only the outer blanks go: "  Night Owls \t" becomes "Night Owls", with the inner space kept.
    args.initial = QStringLiteral("  Night Owls \t");
    auto answer = velkaniPrompt(home(), args);
    VELKANI_WAIT_TRUE(shown("form-confirm"));
    test::drainEvents();
    clickOn("form-confirm");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(QStringLiteral("Night Owls")));
}

TEST_F(DialogsTest, a_blank_prompt_shows_nothing_to_save_yet_and_stays_unless_empty_is_allowed)
{
    PromptArgs args { QStringLiteral("Rename"), QStringLiteral("edit") };
    args.initial = QStringLiteral("   ");
    // The outer optional says whether the prompt has ended, the inner one whether it gave a text.
    // Empty outside means still open; filled outside but empty inside means dismissed.
    std::optional<std::optional<QString>> result;
    // The lambda captures nothing and takes its arguments as parameters, which live in the
    // coroutine's frame. A captured value would belong to the lambda object instead. Only the
    // result is a reference, and it outlives the task.
    auto run = [](QQuickItem* at, PromptArgs a, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
        out = co_await velkaniPrompt(at, std::move(a));
    };
    auto refused = run(home(), args, result);
    VELKANI_WAIT_TRUE(shown("form-confirm"));
    test::drainEvents();
    clickOn("form-confirm");
    VELKANI_WAIT_TRUE(shown("form-error"));
    EXPECT_EQ(text("form-error"), u"Nothing to save yet.");
    EXPECT_FALSE(result.has_value());
    ASSERT_NE(openRoute(), nullptr);
    // Closes the route without an outcome, the same as a dismissal for the caller.
    QMetaObject::invokeMethod(openRoute(), "close");
    VELKANI_WAIT_TRUE(refused.isReady());
    test::await(std::move(refused));
    EXPECT_EQ(result, std::optional<std::optional<QString>>(std::optional<QString>()));
    test::drainEvents();

    // The same three blanks are now accepted and come back as an empty string, which differs from
    // the nullopt of a dismissed prompt.
    args.allowEmpty = true;
    auto empty = velkaniPrompt(home(), args);
    VELKANI_WAIT_TRUE(shown("form-confirm"));
    test::drainEvents();
    clickOn("form-confirm");
    VELKANI_WAIT_TRUE(empty.isReady());
    EXPECT_EQ(test::await(std::move(empty)), std::optional<QString>(QString()));
}

TEST_F(DialogsTest, a_prompt_refuses_a_name_reserved_for_the_official_account_and_keeps_it)
{
    PromptArgs args { QStringLiteral("New Focus"), QStringLiteral("edit") };
    // The reserved word stands in the middle of the name, so the check must refuse a name that
    // merely contains it.
    args.initial = QStringLiteral("  my VELKANI notes ");
    args.validate = reservedNameCheck(QStringLiteral("Focus name"));
    auto answer = velkaniPrompt(home(), args);
    VELKANI_WAIT_TRUE(shown("form-confirm"));
    clickOn("form-confirm");
    VELKANI_WAIT_TRUE(shown("form-error"));
    EXPECT_EQ(text("form-error"), OfficialAccount::reservedMessage(QStringLiteral("Focus name")));
    // The field keeps the raw text with its blanks: trimming applies to the answer, not to what
    // the user sees.
    EXPECT_EQ(text("prompt-field"), QStringLiteral("  my VELKANI notes "));
    EXPECT_FALSE(answer.isReady());

    // The first task is still running, so a second attempt in the same sheet can complete it.
    typeInto("prompt-field", QStringLiteral(" Notes "));
    clickOn("form-confirm");
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::optional<QString>(QStringLiteral("Notes")));
}

TEST_F(DialogsTest, a_validation_ending_after_dismissal_changes_nothing)
{
    // Declared before the task and captured by reference, so it is still alive whenever the
    // suspended check resumes.
    HeldValidator validator;
    PromptArgs args { QStringLiteral("Name this Focus"), QStringLiteral("edit") };
    args.initial = QStringLiteral("Work");
    args.validate = [&validator](QString text) { return validator.check(std::move(text)); };
    auto answer = velkaniPrompt(home(), args);
    VELKANI_WAIT_TRUE(shown("form-confirm"));
    test::drainEvents();
    QObject* route = openRoute();
    // Attached before the click, so that every report from here on is counted.
    test::RouteWatch watch(route);
    clickOn("form-confirm");
    ASSERT_EQ(validator.asked, 1);
    EXPECT_LT(find("form-confirm")->opacity(), 1.0); // busy

    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(answer.isReady());
    EXPECT_EQ(test::await(std::move(answer)), std::nullopt);
    // The check ends with success after the sheet closed: no second report.
    Q_EMIT validator.released(QString());
    test::drainEvents();
    // The single report is the one from Escape, and its invalid value stands for no answer.
    EXPECT_EQ(watch.reports, 1);
    EXPECT_FALSE(watch.value.isValid());
}

TEST_F(DialogsTest, one_action_sits_at_the_end_and_two_stack_full_width_primary_on_top)
{
    // The notice comes back as a route object and not as a task, so the test closes it by hand.
    KitSheets sheets;
    QObject* single = sheets.notice(home(),
        { { QStringLiteral("title"), QStringLiteral("Backup done") }, { QStringLiteral("label"), QStringLiteral("OK") },
            { QStringLiteral("icon"), QStringLiteral("check") } });
    waitOpen(single);
    {
        const QRectF bar = rectOf("dialog-actions");
        const QRectF ok = rectOf("dialog-confirm");
        // Equal right edges put the button at the end, and a width below half the bar shows that
        // it is not stretched.
        EXPECT_EQ(ok.right(), bar.right());
        EXPECT_LT(ok.width(), bar.width() / 2);
    }
    // The pointer turns null once the route is deleted. The wait below sends the deferred
    // deletions itself, because ordinary event processing does not carry them out.
    QPointer<QObject> gone = single;
    QMetaObject::invokeMethod(single, "close");
    // The closed route goes before the next one takes clicks.
    VELKANI_WAIT_TRUE((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), gone.isNull()));

    ConfirmArgs args { QStringLiteral("Delete chat?"), QStringLiteral("This cannot be undone."),
        QStringLiteral("Delete"), QStringLiteral("delete") };
    args.danger = true;
    auto confirmed = velkaniConfirm(home(), args);
    VELKANI_WAIT_TRUE(shown("dialog-confirm"));
    test::drainEvents();
    const QRectF bar = rectOf("dialog-actions");
    const QRectF primary = rectOf("dialog-confirm");
    const QRectF secondary = rectOf("dialog-cancel");
    EXPECT_EQ(primary.width(), bar.width());
    EXPECT_EQ(secondary.width(), bar.width());
    EXPECT_EQ(primary.height(), 48);
    // A QRectF's bottom is its top plus its height, so this is the true gap: a primary at 100 ends
    // at 148, and the secondary starts at 158.
    EXPECT_EQ(secondary.top() - primary.bottom(), 10);
    EXPECT_EQ(shown("icon-orb-glyph")->property("color").value<QColor>(), ThemeQml::instance()->tokens()->danger());
    clickOn("dialog-confirm");
    VELKANI_WAIT_TRUE(confirmed.isReady());
    EXPECT_TRUE(test::await(std::move(confirmed)));
}

TEST_F(DialogsTest, a_confirmation_is_true_only_for_the_confirm_button)
{
    struct Row {
        const char* name;
        std::function<void()> close;
        bool expected;
    };
    // The actions are stored here but run only once their row's dialog is open; each row opens a
    // new one.
    const Row rows[] = {
        { "confirm", [&] { clickOn("dialog-confirm"); }, true },
        { "cancel", [&] { clickOn("dialog-cancel"); }, false },
        { "click outside",
            [&] {
                // A point near the window's top left corner, outside the dialog.
                click({ 5, 5 });
            },
            false },
        { "escape", [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto confirmed = velkaniConfirm(home(),
            { QStringLiteral("Leave group?"), QStringLiteral("You can be added again."), QStringLiteral("Leave"),
                QStringLiteral("warning") });
        VELKANI_WAIT_TRUE(shown("dialog-confirm"));
        test::drainEvents();
        row.close();
        VELKANI_WAIT_TRUE(confirmed.isReady());
        EXPECT_EQ(test::await(std::move(confirmed)), row.expected);
        // Lets the closed dialog finish before the next row looks up a button of the same name.
        test::drainEvents();
    }
}

TEST_F(DialogsTest, a_click_on_the_dialog_itself_is_no_click_outside)
{
    auto confirmed = velkaniConfirm(home(),
        { QStringLiteral("Leave group?"), QStringLiteral("You can be added again."), QStringLiteral("Leave"),
            QStringLiteral("warning") });
    VELKANI_WAIT_TRUE(shown("dialog-confirm"));
    // One dialog serves both parts, and it must still answer true to its own button afterwards.
    for (const char* part : { "dialog-title", "dialog-body" }) {
        SCOPED_TRACE(part);
        clickOn(part);
        test::drainEvents();
        EXPECT_FALSE(confirmed.isReady());
    }
    clickOn("dialog-confirm");
    VELKANI_WAIT_TRUE(confirmed.isReady());
    EXPECT_TRUE(test::await(std::move(confirmed)));
}

TEST_F(DialogsTest, the_busy_overlay_ignores_outside_clicks_and_escape_until_the_caller_closes_it)
{
    QObject* busy = showBusy(home());
    waitOpen(busy);
    test::RouteWatch watch(busy);
    click({ 5, 5 });
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    test::drainEvents();
    EXPECT_TRUE(busy->property("opened").toBool());
    EXPECT_EQ(watch.reports, 0);
    QMetaObject::invokeMethod(busy, "close");
    // No events run between the close and this check, so the report has to be sent within close
    // itself.
    EXPECT_EQ(watch.reports, 1);
}

TEST_F(DialogsTest, a_busy_button_is_half_transparent_and_ignores_presses)
{
    for (const char* name : { "busy-button", "busy-gradient" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(name)->opacity(), 0.5);
        clickOn(name);
    }
    // Runs the queued events before counting, so that a press delivered late would show up too.
    test::drainEvents();
    EXPECT_EQ(m_window->property("presses").toInt(), 0);

    // The counter-check: once no longer busy, the same kind of click does count, so the zero above
    // is not due to clicks that missed. Exactly 1 also shows that the earlier press was dropped
    // and not kept for later.
    find("busy-button")->setProperty("busy", false);
    clickOn("busy-button");
    EXPECT_EQ(m_window->property("presses").toInt(), 1);
}

#include "dialogs_test.moc"
