// Sending later from the composer over the real send road (this account
// joined to the local relay, the manual clock), the sheets in an offscreen
// window, in a zone far from UTC: the due time of every chip and its
// notice against Python's formatting, the reply kept with the entry, the
// list and its removals, and a due entry going out to the peer.

#include "app/screens/conversation/composer/schedule_flow.h"
#include "app/screens/conversation/composer/scheduled_list.h"
#include "app/state/send/send_family.h"
#include "tests/screens/conversation/composer_sheet_fixture.h"
#include "tests/support/prerequisite.h"

#include <QProcess>
#include <QStandardPaths>

#include <ctime>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The clock starts near midnight there, so the chips cross it.
constexpr char kZone[] = "Pacific/Auckland";

class ScheduledSendTest : public ComposerSheetFixture {
protected:
    void SetUp() override
    {
        m_zoneBefore = qgetenv("TZ");
        qputenv("TZ", kZone);
        tzset();
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChatPage(kPeerChat);
        m_flow.setComposer(m_composer.get());
        m_flow.notice = [this](QString text, QString kind, int) { m_notices.append(kind + u": "_s + text); };
        // As the composer's page connects them.
        QObject::connect(
            m_composer.get(), &ComposerController::scheduleRequested, &m_flow, &ScheduleFlow::showScheduleSheet);
    }
    void TearDown() override
    {
        qputenv("TZ", m_zoneBefore);
        tzset();
    }
    // The send button held with `text` in the composer, then the chip of `delaySec`.
    void scheduleWithChip(const QString& text, int delaySec)
    {
        m_composer->setText(text);
        m_composer->holdSend();
        tap(u"schedule-in-"_s + QString::number(delaySec));
    }
    // The instant as Python's datetime formats it in the zone with `format`.
    static QString python(qint64 atMs, const char* format)
    {
        QProcess python;
        python.start(u"python3"_s,
            { u"-c"_s,
                u"import datetime, sys; print(datetime.datetime.fromtimestamp(int(sys.argv[1]) / 1000).strftime(sys.argv[2]))"_s,
                QString::number(atMs), QString::fromUtf8(format) });
        if (!python.waitForFinished(10000) || python.exitCode() != 0)
            return {};
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }
    QString rowText(const QString& id, const char* part)
    {
        QQuickItem* row = shown(u"scheduled-"_s + id);
        QQuickItem* item = row ? shownIn(row, QString::fromUtf8(part)) : nullptr;
        return item ? item->property("english").toString() : QString();
    }

    QByteArray m_zoneBefore;
    ScheduleFlow m_flow;
    QStringList m_notices;
};

TEST_F(ScheduledSendTest, every_chip_schedules_at_its_delay_and_the_notice_gives_the_time_as_python_formats_it)
{
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("python3 is needed as the oracle of the time format");
    const QList<int> delays { 1800, 3600, 28800, 86400 };
    for (const int delay : delays) {
        SCOPED_TRACE(delay);
        m_notices.clear();
        const qint64 now = m_clock.nowMs();
        scheduleWithChip(u"  chip "_s + QString::number(delay), delay);
        VELKANI_WAIT_EQ(m_notices.size(), 1);
        const ScheduledSend entry = state().send().scheduledFor(kPeerChat).last();
        EXPECT_EQ(entry.text, u"chip "_s + QString::number(delay)) << "the trimmed text";
        EXPECT_EQ(entry.at, now + qint64(delay) * 1000);
        const QString clock = python(entry.at, "%H:%M");
        ASSERT_FALSE(clock.isEmpty());
        EXPECT_EQ(m_notices[0], u"info: Scheduled for "_s + clock + u" — sends when the app is open."_s);
        EXPECT_TRUE(m_composer->text().isEmpty());
    }
    // Eight hours after 21:30 there (2026-10-23T08:30Z): 05:30 the next day.
    EXPECT_EQ(ScheduleFlow::scheduledNotice(1792744200000 + 28800 * 1000),
        u"Scheduled for 05:30 — sends when the app is open."_s);
    EXPECT_EQ(state().send().scheduledFor(kPeerChat).size(), delays.size());
}

TEST_F(ScheduledSendTest, holding_send_with_only_blanks_opens_nothing)
{
    m_composer->setText(u"   "_s);
    m_composer->holdSend();
    m_flow.showScheduleSheet();
    drawn();
    EXPECT_EQ(shown(u"schedule-sheet"_s), nullptr);
    EXPECT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
}

