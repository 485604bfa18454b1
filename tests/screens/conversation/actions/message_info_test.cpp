// Message info: the receipt buckets, the long time text against Python's
// datetime, the sender initials, and the sheet and the group receipts page
// over a headless state.
#include "app/models/conversation.h"
#include "app/models/group.h"
#include "app/screens/conversation/actions/message_info.h"
#include "app/screens/conversation/actions/message_info_controller.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/qt_printers.h"

#include <QFile>
#include <QProcess>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

using Buckets = std::map<ReceiptBucket, QStringList>;

// Each case sorts the same four members by two receipt sets. A member in neither set is pending,
// one only in the delivered set is delivered, and one in the read set is seen whatever the other
// set holds, so "d" counts as seen in the second case without any delivery receipt. Members keep
// their list order inside a bucket: { d, a } delivered comes out as a, d.
TEST(ReceiptBuckets, each_member_lands_in_one_bucket_and_seen_wins)
{
    struct Case {
        QSet<QString> delivered;
        QSet<QString> read;
        Buckets buckets;
        // What firstReceiptBucket() picks: seen if it holds anyone, else delivered, else pending.
        ReceiptBucket first;
    };
    const QStringList members { u"a"_s, u"b"_s, u"c"_s, u"d"_s };
    const Case cases[] = {
        { {}, {},
            { { ReceiptBucket::pending, members }, { ReceiptBucket::delivered, {} }, { ReceiptBucket::seen, {} } },
            ReceiptBucket::pending },
        // "c" is in both sets: only under seen.
        { { u"b"_s, u"c"_s }, { u"c"_s, u"d"_s },
            { { ReceiptBucket::pending, { u"a"_s } }, { ReceiptBucket::delivered, { u"b"_s } },
                { ReceiptBucket::seen, { u"c"_s, u"d"_s } } },
            ReceiptBucket::seen },
        { { u"d"_s, u"a"_s }, {},
            { { ReceiptBucket::pending, { u"b"_s, u"c"_s } }, { ReceiptBucket::delivered, { u"a"_s, u"d"_s } },
                { ReceiptBucket::seen, {} } },
            ReceiptBucket::delivered },
        // Receipts of someone no longer a member count nowhere.
        { {}, { u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"gone"_s },
            { { ReceiptBucket::pending, {} }, { ReceiptBucket::delivered, {} }, { ReceiptBucket::seen, members } },
            ReceiptBucket::seen },
    };
    for (const Case& c : cases) {
        const Buckets buckets = receiptBuckets(members, c.delivered, c.read);
        EXPECT_EQ(buckets, c.buckets);
        EXPECT_EQ(firstReceiptBucket(buckets), c.first);
    }
    // A map without any bucket keys must still give an answer, and that is pending.
    EXPECT_EQ(firstReceiptBucket({}), ReceiptBucket::pending);
}

// One word gives its first two letters, several words give the first letter of the first two, so
// "Ada  Lovelace King" becomes "AL" despite the double space. A label with nothing left after its
// colon and spaces gives "?".
TEST(SenderInitials, handles_lose_their_colon_and_short_labels_keep_what_they_have)
{
    const std::pair<QString, QString> cases[] = {
        { u":anna"_s, u"AN"_s },
        { u"x"_s, u"X"_s },
        { u""_s, u"?"_s },
        { u" : "_s, u"?"_s },
        { u"Ada  Lovelace King"_s, u"AL"_s },
        { u":ada :bo"_s, u"AB"_s },
    };
    for (const auto& [label, initials] : cases)
        EXPECT_EQ(senderInitials(label), initials) << label.toStdString();
}

// The long time text written with Python's datetime and zoneinfo.
constexpr char kPythonInfoTime[] = R"(
import sys
from datetime import datetime
from zoneinfo import ZoneInfo
zone = ZoneInfo(sys.argv[1])
days = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
for t in sys.argv[2:]:
    dt = datetime.fromtimestamp(int(t) / 1000, zone)
    print("%s %d %s, %d:%02d %s" % (days[dt.weekday()], dt.day, months[dt.month - 1], dt.hour % 12 or 12,
        dt.minute, "PM" if dt.hour >= 12 else "AM"))
)";

