// The Data tab's rules without a screen: grouping of every sort against a
// Python oracle over a week that changes the clock, the direction filter and
// picks of the hub, the document glyphs against the written table, size
// texts at their boundaries and the link card's links.

#include "app/screens/data/data_hub_controller.h"
#include "app/screens/data/data_row_facts.h"
#include "tests/support/prerequisite.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Feeds hand-made items into the hub controller and the row helpers and compares what comes out,
// with no window or store involved. Grouping and size texts are checked against a Python script
// that receives the same input, so these two tests skip or fail when the script cannot run. The
// other tests compare with values written out here. The hub keeps its sort, direction and picks
// between calls, so the order of calls within a test matters.
HubItem itemAt(const QString& id, qint64 t, const QString& contactId, bool mine = false)
{
    return HubItem { Message(id, mine, QString(), t), Contact(contactId, contactId, QString()) };
}

// Local times in Berlin around the switch to summer time (Sunday 29 March
// 2026, 02:00 to 03:00), newest first, with the chat of each.
const std::vector<std::pair<const char*, const char*>> kItems = {
    { "2026-04-02T08:00:00", "c-ada" }, // after today
    { "2026-03-31T09:00:00", "c-ben" },
    { "2026-03-30T00:30:00", "c-ada" }, // Monday, still Sunday in UTC
    { "2026-03-29T23:30:00", "c-ben" }, // Sunday: the week before
    { "2026-03-29T03:01:00", "c-ada" },
    { "2026-03-29T01:59:00", "c-ada" },
    { "2026-03-28T23:59:00", "c-ben" },
    { "2026-03-23T00:00:00", "c-cy" },
    { "2026-03-22T12:00:00", "c-ben" },
    { "2026-02-28T12:00:00", "c-cy" },
    { "2025-12-31T23:59:00", "c-ada" },
};

TEST(DataHubGrouping, every_sort_gives_the_ids_labels_and_members_python_gives)
{
    Json items = Json::array();
    for (const auto& [time, contact] : kItems)
        items.push_back(Json::array({ time, contact }));
    // Python turns the local times into milliseconds, and those results are used for the items and
    // for now, so both sides group exactly the same instants.
    const test::OracleRun run = test::runPythonOracle(u"tests/screens/oracles/hub_groups.py"_s,
        Json { { "zone", "Europe/Berlin" }, { "now", "2026-03-31T10:00:00" }, { "items", items } });
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the grouping oracle: " + run.errors.toStdString());
    const QTimeZone zone("Europe/Berlin");
    ASSERT_TRUE(zone.isValid());
    const qint64 now = run.output["now_ms"].get<qint64>();
    QList<HubItem> hubItems;
    // The id carries the index, m0 to m10, so that group members can later be compared with the
    // positions the script reports.
    for (size_t i = 0; i < kItems.size(); ++i)
        hubItems.append(itemAt(
            u"m"_s + QString::number(i), run.output["times_ms"][i].get<qint64>(), QString::fromUtf8(kItems[i].second)));
    DataHubController hub;
    hub.configure(true, hubItems, u"Media"_s, {});
    // One hub serves every sort, which also shows that a change of sort leaves nothing behind from
    // the one before.
    for (const HubSort sort : { HubSort::date, HubSort::week, HubSort::month, HubSort::year, HubSort::handle }) {
        SCOPED_TRACE(hubSortName(sort).toStdString());
        hub.setSort(sort);
        const QList<HubGroup> groups = hub.groups(now, zone);
        const Json& expected = run.output["groups"][hubSortName(sort).toStdString()];
        // Must be an ASSERT: the loop below indexes groups by the expected size and would run past
        // the end if there were fewer.
        ASSERT_EQ(size_t(groups.size()), expected.size());
        for (size_t g = 0; g < expected.size(); ++g) {
            EXPECT_EQ(groups[g].id.toStdString(), expected[g]["id"].get<std::string>());
            EXPECT_EQ(groups[g].label.toStdString(), expected[g]["label"].get<std::string>());
            // A group without a contact is compared as an empty string, the form the script uses
            // for it.
            EXPECT_EQ(groups[g].contact ? groups[g].contact->id().toStdString() : std::string(),
                expected[g]["contact"].get<std::string>());
            std::vector<int> members;
            // Drops the leading m, so m7 becomes 7.
            for (const HubItem& item : groups[g].items)
                members.push_back(item.message.id().mid(1).toInt());
            EXPECT_EQ(members, expected[g]["items"].get<std::vector<int>>());
        }
    }
}

