// The abuse guard's verdicts on spelling tricks, stretched letters and
// lengths it refuses to examine.
#include "app/safety/abuse_guard.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

TEST(AbuseGuard, spelling_tricks_are_undone_but_near_misses_stay_clean)
{
    const std::vector<std::pair<QString, bool>> rows {
        { u"F*ck"_s, true }, // "*" disappears: "fck"
        { u"Fuuuuck"_s, true }, // a run of three or more letters is one letter
        { u"kys"_s, true },
        { u"Kill yourself!"_s, true }, // "yourselfi", found through the joined form
        { u"skill yourself"_s, true }, // joined "skillyourself" holds "killyourself"
        { u"w4ste of sp@ce"_s, true },
        { u"you are a B1TCH"_s, true },
        { u"तू कमीना है"_s, true },
        { u"fuuck"_s, false }, // a doubled letter stays
        { u"K Y S"_s, false },
        { u"kys!"_s, false }, // "!" reads as "i": "kysi"
        { u""_s, false },
        { u"see you at the meeting"_s, false },
        { u"the skyscraper"_s, false },
    };
    for (const auto& [text, flagged] : rows) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(AbuseGuard::instance().flags(text), flagged);
        EXPECT_EQ(AbuseGuard::instance().flags(text), flagged); // the remembered verdict
    }
}

TEST(AbuseGuard, text_over_4000_units_is_not_examined)
{
    const QString head = u"kill yourself "_s;
    QString longText = head + QString(4001 - head.size(), u'a');
    ASSERT_EQ(longText.size(), 4001);
    EXPECT_FALSE(AbuseGuard::instance().flags(longText));
    longText.chop(1);
    EXPECT_TRUE(AbuseGuard::instance().flags(longText));
}

} // namespace