// Builds the instant from UTC parts, so the inputs do not shift with the zone of the machine that
// runs the test.
qint64 utcMs(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

TEST(InfoTime, equals_python_datetime_at_midnight_noon_and_across_daylight_saving)
{
    if (!QFile::exists(u"/usr/bin/python3"_s))
        VELKANI_SKIP_OR_FAIL("/usr/bin/python3 is missing");
    const QString zone = u"Europe/Berlin"_s;
    const QTimeZone qtZone(zone.toUtf8());
    ASSERT_TRUE(qtZone.isValid());
    // In Berlin these are 9:05 PM, midnight (already the next day), noon in summer time, 1:59 AM
    // and 3:00 AM on either side of the spring jump, 2:30 AM in the autumn hour that occurs twice,
    // 11:59 PM on New Year's Eve, and 12:01 PM. Midnight and noon matter because hour 0 and hour
    // 12 both print as 12.
    const QList<qint64> times { utcMs(2026, 1, 5, 20, 5), utcMs(2026, 1, 4, 23, 0), utcMs(2026, 6, 1, 10, 0),
        utcMs(2026, 3, 29, 0, 59), utcMs(2026, 3, 29, 1, 0), utcMs(2026, 10, 25, 0, 30), utcMs(2026, 12, 31, 22, 59),
        utcMs(1999, 2, 28, 11, 1) };
    QStringList args { u"-c"_s, QString::fromUtf8(kPythonInfoTime), zone };
    for (qint64 t : times)
        args.append(QString::number(t));
    QProcess python;
    python.start(u"/usr/bin/python3"_s, args);
    // ZoneInfo raises when the machine has no data for the zone, which ends the script with a
    // nonzero code.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        VELKANI_SKIP_OR_FAIL("python3 could not read the zone " + zone.toStdString());
    // The script prints one line per time. The newline after the last one would leave an empty
    // piece, so empty parts are skipped and the counts are compared before indexing.
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), times.size());
    for (qsizetype i = 0; i < times.size(); ++i)
        EXPECT_EQ(infoTime(times[i], qtZone), expected[i]) << "case " << i;
    // One literal pins the format itself, so a mistake in the script cannot set the expectation
    // alone: 20:05 UTC is 21:05 in Berlin in winter.
    EXPECT_EQ(expected.first(), u"Mon 5 Jan, 9:05 PM"_s);
}

constexpr char kInfo[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 420; height: 700
        property alias contactId: info.contactId
        property alias messageId: info.messageId
        MessageInfoScreen { id: info; objectName: "info"; anchors.fill: parent }
    })";

const QString kMe = u"acct-me"_s;

// Each test fills the state with one conversation, opens the info screen on one of its messages
// and reads what is shown.
class MessageInfoTest : public test::ScreenTest {
protected:
    void SetUp() override
    {
        // The account id is what group tests use to put this user among the members.
        state().update([](AppStateValues& v) { v.accountId = kMe; });
    }
    // The chat goes into the state before the screen loads, and the two ids are set on the window
    // afterwards, which passes them on to the screen through its aliases.
    void open(Conversation conversation, const QString& messageId)
    {
        // Read before the move below, which leaves the conversation unusable for this.
        const QString id = conversation.contact().id();
        addChat(std::move(conversation));
        load(kInfo);
        m_window->setProperty("contactId", id);
        m_window->setProperty("messageId", messageId);
        settle();
    }
    // Gives the text of a visible item, or "<hidden>" when no visible item has that name, so a
    // test can assert absence and text in the same way.
    QString shownText(const char* name)
    {
        settle();
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("english").toString() : u"<hidden>"_s;
    }
    // Needs open() first, since the controller is read from the loaded screen.
    MessageInfoController& info()
    {
        return *find<QQuickItem>("info")->property("info").value<MessageInfoController*>();
    }
};

