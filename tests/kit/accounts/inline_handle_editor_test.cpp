// The inline handle editor in a real offscreen window: the 21-character
// limit, a refusal kept under the field and cleared by the next start, the
// placeholder without a handle, and an answer that arrives after the editor
// is gone.
#include "app/kit/accounts/inline_handle_edit.h"
#include "tests/kit/kit_widget_fixture.h"

#include <QCoroSignal>
#include <QTimer>

using namespace velkani;

namespace {

constexpr char kInlineHandleEditorWindow[] = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 500; height: 200
        color: "white"
        property alias handle: editor.handle
        InlineHandleEditor {
            id: editor
            objectName: "editor"
            x: 20; y: 20
            placeholder: "Set your :Handle"
            fontSize: 14
        }
    })";

class InlineHandleEditorTest : public test::KitWidgetTest {
protected:
    void SetUp() override { load(kInlineHandleEditorWindow); }

    InlineHandleEdit* edit() const { return find("editor")->property("edit").value<InlineHandleEdit*>(); }

    // Saves answer the sentences of `answers` in turn (an empty one is
    // none), each once `release` fires when it is given.
    void answerWith(QStringList answers, QTimer* release = nullptr)
    {
        m_answers = std::move(answers);
        edit()->setSave([this, release](QString text) -> QCoro::Task<std::optional<QString>> {
            m_saved.append(text);
            const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
            if (release)
                co_await qCoro(release, &QTimer::timeout);
            co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
        });
    }

    void typeText(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), char(c.toLatin1()));
    }

    void startEditing()
    {
        click("handle-edit");
        VELKANI_WAIT_TRUE(find("handle-field")->hasActiveFocus());
    }

    QStringList m_answers;
    QStringList m_saved;
};

TEST_F(InlineHandleEditorTest, a_22nd_character_is_not_taken)
{
    startEditing();
    typeText(QStringLiteral("abcdefghijklmnopqrstuv"));
    EXPECT_EQ(text("handle-field"), QStringLiteral("abcdefghijklmnopqrstu"));
    EXPECT_EQ(edit()->text(), QStringLiteral("abcdefghijklmnopqrstu"));
    // Text set from outside is held to the same limit.
    edit()->setText(QStringLiteral("0123456789012345678901234"));
    EXPECT_EQ(edit()->text().size(), 21);
}

TEST_F(InlineHandleEditorTest, a_refusal_stays_under_the_field_until_a_save_succeeds)
{
    answerWith({ QStringLiteral("That :Handle is taken."), QString() });
    m_window->setProperty("handle", QStringLiteral("old"));
    startEditing();
    EXPECT_EQ(text("handle-field"), QStringLiteral("old"));
    typeText(QStringLiteral(" x"));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    VELKANI_WAIT_EQ(text("handle-error"), QStringLiteral("That :Handle is taken."));
    EXPECT_TRUE(find("handle-error")->isVisible());
    EXPECT_TRUE(edit()->editing());
    // The text goes to the save function as typed, untrimmed.
    EXPECT_EQ(m_saved, QStringList { QStringLiteral("old x") });

    click("handle-save");
    VELKANI_WAIT_TRUE(!edit()->editing());
    EXPECT_EQ(m_saved.size(), 2);
    EXPECT_TRUE(find("handle-edit")->isVisible());
    startEditing();
    EXPECT_EQ(edit()->error(), QString());
    EXPECT_FALSE(find("handle-error")->isVisible());
}

TEST_F(InlineHandleEditorTest, without_a_handle_the_placeholder_shows_muted_and_the_pencil_opens_an_empty_field)
{
    EXPECT_EQ(text("handle-text"), QStringLiteral("Set your :Handle"));
    const QColor muted = find("handle-text")->property("color").value<QColor>();
    m_window->setProperty("handle", QStringLiteral("velkani"));
    EXPECT_EQ(text("handle-text"), QStringLiteral(":velkani"));
    EXPECT_NE(find("handle-text")->property("color").value<QColor>(), muted);
    m_window->setProperty("handle", QString());
    startEditing();
    EXPECT_EQ(text("handle-field"), QString());
    // Cancel leaves editing with the handle back in the field.
    click("handle-cancel");
    EXPECT_FALSE(edit()->editing());
}

TEST_F(InlineHandleEditorTest, while_busy_save_and_cancel_do_nothing_and_a_late_answer_after_removal_changes_nothing)
{
    QTimer release;
    release.setSingleShot(true);
    answerWith({ QStringLiteral("Too late.") }, &release);
    startEditing();
    typeText(QStringLiteral("me"));
    click("handle-save");
    VELKANI_WAIT_TRUE(edit()->busy());
    EXPECT_TRUE(find("handle-save-spinner")->isVisible());
    EXPECT_FALSE(find("handle-field")->isEnabled());
    click("handle-save");
    click("handle-cancel");
    EXPECT_EQ(m_saved.size(), 1);
    EXPECT_TRUE(edit()->editing());

    // The window, and the editor with it, goes while the save runs.
    QPointer<InlineHandleEdit> gone = edit();
    m_window.reset();
    ASSERT_TRUE(gone.isNull());
    release.start(0);
    VELKANI_WAIT_TRUE(!release.isActive());
    test::drainEvents();
    EXPECT_EQ(m_saved.size(), 1);
}

} // namespace