TEST_F(ScheduledSendTest, the_armed_reply_goes_with_the_entry_and_closes_while_the_one_shot_options_stay)
{
    const Message quoted = placeMine(kPeerChat, u"dinner at 8?"_s);
    m_chat->armReply(quoted.id());
    m_composer->setViewOnce(true);
    scheduleWithChip(u"yes, see you"_s, 3600);
    VELKANI_WAIT_EQ(state().send().scheduledFor(kPeerChat).size(), 1);
    const ScheduledSend entry = state().send().scheduledFor(kPeerChat)[0];
    EXPECT_EQ(entry.reply, u"dinner at 8?"_s);
    EXPECT_EQ(entry.rw, *quoted.wireId());
    VELKANI_WAIT_TRUE(m_chat->replyToId().isEmpty());
    EXPECT_TRUE(m_composer->viewOnce()) << "a scheduled text takes only the text and the reply";
}

TEST_F(ScheduledSendTest, dismissing_the_sheet_keeps_the_text_and_schedules_nothing)
{
    m_composer->setText(u"maybe later"_s);
    m_composer->holdSend();
    VELKANI_WAIT_TRUE(shown(u"schedule-sheet"_s) != nullptr);
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    VELKANI_WAIT_TRUE(shown(u"schedule-sheet"_s) == nullptr);
    EXPECT_EQ(m_composer->text(), u"maybe later"_s);
    EXPECT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
    EXPECT_TRUE(m_notices.isEmpty());
}

TEST_F(ScheduledSendTest, the_list_cuts_long_texts_and_empties_while_open_as_entries_are_removed)
{
    const QString sixty(60, u'a');
    const QString sixtyOne = QString(60, u'b') + u'c';
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        VELKANI_SKIP_OR_FAIL("python3 is needed as the oracle of the weekday");
    scheduleWithChip(sixty, 86400);
    VELKANI_WAIT_EQ(state().send().scheduledFor(kPeerChat).size(), 1);
    scheduleWithChip(sixtyOne, 1800);
    VELKANI_WAIT_EQ(state().send().scheduledFor(kPeerChat).size(), 2);
    const QList<ScheduledSend> entries = state().send().scheduledFor(kPeerChat);

    m_flow.showScheduledList();
    VELKANI_WAIT_TRUE(shown(u"scheduled-"_s + entries[1].id) != nullptr);
    EXPECT_EQ(rowText(entries[0].id, "scheduled-text"), sixty);
    EXPECT_EQ(rowText(entries[1].id, "scheduled-text"), QString(60, u'b') + u"…"_s);
    // A day on: another day of the week, by its short name.
    EXPECT_EQ(rowText(entries[0].id, "scheduled-when"), python(entries[0].at, "%a"));
    EXPECT_EQ(shown(u"scheduled-empty"_s), nullptr);

    tap(u"scheduled-cancel-"_s + entries[0].id);
    VELKANI_WAIT_TRUE(shown(u"scheduled-"_s + entries[0].id) == nullptr);
    EXPECT_TRUE(shown(u"scheduled-"_s + entries[1].id));
    tap(u"scheduled-cancel-"_s + entries[1].id);
    VELKANI_WAIT_TRUE(shown(u"scheduled-empty"_s) != nullptr);
    EXPECT_TRUE(shown(u"scheduled-list-sheet"_s)) << "the sheet stays open";
    EXPECT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
}

TEST_F(ScheduledSendTest, a_due_entry_reaches_the_peer_through_the_relay)
{
    scheduleWithChip(u"half an hour on"_s, 1800);
    VELKANI_WAIT_EQ(state().send().scheduledFor(kPeerChat).size(), 1);
    const size_t heldBefore = relayItems(m_peer.id).size();
    m_clock.advance(std::chrono::minutes(29));
    settle();
    EXPECT_TRUE(textsFor(m_peer.id).empty()) << "nothing leaves before its time";

    // Past the due time the clock runs a second at a time, as the
    // connection's own timers expect, until the next sweeps.
    m_clock.advance(std::chrono::minutes(1));
    advanceLive(std::chrono::seconds(45));
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size() > 0, true);
    const Json sent = textsFor(m_peer.id)[0];
    EXPECT_EQ(sent["text"], "half an hour on");
    for (const Json& again : textsFor(m_peer.id))
        EXPECT_EQ(again["mid"], sent["mid"]) << "only redrives of the one message";
    VELKANI_WAIT_TRUE(relayItems(m_peer.id).size() > heldBefore);
    VELKANI_WAIT_TRUE(state().send().scheduledFor(kPeerChat).isEmpty());
}

} // namespace
} // namespace velkani::test
