// The topic table's cleaning rule, its label line and the picker's tap rule.

#include "app/social/echo/echo_topics.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

TEST(EchoTopicsTest, normalize_keeps_three_known_codes_in_first_order)
{
    // In the first case " Tech " is trimmed and lowercased, "TECH" is then a duplicate, and the
    // unknown "astrology" takes no place. "food" is the third code kept, so "travel" is cut.
    // Unknown or empty codes alone give an empty list.
    const struct {
        QStringList given;
        QStringList expected;
    } cases[] = {
        { { u" Tech "_s, u"TECH"_s, u"money"_s, u"astrology"_s, u"food"_s, u"travel"_s },
            { u"tech"_s, u"money"_s, u"food"_s } },
        { {}, {} },
        { { u"news"_s, u"art"_s, u""_s }, {} },
        { { u"religion"_s, u"faith"_s }, { u"religion"_s, u"faith"_s } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(EchoTopics::normalize(c.given), c.expected) << c.given.join(u',').toStdString();
}

TEST(EchoTopicsTest, labels_join_known_codes_and_skip_the_rest)
{
    EXPECT_EQ(EchoTopics::labels({ u"tech"_s, u"cars"_s }), u"Tech & Gadgets \u00B7 Automobiles & Machines"_s);
    EXPECT_EQ(EchoTopics::labels({ u"film"_s }), u"Media & Entertainment"_s);
    // "news" is dropped together with its separator, so no empty gap is left between its
    // neighbours.
    EXPECT_EQ(EchoTopics::labels({ u"hobbies"_s, u"news"_s, u"books"_s }),
        u"Politics, Legal & Economics \u00B7 Motivation & Personality Development"_s);
    EXPECT_EQ(EchoTopics::labels({ u"news"_s }), QString());
    EXPECT_EQ(EchoTopics::labels({}), QString());
}

TEST(EchoTopicsTest, tapping_keeps_the_order_of_taps_and_ignores_a_fourth)
{
    QStringList picked;
    for (const QString& code : { u"travel"_s, u"tech"_s, u"food"_s })
        picked = EchoTopics::toggled(picked, code);
    EXPECT_EQ(picked, (QStringList { u"travel"_s, u"tech"_s, u"food"_s }));
    // With three picked, a new code returns the list unchanged.
    EXPECT_EQ(EchoTopics::toggled(picked, u"money"_s), picked);
    // Tapping a picked code removes it, even when the list is full, and the others keep their
    // order.
    EXPECT_EQ(EchoTopics::toggled(picked, u"tech"_s), (QStringList { u"travel"_s, u"food"_s }));
}

TEST(EchoTopicsTest, every_code_is_unique_and_opaque)
{
    for (const EchoTopic& topic : EchoTopics::all()) {
        SCOPED_TRACE(topic.code.toStdString());
        // Compares addresses, not values. If two entries shared a code, find() could return only
        // one of them and the other would fail here.
        EXPECT_EQ(EchoTopics::find(topic.code), &topic);
        // The top eight bits are the alpha, so 0xFF means fully opaque.
        EXPECT_EQ(topic.argb >> 24, 0xFFu);
        EXPECT_FALSE(topic.icon.isEmpty());
    }
}

} // namespace
} // namespace velkani