TEST(DataHubGrouping, handle_groups_by_date_and_is_not_offered_while_scoped_to_one_chat)
{
    const QTimeZone zone("Europe/Berlin");
    const qint64 now = QDateTime(QDate(2026, 3, 31), QTime(10, 0), zone).toMSecsSinceEpoch();
    DataHubController hub;
    // With now at 10:00 on 31 March, a is one second earlier and b exactly 48 hours earlier, on 29
    // March at 10:00. That is after the clock change of that morning, so the local hour is the
    // same. By date they make two groups, by handle one, as both are from c-ada.
    hub.configure(false, { itemAt(u"a"_s, now - 1000, u"c-ada"_s), itemAt(u"b"_s, now - 2 * 86'400'000, u"c-ada"_s) },
        u"Doc"_s, {});
    hub.setSort(HubSort::handle);
    ASSERT_EQ(hub.groups(now, zone).size(), 1);
    EXPECT_TRUE(hub.sorts().contains(HubSort::handle));

    // Leaving the all-chats view changes how the groups are formed but not the stored sort, which
    // the last check of this test reads back as handle.
    hub.setAcrossAllChats(false);
    const QList<HubGroup> groups = hub.groups(now, zone);
    ASSERT_EQ(groups.size(), 2);
    // Month and day in the id are not padded with zeros.
    EXPECT_EQ(groups[0].id, u"2026-3-31"_s);
    EXPECT_EQ(groups[0].label, u"Today"_s);
    EXPECT_EQ(groups[1].label, u"March 29, 2026"_s);
    EXPECT_FALSE(groups[0].contact);
    EXPECT_EQ(hub.sorts(), (QList<HubSort> { HubSort::date, HubSort::week, HubSort::month, HubSort::year }));
    EXPECT_EQ(hub.sort(), HubSort::handle) << "the chosen sort comes back when the scope goes";
}

TEST(DataHubController, direction_keeps_mine_or_theirs_and_a_new_section_drops_the_picks)
{
    DataHubController hub;
    const QList<HubItem> items { itemAt(u"a"_s, 3, u"c-ada"_s, true), itemAt(u"b"_s, 2, u"c-ada"_s),
        itemAt(u"c"_s, 1, u"c-ben"_s, true) };
    hub.configure(true, items, u"Media"_s, {});
    // Counts are taken per direction over the whole list: a and c are own items, b is not.
    EXPECT_EQ(hub.countFor(HubDirection::sent), 2);
    EXPECT_EQ(hub.countFor(HubDirection::received), 1);
    hub.setDirExact(HubDirection::sent);
    QStringList shown;
    for (const HubItem& item : hub.visible())
        shown.append(item.message.id());
    EXPECT_EQ(shown, (QStringList { u"a"_s, u"c"_s }));
    EXPECT_EQ(hub.dirLabel(HubDirection::received), u"Received Media"_s);

    // Picked in reverse on purpose. The result still starts with a, since the order follows the
    // list and not the taps.
    hub.toggle(u"c"_s);
    hub.toggle(u"a"_s);
    ASSERT_EQ(hub.pickedItems().size(), 2);
    EXPECT_EQ(hub.pickedItems()[0].message.id(), u"a"_s) << "picked items keep the list's order";
    // The noun is what stays the same here, so refreshing a section with new items does not lose a
    // selection. The next call changes the noun from Media to Doc, and the picks go.
    hub.configure(true, items, u"Media"_s, {});
    EXPECT_TRUE(hub.selecting()) << "the same section keeps its picks";
    hub.configure(false, items, u"Doc"_s, {});
    EXPECT_FALSE(hub.selecting());
    // The label uses the plural Docs, whereas Media above stays as it is.
    EXPECT_EQ(hub.dirLabel(HubDirection::sent), u"Sent Docs"_s);
}

TEST(DataHubController, the_nuke_message_names_the_section_and_the_number)
{
    DataHubController hub;
    hub.configure(false, {}, u"Voice"_s, {});
    // A count of one changes noun and verb together: "The 1 voice note ... goes" against "All 4
    // photos and videos ... go" below. The item list is empty in both calls, so the number comes
    // from the argument.
    EXPECT_EQ(hub.nukeMessage(1),
        u"The 1 voice note listed in Voice goes from THIS device. The other people keep their copies. Nothing in the other sections is touched. This cannot be undone."_s);
    hub.configure(true, {}, u"Media"_s, {});
    EXPECT_EQ(hub.nukeMessage(4),
        u"All 4 photos and videos listed in Media go from THIS device. The other people keep their copies. Nothing in the other sections is touched. This cannot be undone."_s);
}

