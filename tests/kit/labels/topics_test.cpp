// Echo topics as chips and in the picker, in a real offscreen window over
// the topic table: unknown codes take no space, chips wrap with their tints,
// the picker keeps the order of taps and ignores a fourth, and every icon
// name is one glyph of the installed icon font.

#include "app/kit/labels/topic_table.h"
#include "app/social/echo/echo_topics.h"
#include "tests/kit/kit_widget_fixture.h"

#include <QGlyphRun>
#include <QQmlProperty>
#include <QRawFont>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class TopicsTest : public KitWidgetTest { };

// The alias lets a test set the chips' codes through the window.
const char* const kChips = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 260; height: 200
        property alias codes: chips.codes
        TopicChips { id: chips; objectName: "chips"; width: 240 }
    })";

// The window owns the selection: onPicked stores the list it is given, and the binding hands it
// back as selected, so each tap builds on the one before. The call count tells an ignored tap from
// one that reports an unchanged list.
const char* const kPicker = R"(
    import QtQuick
    import Velkani.Kit
    Window {
        width: 900; height: 400
        property var selection: []
        property int calls: 0
        TopicPicker {
            width: parent.width
            selected: selection
            onPicked: codes => { selection = codes; calls += 1 }
        }
    })";

TEST_F(TopicsTest, chips_show_known_codes_only_and_none_take_no_space)
{
    load(kChips);
    // The list is not empty, but neither code gets a chip, so the item must hide and shrink to
    // nothing just as it would with no codes.
    m_window->setProperty("codes", QStringList { u"astrology"_s, u"news"_s });
    settle();
    QQuickItem* chips = find("chips");
    EXPECT_FALSE(chips->isVisible());
    EXPECT_EQ(chips->implicitWidth(), 0);
    EXPECT_EQ(chips->implicitHeight(), 0);

    const QStringList codes { u"sports"_s, u"gaming"_s, u"news"_s, u"tech"_s, u"food"_s, u"religion"_s };
    m_window->setProperty("codes", codes);
    settle();
    ASSERT_TRUE(chips->isVisible());
    EXPECT_EQ(find("topic-chip-news"), nullptr);
    const QColor fill = find("topic-chip-tech")->property("color").value<QColor>();
    // Here rgb() leaves the alpha out, so the colour and its strength are checked apart.
    EXPECT_EQ(fill.rgb(), QColor::fromRgba(0xFF0B6AEFu).rgb());
    EXPECT_NEAR(fill.alphaF(), 0.14, 0.01);
    // They wrap within the piece: 6 px between chips, 4 px between rows.
    QList<QRectF> placed;
    for (const QString& code : codes)
        if (QQuickItem* chip = find((u"topic-chip-"_s + code).toUtf8().constData()))
            placed.append(QRectF(chip->mapToItem(chips, QPointF()), chip->size()));
    ASSERT_EQ(placed.size(), 5);
    const qreal height = placed.front().height();
    int rows = 1;
    for (qsizetype i = 1; i < placed.size(); ++i) {
        const QRectF& before = placed[i - 1];
        const QRectF& chip = placed[i];
        // An equal y means the same row. Otherwise the chip must start a new row at the left edge,
        // one chip height plus the gap further down; the first chip's height serves for all.
        if (chip.y() == before.y()) {
            EXPECT_EQ(chip.x() - before.right(), 6) << i;
        } else {
            EXPECT_EQ(chip.y() - before.y(), height + 4) << i;
            EXPECT_EQ(chip.x(), 0) << i;
            ++rows;
        }
        EXPECT_LE(chip.right(), chips->width()) << i;
    }
    // With a single row the wrapping branch above would never have run.
    EXPECT_GE(rows, 2);
    // Gaps count only between rows: two rows of height h make 2h + 4.
    EXPECT_EQ(chips->implicitHeight(), rows * height + (rows - 1) * 4);
}

TEST_F(TopicsTest, the_picker_keeps_the_order_of_taps_and_ignores_a_fourth)
{
    load(kPicker);
    settle();
    // Three picks fill the selection, and the expected list follows the taps.
    for (const char* key : { "topic-pick-travel", "topic-pick-tech", "topic-pick-food" })
        click(key);
    EXPECT_EQ(m_window->property("selection").toStringList(), (QStringList { u"travel"_s, u"tech"_s, u"food"_s }));
    EXPECT_EQ(m_window->property("calls").toInt(), 3);
    EXPECT_TRUE(find("topic-pick-tech")->property("chosen").toBool());

    click("topic-pick-money");
    EXPECT_EQ(m_window->property("calls").toInt(), 3) << "a fourth pick calls nothing";
    EXPECT_FALSE(find("topic-pick-money")->property("chosen").toBool());

    // Tapping a chosen topic takes it out even when the selection is full, and the remaining two
    // keep their order.
    click("topic-pick-tech");
    EXPECT_EQ(m_window->property("selection").toStringList(), (QStringList { u"travel"_s, u"food"_s }));
    EXPECT_FALSE(find("topic-pick-tech")->property("chosen").toBool());
    // The border is a grouped property, so its colour is read by a dotted path, which
    // QObject::property does not resolve.
    const auto borderAlpha
        = [&](const char* key) { return QQmlProperty::read(find(key), u"border.color"_s).value<QColor>().alphaF(); };
    EXPECT_NEAR(borderAlpha("topic-pick-travel"), 0.8, 0.01);
    EXPECT_NEAR(borderAlpha("topic-pick-tech"), 0.35, 0.01);
}

TEST_F(TopicsTest, every_icon_name_is_one_glyph_of_the_icon_font)
{
    QFont font(TopicTable::iconFamily());
    font.setPixelSize(16);
    for (const EchoTopic& topic : EchoTopics::all()) {
        SCOPED_TRACE(topic.icon.toStdString());
        // Laying the name out applies the font's ligatures, which turn the whole word into one
        // symbol.
        QTextLayout layout(topic.icon, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        ASSERT_EQ(runs.size(), 1);
        // Text drawn from a fallback font would report another family here.
        EXPECT_EQ(runs.front().rawFont().familyName(), TopicTable::iconFamily());
        // Without a ligature each letter would give its own glyph, so a four-letter name would
        // count four.
        EXPECT_EQ(runs.front().glyphIndexes().size(), 1) << "the name is no ligature of the font";
    }
}

} // namespace
} // namespace velkani::test
