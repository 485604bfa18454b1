// The text with its footer in a real offscreen window: the footer on the
// last line when it fits there, else 2 px under the text and right-aligned;
// only the last line of a wrapped text matters, embedded marks take their
// room, and an unbounded width is the screen's.
#include "app/kit/labels/inline_footer_layout.h"
#include "tests/kit/kit_widget_fixture.h"

#include <QGuiApplication>
#include <QScreen>

using namespace velkani;

namespace {

constexpr double kWidth = 240;
const QSizeF kFooter(40, 14);

constexpr char kInlineFooterTextWindow[] = R"(
    import QtQuick
    Window {
        width: 600; height: 400
        color: "white"
        property alias text: body.text
        property alias marks: body.markSizes
        property alias maxWidth: body.maxWidth
        InlineFooterText {
            id: body
            objectName: "body"
            x: 10; y: 10
            maxWidth: 240
            fontSize: 15
            colour: "black"
            footer: Component { Rectangle { objectName: "foot"; implicitWidth: 40; implicitHeight: 14; color: "red" } }
        }
    })";

class InlineFooterTextTest : public test::KitWidgetTest {
protected:
    void SetUp() override
    {
        load((std::string("import Velkani.Kit\n") + kInlineFooterTextWindow).c_str());
        m_font = find("inline-footer-text")->property("font").value<QFont>();
    }

    InlineFooterMeasure measure(const QString& text) const
    {
        return measureInlineFooter(text, m_font, kWidth, kFooter, {});
    }

    // The shortest run of words whose one line leaves no room for the gap
    // and the footer.
    QString justTooLong() const
    {
        QString text = QStringLiteral("word");
        while (!measure(text + QStringLiteral(" a")).below())
            text += QStringLiteral(" a");
        return text + QStringLiteral(" a");
    }

    void show(const QString& text)
    {
        m_window->setProperty("text", text);
        settle();
    }

    QRectF box(const char* name) const
    {
        QQuickItem* item = find(name);
        return QRectF(item->mapToItem(find("body"), QPointF(0, 0)), item->size());
    }

    QFont m_font;
};

TEST_F(InlineFooterTextTest, the_footer_drops_below_right_aligned_when_the_last_line_is_just_too_long)
{
    const QString tooLong = justTooLong();
    ASSERT_EQ(measure(tooLong).linesAlone, 1);
    ASSERT_EQ(measure(tooLong).linesWithFooter, 2);

    show(tooLong);
    QQuickItem* body = find("body");
    const QRectF text = box("inline-footer-text"), foot = box("foot");
    EXPECT_TRUE(body->property("footerBelow").toBool());
    EXPECT_DOUBLE_EQ(foot.top(), text.bottom() + 2);
    EXPECT_DOUBLE_EQ(foot.right(), body->width());
    EXPECT_DOUBLE_EQ(body->height(), text.height() + 2 + 14);

    // One word less and the footer sits on the line, at the bottom right.
    show(tooLong.chopped(2));
    const QRectF shortText = box("inline-footer-text"), inlineFoot = box("foot");
    EXPECT_FALSE(body->property("footerBelow").toBool());
    EXPECT_DOUBLE_EQ(body->height(), shortText.height());
    EXPECT_DOUBLE_EQ(inlineFoot.bottom(), body->height());
    EXPECT_DOUBLE_EQ(inlineFoot.right(), body->width());
    EXPECT_LE(body->width(), kWidth);
}

TEST_F(InlineFooterTextTest, only_the_last_line_of_a_wrapped_text_decides)
{
    const QString lead = QStringLiteral("A longer message that wraps over more than one line of the bubble ");
    const InlineFooterMeasure shortLast = measure(lead + QStringLiteral("ok"));
    EXPECT_GT(shortLast.linesAlone, 1);
    EXPECT_FALSE(shortLast.below());
    // A full last line pushes the footer down.
    QString full = lead + QStringLiteral("x");
    const int lines = measure(full).linesAlone;
    while (measure(full + QStringLiteral("x")).linesAlone == lines && !measure(full).below())
        full += QStringLiteral("x");
    EXPECT_TRUE(measure(full).below());
    EXPECT_EQ(measure(full).linesAlone, lines);
}

TEST_F(InlineFooterTextTest, embedded_marks_take_their_room_on_the_line)
{
    // A line with room for the footer but not for a mark and the footer.
    QString text = QStringLiteral("word");
    const QList<QSizeF> mark = { QSizeF(18, 15) };
    while (!measureInlineFooter(text + QChar(0xFFFC), m_font, kWidth, kFooter, mark).below())
        text += QStringLiteral(" a");
    const QString marked = text + QChar(0xFFFC);
    ASSERT_FALSE(measure(text).below());
    EXPECT_TRUE(measureInlineFooter(marked, m_font, kWidth, kFooter, mark).below());
    // Without the mark's size the same text would keep the footer inline.
    EXPECT_FALSE(measureInlineFooter(marked, m_font, kWidth, kFooter, { QSizeF(0, 15) }).below());

    m_window->setProperty("marks", QVariantList { QSizeF(18, 15) });
    show(marked);
    EXPECT_TRUE(find("body")->property("footerBelow").toBool());
}

TEST_F(InlineFooterTextTest, an_unbounded_width_takes_the_screen_width)
{
    InlineFooterLayout layout;
    layout.setFont(m_font);
    layout.setFooterSize(kFooter);
    layout.setMaxWidth(std::numeric_limits<double>::infinity());
    layout.setText(QStringLiteral("Hi"));
    EXPECT_DOUBLE_EQ(layout.width(), QGuiApplication::primaryScreen()->geometry().width());
    EXPECT_FALSE(layout.footerBelow());
    m_window->setProperty("maxWidth", 0);
    show(justTooLong());
    // The text that did not fit 240 px fits a whole screen.
    EXPECT_FALSE(find("body")->property("footerBelow").toBool());
}

} // namespace
