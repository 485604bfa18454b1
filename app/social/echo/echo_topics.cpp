/*
 * Holds the topic table in a fixed order and answers questions about it by code. Lookups go
 * through an index of pointers into that table, built at the first find and kept until the program
 * exits. Cleaning a list of codes and turning codes into labels both rest on that lookup, while
 * toggling a selection compares the strings alone. The lists passed in are left unchanged.
 */
#include "app/social/echo/echo_topics.h"

#include <map>

namespace velkani {

// The table is built at the first call and then stays put, so references and pointers to its
// entries remain valid. Its contents must not change afterwards, because find hands out addresses
// of its elements.
const std::vector<EchoTopic>& EchoTopics::all()
{
    // The last six icons stand in for glyphs the table names only by code
    // point: the nearest rounded icons of the font.
    static const std::vector<EchoTopic> table {
        { QStringLiteral("tech"), QStringLiteral("Tech & Gadgets"), QStringLiteral("memory"), 0xFF0B6AEFu },
        { QStringLiteral("money"), QStringLiteral("Money & Investing"), QStringLiteral("savings"), 0xFF2E9E5Bu },
        { QStringLiteral("business"), QStringLiteral("Business, Education & Careers"), QStringLiteral("work_outline"),
            0xFF5D6B85u },
        { QStringLiteral("science"), QStringLiteral("Physics, Chemistry & Biology"), QStringLiteral("science"),
            0xFF7C4DFFu },
        { QStringLiteral("health"), QStringLiteral("Healthcare, Yoga & Fitness"), QStringLiteral("favorite"),
            0xFFE94E77u },
        { QStringLiteral("food"), QStringLiteral("Food & Drink"), QStringLiteral("restaurant"), 0xFFF08A24u },
        { QStringLiteral("travel"), QStringLiteral("Travel & Places"), QStringLiteral("flight_takeoff"), 0xFF00A6C4u },
        { QStringLiteral("sports"), QStringLiteral("Sports"), QStringLiteral("sports_soccer"), 0xFF1FA84Fu },
        { QStringLiteral("gaming"), QStringLiteral("Gaming"), QStringLiteral("sports_esports"), 0xFF8E3BFFu },
        { QStringLiteral("film"), QStringLiteral("Media & Entertainment"), QStringLiteral("movie"), 0xFFB8263Bu },
        { QStringLiteral("books"), QStringLiteral("Motivation & Personality Development"),
            QStringLiteral("emoji_events"), 0xFF8A5A2Bu },
        { QStringLiteral("arts"), QStringLiteral("Arts, Language & Literature"), QStringLiteral("palette"),
            0xFFF04455u },
        { QStringLiteral("home"), QStringLiteral("Home, Garden & DIY"), QStringLiteral("yard"), 0xFF6B9E2Fu },
        { QStringLiteral("nature"), QStringLiteral("Universe, Animals & Nature"), QStringLiteral("pets"), 0xFF2F8F6Bu },
        { QStringLiteral("fashion"), QStringLiteral("Fashion & Beauty"), QStringLiteral("checkroom"), 0xFFC13FA0u },
        { QStringLiteral("cars"), QStringLiteral("Automobiles & Machines"), QStringLiteral("directions_car"),
            0xFF445B74u },
        { QStringLiteral("society"), QStringLiteral("Society & Culture"), QStringLiteral("account_balance"),
            0xFF6A5ACDu },
        { QStringLiteral("faith"), QStringLiteral("Psychology, Philosophy & Spirituality"),
            QStringLiteral("self_improvement"), 0xFF9C7A2Eu },
        { QStringLiteral("local"), QStringLiteral("Local & Community"), QStringLiteral("location_city"), 0xFF3A8FB7u },
        { QStringLiteral("hobbies"), QStringLiteral("Politics, Legal & Economics"), QStringLiteral("gavel"),
            0xFF00897Bu },
        { QStringLiteral("life"), QStringLiteral("Relationships & Life"), QStringLiteral("family_restroom"),
            0xFFE05C8Au },
        { QStringLiteral("history"), QStringLiteral("History & Geography"), QStringLiteral("public"), 0xFFB0782Au },
        { QStringLiteral("maths"), QStringLiteral("Mathematics & Commerce"), QStringLiteral("calculate"), 0xFF3F51B5u },
        { QStringLiteral("religion"), QStringLiteral("Faith & Religion"), QStringLiteral("church"), 0xFFD9A400u },
    };
    return table;
}

const EchoTopic* EchoTopics::find(const QString& code)
{
    static const std::map<QString, const EchoTopic*> index = [] {
        std::map<QString, const EchoTopic*> built;
        // The loop variable has to be a reference: with a copy the index would point at an object
        // that is gone. If two entries shared a code, emplace would keep the first.
        for (const EchoTopic& topic : all())
            built.emplace(topic.code, &topic);
        return built;
    }();
    const auto it = index.find(code);
    return it == index.end() ? nullptr : it->second;
}

// For example, " Tech", "tech", "xyz", "FOOD" gives tech, food: the second is a repeat once
// cleaned and the third is not in the table.
QStringList EchoTopics::normalize(const QStringList& codes)
{
    QStringList out;
    for (const QString& item : codes) {
        const QString code = item.trimmed().toLower();
        if (find(code) && !out.contains(code))
            out.append(code);
        // Tested after every item, so the size can never step past the limit and equality is
        // enough.
        if (out.size() == kMaxPerEcho)
            break;
    }
    return out;
}

// The lookup is exact: "Tech" or " tech" is skipped like an unknown code, so pass codes that went
// through normalize. With no known code the result is an empty string.
QString EchoTopics::labels(const QStringList& codes)
{
    QStringList out;
    for (const QString& code : codes)
        if (const EchoTopic* topic = find(code))
            out.append(topic->label);
    return out.join(QStringLiteral(" \u00B7 "));
}

QStringList EchoTopics::toggled(const QStringList& selection, const QString& code)
{
    QStringList next = selection;
    // Removal is tried before the limit is looked at, so a full selection can still be reduced.
    // With tech, food, film chosen, tapping food leaves two, while tapping cars returns the same
    // three. The code is not checked against the table.
    if (next.contains(code))
        next.removeAll(code);
    else if (next.size() < kMaxPerEcho)
        next.append(code);
    return next;
}

} // namespace velkani