TEST(DataRowFacts, document_glyphs_follow_the_written_table_in_order)
{
    struct Case {
        std::optional<QString> type;
        std::optional<QString> name;
        DocGlyph glyph;
        QString label;
    };
    // Glyph and label are worked out separately. A Word type on a.bin gives the text glyph but the
    // label BIN. The label is the extension in capitals, and the long ones here, such as pages,
    // numbers and markdown, give none, while the four letters of opus still do. Names without an
    // extension, or ending in a dot, give no label either.
    const std::vector<Case> cases = {
        { u"application/pdf"_s, u"scan"_s, DocGlyph::pdf, u"PDF"_s },
        { std::nullopt, u"Report.PDF"_s, DocGlyph::pdf, u"PDF"_s },
        { u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"_s, u"a.bin"_s, DocGlyph::text,
            u"BIN"_s },
        { u"application/msword"_s, std::nullopt, DocGlyph::text, QString() },
        { u"TEXT/plain"_s, u"notes"_s, DocGlyph::text, QString() },
        { std::nullopt, u"letter.pages"_s, DocGlyph::text, QString() },
        { std::nullopt, u"readme.md"_s, DocGlyph::text, u"MD"_s },
        { u"application/vnd.ms-excel"_s, u"x.xls"_s, DocGlyph::table, u"XLS"_s },
        { std::nullopt, u"sheet.numbers"_s, DocGlyph::table, QString() },
        { std::nullopt, u"data.tsv"_s, DocGlyph::table, u"TSV"_s },
        { u"application/vnd.openxmlformats-officedocument.presentationml.presentation"_s, u"deck"_s, DocGlyph::slides,
            QString() },
        { std::nullopt, u"talk.key"_s, DocGlyph::slides, u"KEY"_s },
        { std::nullopt, u"archive.tar.gz"_s, DocGlyph::archive, u"GZ"_s },
        { u"application/x-7z-compressed"_s, u"a"_s, DocGlyph::archive, QString() },
        { u"application/x-tar"_s, u"b.tar"_s, DocGlyph::archive, u"TAR"_s },
        { std::nullopt, u"song.opus"_s, DocGlyph::audio, u"OPUS"_s },
        { u"audio/mpeg"_s, u"x"_s, DocGlyph::audio, QString() },
        { u"image/png"_s, u"p.png"_s, DocGlyph::image, u"PNG"_s },
        { u"video/mp4"_s, u"clip.mp4"_s, DocGlyph::film, u"MP4"_s },
        { std::nullopt, u"notes.markdown"_s, DocGlyph::file, QString() },
        { std::nullopt, u"README"_s, DocGlyph::file, QString() },
        { std::nullopt, u".bashrc"_s, DocGlyph::file, QString() },
        { std::nullopt, u"trailing."_s, DocGlyph::file, QString() },
        { std::nullopt, std::nullopt, DocGlyph::file, QString() },
        // Content type rules come before the extension rules below them.
        { u"text/csv"_s, u"t.csv"_s, DocGlyph::text, u"CSV"_s },
        { u"application/zip"_s, u"song.mp3"_s, DocGlyph::archive, u"MP3"_s },
    };
    // Type and name are printed on failure, with a dash for an absent one, because the rows carry
    // no names of their own.
    for (const Case& c : cases)
        EXPECT_EQ(docGlyphFor(c.type, c.name), (DocGlyphFace { c.glyph, c.label }))
            << c.type.value_or(u"-"_s).toStdString() << " " << c.name.value_or(u"-"_s).toStdString();
}

TEST(DataRowFacts, size_texts_match_python_at_the_unit_boundaries)
{
    // The values sit in pairs around each place where the text can change: 499 and 500 or 1,499
    // and 1,500 for rounding to whole KB, 999,999 and 1,000,000 for the change of unit, 1,049,999
    // and 1,050,000 for rounding to one decimal in MB.
    const std::vector<qint64> sizes { 0, 499, 500, 999, 1'000, 1'499, 1'500, 999'499, 999'500, 999'999, 1'000'000,
        1'049'999, 1'050'000, 1'949'999, 1'950'000, 9'999'999, 10'000'000, 123'456'789 };
    // The grouping script also formats sizes. It gets an empty item list, and a zone and time that
    // play no part in this check.
    const test::OracleRun run = test::runPythonOracle(u"tests/screens/oracles/hub_groups.py"_s,
        Json { { "zone", "UTC" }, { "now", "2026-01-01T00:00:00" }, { "items", Json::array() }, { "sizes", sizes } });
    if (run.exitCode != 0)
        VELKANI_SKIP_OR_FAIL("python3 did not run the size oracle: " + run.errors.toStdString());
    for (size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(dataSizeText(sizes[i]).toStdString(), run.output["sizes"][i].get<std::string>()) << sizes[i];
    // The unit is chosen from the raw byte count before rounding: 999,999 is below a million, so
    // it stays in KB and rounds up to 1000 instead of becoming 1.0 MB.
    EXPECT_EQ(dataSizeText(999'999), u"1000 KB"_s);
    EXPECT_EQ(dataSizeText(1'000'000), u"1.0 MB"_s);
}

TEST(DataRowFacts, a_link_card_shows_three_links_then_the_rest_counted)
{
    Message m(u"m1"_s, false,
        u"see https://www.example.com/a and http://two.org https://b.example.net/c https://four.io https://five.io"_s,
        1);
    const LinkCardFacts facts = linkCardFacts(m);
    EXPECT_EQ(facts.title, u"example.com"_s) << "without a preview title, the first host without www.";
    EXPECT_EQ(facts.shown, (QStringList { u"www.example.com/a"_s, u"two.org"_s, u"b.example.net/c"_s }));
    // Five links less the three shown leave two.
    EXPECT_EQ(facts.more, u"+2 more"_s);
    // The link to open keeps its scheme, unlike the shown text.
    EXPECT_EQ(facts.firstLink, u"https://www.example.com/a"_s);

    // Two links fit within the three shown, so the text for the rest is empty and not "+0 more".
    Message two(u"m2"_s, false, u"https://a.org https://b.org"_s, 1);
    EXPECT_EQ(linkCardFacts(two).more, QString());
}

} // namespace
} // namespace velkani