TEST_F(MessageInfoTest, a_read_time_of_0_ms_is_not_recorded_and_an_absent_one_not_yet)
{
    Message mine(u"m1"_s, true, u"hello"_s, utcMs(2026, 1, 5, 20, 5));
    // Zero is a value that is set, unlike the delivery time, which this message never gets. The
    // sheet must tell them apart: "Not recorded" against "Not yet".
    mine.setReadAt(0);
    open(Conversation(Contact(u"c-ada"_s, u"Ada"_s, u"ada"_s, false, u"acct-ada"_s), { mine }), u"m1"_s);

    EXPECT_EQ(shownText("info-value-sent"), infoTime(mine.t()));
    EXPECT_EQ(shownText("info-value-delivered"), u"Not yet"_s);
    EXPECT_EQ(shownText("info-value-read"), u"Not recorded"_s);
    EXPECT_EQ(shownText("info-value-received"), u"<hidden>"_s);
}

// The group page is for one's own messages; for another member's message the sheet stays, with
// received and seen rows in place of the delivered one.
TEST_F(MessageInfoTest, someone_elses_group_message_opens_the_sheet_with_received_and_seen)
{
    const Group group(u"grp1"_s, u"Team"_s, { kMe, u"acct-ada"_s }, { kMe }, 1, kMe);
    Message theirs(u"m1"_s, false, u"hi"_s, utcMs(2026, 1, 5, 20, 5));
    theirs.setSeenAt(utcMs(2026, 1, 5, 21, 0));
    open(Conversation(Contact(group.convId(), u"Team"_s, {}, false, {}), { theirs }, 0, true, group), u"m1"_s);

    EXPECT_FALSE(info().groupPage());
    EXPECT_EQ(shownText("info-value-received"), infoTime(theirs.t()));
    EXPECT_EQ(shownText("info-value-seen"), infoTime(*theirs.seenAt()));
    EXPECT_EQ(shownText("info-value-delivered"), u"<hidden>"_s);
}

TEST_F(MessageInfoTest, a_member_in_both_sets_counts_only_under_seen_and_the_page_opens_there)
{
    const QStringList members { kMe, u"acct-ada"_s, u"acct-bo"_s, u"acct-cy"_s };
    const Group group(u"grp1"_s, u"Team"_s, members, { kMe }, 1, kMe);
    Message mine(u"m1"_s, true, u"  all hands  "_s, utcMs(2026, 1, 5, 20, 5));
    mine.setSentAt(0);
    // With this user left out, cy has no receipt, ada has a delivery only, and bo is in both sets.
    // That gives one member in each bucket, so the counts are 1, 1, 1.
    mine.deliveredBy() = { u"acct-ada"_s, u"acct-bo"_s };
    mine.readBy() = { u"acct-bo"_s };
    open(Conversation(Contact(group.convId(), u"Team"_s, {}, false, {}), { mine }, 0, true, group), u"m1"_s);

    ASSERT_TRUE(info().groupPage());
    EXPECT_EQ(info().counts(), (QVariantList { 1, 1, 1 }));
    EXPECT_EQ(info().shownBucketName(), u"seen"_s);
    EXPECT_NE(visibleNamed(u"info-member-acct-bo"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"info-member-acct-ada"_s), nullptr);
    EXPECT_EQ(shownText("info-sent-at"), u"Not recorded"_s);
    EXPECT_EQ(shownText("info-group-line"), u"Team · 3 members besides you"_s);
    EXPECT_EQ(info().preview(), u"all hands"_s);

    // Status 1 is the delivered bucket and status 0 the pending one; a tap replaces the member
    // list shown.
    tapShown("info-status-1");
    EXPECT_NE(visibleNamed(u"info-member-acct-ada"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"info-member-acct-bo"_s), nullptr);
    tapShown("info-status-0");
    EXPECT_NE(visibleNamed(u"info-member-acct-cy"_s), nullptr);

    // A receipt arriving while the page is open moves its member.
    state().loadedConversation(group.convId())->messages()[0].readBy().insert(u"acct-cy"_s);
    // The receipt was put straight into the loaded message, so an update that changes nothing
    // follows to have the state announce it. cy leaves pending, the bucket still on screen, and
    // its empty text appears.
    state().update([](AppStateValues&) {});
    settle();
    QQuickItem* empty = visibleNamed(u"info-empty"_s);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->property("text").toString(), u"On every member's device already."_s);
}

} // namespace
