/*
 * Follows events through EventLog: log() puts them in memory, a timer flushes them two seconds
 * after the latest one, and they end up in the session file once init() has named it. File
 * contents can be compared as whole texts because the manual clock starts at 10:46:52 and the time
 * zone is UTC. A test has to flush and wait for the file queue before it reads the file. The
 * remaining tests cover repeated errors, clipping and scrubbing of data, old session files, the
 * export text and the device line.
 */
#include "tests/diag/diag_fixture.h"

#include "app/diag/build_identity.h"

#include <QDir>
#include <QRegularExpression>

#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kRule = QString(40, u'-');
// Three lines with the rule, which is the 3 in the line counts below.
const QString kHeader = u"Velkani diagnostics · session 20261022_104652 · 1.0.0 (build 397)\n"
                        "note: on-device only · no message content · no PII\n"_s
    + kRule + u'\n';

class EventLogTest : public DiagTest {
protected:
    QString sessionFile() const { return log.diagnosticsDir() + u"/session_"_s + log.sessionId() + u".log"_s; }
    // The device part differs from machine to machine, so it is taken from EventLog itself and not
    // written out.
    QString sessionStartLine() const
    {
        return uR"(2026-10-22T10:46:52.000)"_s
            + uR"(  [lifecycle] session_start  {"id":"20261022_104652","build":397,"env":"beta","rail":"web","device":")"_s
            + EventLog::deviceLine() + u"\"}"_s;
    }
    // Skipping empty parts drops the piece after the last newline, so the size is the number of
    // lines.
    QStringList fileLines() const { return readText(sessionFile()).split(u'\n', Qt::SkipEmptyParts); }
    std::vector<DiagEvent> errors() const
    {
        std::vector<DiagEvent> out;
        for (const auto& e : log.events())
            if (e.cat == u"error")
                out.push_back(e);
        return out;
    }

    // Sits in the derived fixture, so it is built after the clock and the folder and destroyed
    // before them.
    EventLog log { tmp.path() };
};

TEST_F(EventLogTest, session_file_has_header_then_one_line_per_event)
{
    await(log.init());
    EXPECT_EQ(log.sessionId(), u"20261022_104652"_s);
    clock.advance(123ms);
    log.log(u"net", u"hour", Json { { "out_kb", 12 }, { "in_kb", 48 }, { "frames", 310 }, { "reconnects", 0 } });
    // Moves the time off a whole millisecond: the stamp then has six decimals, .123456, where the
    // event before shows three, .123.
    clock.advance(456us);
    log.log(u"ui", u"tap");
    flushToDisk(log);

    EXPECT_EQ(readText(sessionFile()),
        kHeader + sessionStartLine() + u'\n'
            + uR"(2026-10-22T10:46:52.123  [net] hour  {"out_kb":12,"in_kb":48,"frames":310,"reconnects":0})"_s + u'\n'
            + u"2026-10-22T10:46:52.123456  [ui] tap\n"_s);
}

TEST_F(EventLogTest, event_json_form_leaves_out_absent_data)
{
    log.log(u"ui", u"tap");
    log.log(u"msg", u"sent", Json { { "n", 1 } });
    const auto events = log.events();
    EXPECT_EQ(events[0].toJson().dump(), R"({"t":"2026-10-22T10:46:52.000","cat":"ui","action":"tap"})");
    EXPECT_EQ(
        events[1].toJson().dump(), R"({"t":"2026-10-22T10:46:52.000","cat":"msg","action":"sent","data":{"n":1}})");
}

TEST_F(EventLogTest, lines_waiting_for_the_file_are_capped_at_3000_and_written_after_init)
{
    for (int i = 0; i < 3005; ++i)
        log.log(u"msg", u"early", Json { { "i", i } });
    clock.advance(2s); // a flush before init has no file: the lines stay
    await(log.init());
    flushToDisk(log);

    const QStringList lines = fileLines();
    // Header, then 3000 early events at index 3 to 3002, then session_start. That one is logged by
    // init and so carries the later time, 10:46:54.
    ASSERT_EQ(lines.size(), 3 + 3000 + 1);
    EXPECT_TRUE(lines[3].endsWith(uR"([msg] early  {"i":5})"_s)) << lines[3].toStdString();
    EXPECT_TRUE(lines[3002].endsWith(uR"({"i":3004})"_s));
    EXPECT_TRUE(lines[3003].startsWith(u"2026-10-22T10:46:54.000  [lifecycle] session_start"_s));
}

TEST_F(EventLogTest, burst_is_flushed_once_two_seconds_after_its_last_event)
{
    await(log.init());
    log.log(u"a", u"one");
    clock.advance(1500ms);
    log.log(u"a", u"two");
    // Each event starts the two seconds anew, so at this point only the header is in the file.
    clock.advance(1500ms); // 3 s after the first, 1.5 s after the last
    await(log.settled());
    EXPECT_EQ(fileLines().size(), 3);
    clock.advance(500ms);
    await(log.settled());
    // Header plus session_start, "one" and "two", written together.
    EXPECT_EQ(fileLines().size(), 3 + 3);
}

TEST_F(EventLogTest, steady_stream_is_flushed_in_batches_of_3000)
{
    await(log.init());
    for (int i = 0; i < 6500; ++i) {
        log.log(u"relay", u"frame", Json { { "i", i } });
        clock.advance(1s); // never 2 s apart: the timer alone would never fire
    }
    await(log.settled());
    const QStringList lines = fileLines();
    // With session_start there are 6501 lines. The first batch takes it and frames 0 to 2998, the
    // second takes frames 2999 to 5998, and the last 501 still wait for the timer.
    ASSERT_EQ(lines.size(), 3 + 6000);
    EXPECT_TRUE(lines.last().endsWith(uR"({"i":5998})"_s));
}

TEST_F(EventLogTest, same_error_within_30s_is_counted_and_its_next_line_says_repeated)
{
    await(log.init());
    // The calls at 10 s and 20 s fall within 30 s of the line written at 0 s, so they are only
    // counted. The one at 31 s is written with "repeated":2. The span runs from the written line:
    // the previous call was only 11 s earlier.
    for (auto at : { 0s, 10s, 20s, 31s }) {
        clock.set(kDiagStart + at);
        log.logError(u"relay_api", std::runtime_error("boom"));
    }
    const auto written = errors();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].data->dump(), R"({"err":"runtime_error: boom"})");
    EXPECT_EQ(written[1].data->dump(), R"({"err":"runtime_error: boom","repeated":2})");
    // Counts the calls, including the two that got no line of their own.
    EXPECT_EQ(log.errorCount(), 4);

    flushToDisk(log);
    const QStringList lines = fileLines();
    EXPECT_EQ(lines.filter(u"[error] relay_api"_s).size(), 2);
    EXPECT_TRUE(lines.last().startsWith(
        uR"(2026-10-22T10:47:23.000  [error] relay_api  {"err":"runtime_error: boom","repeated":2})"_s));
}

TEST_F(EventLogTest, errors_differing_only_in_data_are_each_written)
{
    log.log(u"error", u"send", Json { { "code", 1 } });
    log.log(u"error", u"send", Json { { "code", 2 } });
    // The same as the first, so it is held back even though another error came in between. Three
    // lines are written and four errors counted.
    log.log(u"error", u"send", Json { { "code", 1 } });
    log.log(u"error", u"send");
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_EQ(log.errorCount(), 4);
}

TEST_F(EventLogTest, ring_drops_the_oldest_beyond_3000)
{
    // Runs to 3000 inclusive, which makes 3001 events, one too many, so event 0 goes.
    for (int i = 0; i <= 3000; ++i)
        log.log(u"msg", u"e", Json { { "i", i } });
    const auto events = log.events();
    ASSERT_EQ(events.size(), 3000u);
    EXPECT_EQ((*events.front().data)["i"], 1);
    EXPECT_EQ((*events.back().data)["i"], 3000);
}

TEST_F(EventLogTest, suspended_log_records_and_counts_nothing)
{
    int notifications = 0;
    QObject::connect(&log, &EventLog::changed, [&] { ++notifications; });
    log.setSuspended(true);
    log.log(u"error", u"duress", Json { { "x", 1 } });
    log.log(u"msg", u"sent");
    EXPECT_TRUE(log.events().empty());
    EXPECT_EQ(log.errorCount(), 0);
    EXPECT_EQ(notifications, 0);
    log.setSuspended(false);
    log.log(u"msg", u"sent");
    // One notification for one event: those from the suspended time are dropped and not delivered
    // later.
    EXPECT_EQ(notifications, 1);
}

TEST_F(EventLogTest, data_is_clipped_in_depth_and_width_and_its_texts_scrubbed)
{
    Json wide = Json::object();
    for (int i = 0; i < 50; ++i)
        wide["k" + std::to_string(i)] = i;
    Json list = Json::array();
    for (int i = 0; i < 45; ++i)
        list.push_back("mail a.b@example.org");
    // The address in the action name is scrubbed as well as those in the data.
    log.log(u"msg", u"see bob@example.org",
        Json { { "deep",
                   { { "l2",
                       { { "l3", { { "l4", { { "l5", 1 } } }, { "n", 7 }, { "b", true }, { "z", nullptr } } } } } } },
            { "wide", wide }, { "list", list }, { "real", 1.5 }, { "accented", "café für bob@example.org" } });
    const DiagEvent event = log.events().back();
    EXPECT_EQ(event.action, u"see <email>"_s);
    const Json& data = *event.data;
    // Three levels of objects stay, and an object below them becomes an ellipsis. Plain values at
    // that same depth, such as n, b and z, are kept.
    EXPECT_EQ(data["deep"]["l2"]["l3"]["l4"], "…");
    EXPECT_EQ(data["deep"]["l2"]["l3"]["n"], 7);
    EXPECT_EQ(data["deep"]["l2"]["l3"]["b"], true);
    EXPECT_TRUE(data["deep"]["l2"]["l3"]["z"].is_null());
    // Objects and lists are both cut at 40 entries, here from 50 keys and 45 items.
    EXPECT_EQ(data["wide"].size(), 40u);
    EXPECT_EQ(data["wide"].items().begin().key(), "k0");
    EXPECT_EQ(data["list"].size(), 40u);
    EXPECT_EQ(data["list"][39], "mail <email>");
    EXPECT_EQ(data["real"], 1.5);
    EXPECT_EQ(data["accented"], "café für <email>");
}

TEST_F(EventLogTest, log_error_extra_entries_follow_err_and_may_replace_it)
{
    log.logError(u"desktop_tray", std::logic_error("bad state"), Json { { "lib", "qt" } });
    // An "err" among the extra entries takes the place of the one built from the message, so the
    // text passed here does not appear.
    log.logError(u"desktop_tray", u"first line\nsecond bob@example.org"_s, Json { { "err", "replaced" }, { "n", 1 } });
    const auto written = errors();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].data->dump(), R"({"err":"logic_error: bad state","lib":"qt"})");
    EXPECT_EQ(written[1].data->dump(), R"({"err":"replaced","n":1})");
    log.logError(u"uncaught", u"first line\nsecond bob@example.org"_s);
    // A plain text has no type name in front, and its line break becomes a space, which keeps the
    // event on one line.
    EXPECT_EQ(errors().back().data->dump(), R"({"err":"first line second <email>"})");
}

// 25 session files from earlier runs: the oldest go, the new file is among
// the 20 left, and the tail comes from the newest old file.
TEST_F(EventLogTest, init_trims_25_old_session_files_to_20_and_keeps_the_newest_tail)
{
    const QString dir = log.diagnosticsDir();
    ASSERT_TRUE(QDir().mkpath(dir));
    // The names run from 090000 to 090024, so sorting by name is sorting by age.
    for (int i = 0; i < 25; ++i)
        writeText(u"%1/session_20261021_0900%2.log"_s.arg(dir).arg(i, 2, 10, QLatin1Char('0')),
            u"Velkani diagnostics · session x · 1.0.0 (build 397)\nnote: n\n"_s + kRule + u"\nline of %1\n\n"_s.arg(i));
    // Not a session file, so the trimming has to pass over it.
    writeText(dir + u"/export_20261021_090000.txt"_s, u"kept"_s);
    await(log.init());

    QStringList left = QDir(dir).entryList({ u"session_*"_s }, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), 20);
    // With the new file there are 26, so the six oldest, 00 to 05, are removed and 19 old ones
    // stay.
    EXPECT_EQ(left.first(), u"session_20261021_090006.log"_s);
    EXPECT_EQ(left.last(), u"session_20261022_104652.log"_s);
    EXPECT_TRUE(QFile::exists(dir + u"/export_20261021_090000.txt"_s));

    const QString text = log.exportText();
    // The old file has five lines, but its title, note, rule and blank line are left out, so one
    // line is counted.
    EXPECT_TRUE(text.endsWith(u"previous session · last lines before it ended (newest first)\n"_s + kRule
        + u"\nsession file: session_20261021_090024.log · 1 lines, showing 1\nline of 24\n"_s))
        << text.toStdString();
}

TEST_F(EventLogTest, previous_tail_shows_the_newest_250_of_its_lines_newest_first)
{
    const QString dir = log.diagnosticsDir();
    ASSERT_TRUE(QDir().mkpath(dir));
    QString old = u"Velkani diagnostics · session 20261021_090000 · 1.0.0 (build 397)\nnote: x\n"_s + kRule + u'\n';
    for (int i = 0; i < 1000; ++i)
        old += u"event %1\n"_s.arg(i);
    // A header from a clear can stand in the middle of a file. It is not counted either, so the
    // total stays at 1000.
    old += u"Velkani diagnostics · session 20261021_090000 (cleared)\n"_s + kRule + u"\n\n"_s;
    writeText(dir + u"/session_20261021_090000.log"_s, old);
    await(log.init());

    const QString text = log.exportText();
    const qsizetype start = text.indexOf(u"session file: "_s);
    ASSERT_GE(start, 0);
    const QStringList tail = text.mid(start).split(u'\n');
    // One title line, 250 events and the empty piece after the last newline.
    ASSERT_EQ(tail.size(), 1 + 250 + 1); // the last line ends with a newline
    EXPECT_EQ(tail[0], u"session file: session_20261021_090000.log · 1000 lines, showing 250"_s);
    EXPECT_EQ(tail[1], u"event 999"_s);
    // Newest first from 999, so the 250th line is event 750.
    EXPECT_EQ(tail[250], u"event 750"_s);
}

TEST_F(EventLogTest, clear_while_a_flush_is_queued_writes_no_old_line_after_the_cleared_header)
{
    await(log.init());
    // Fewer than the 3000 that make a batch, so nothing is flushed before the timer fires.
    for (int i = 0; i < 2000; ++i)
        log.log(u"msg", u"old", Json { { "i", i } });
    clock.advance(2s); // the flush of the old lines is now queued, not done
    // Still unwritten when clear() comes, so this line has to go as well.
    log.logError(u"boom", u"x"_s);
    await(log.clear());
    log.log(u"msg", u"new");
    flushToDisk(log);

    // The whole file is compared, so the first header and the queued lines must be gone as well.
    EXPECT_EQ(readText(sessionFile()),
        u"Velkani diagnostics · session 20261022_104652 (cleared)\n"_s + kRule
            + u"\n2026-10-22T10:46:54.000  [msg] new\n"_s);
    EXPECT_EQ(log.events().size(), 1u);
    // Clearing empties the events but leaves the error count.
    EXPECT_EQ(log.errorCount(), 1);
    // The same error within 30 s is still held back, so no event is added beside "new".
    log.logError(u"boom", u"x"_s); // the memo survives the clear
    EXPECT_EQ(log.events().size(), 1u);
}

TEST_F(EventLogTest, export_lists_build_facts_then_events_newest_first)
{
    await(log.init());
    log.log(u"msg", u"sent", Json { { "n", 1 } });
    log.logError(u"relay_api", u"down"_s);
    // Sets the time of the export one minute after the events, so the two cannot be mixed up
    // below.
    clock.advance(1min);

    // The three events are session_start, the message and the error, listed in reverse. With no
    // older session file the text ends at the last event, without the part on a previous session.
    const QStringList expected = {
        u"Velkani diagnostics export"_s,
        u"generated: 2026-10-22T10:47:52.000"_s,
        u"build:     Velkani 1.0.0 :B397 - Linux"_s,
        u"env:       beta · rail: web"_s,
        u"commit:    %1 · built: %2 · Qt: %3"_s.arg(buildCommitId(), buildTime(), toolkitVersion()),
        u"side-car: none (real build, from a real door)"_s,
        u"wake:      n/a (not Android)"_s,
        u"device:    "_s + EventLog::deviceLine(),
        u"errors:    1 this session"_s,
        u"session:   20261022_104652"_s,
        u"events:    3  (this session · newest first)"_s,
        u"note: on-device only · no message content · no PII"_s,
        kRule,
        uR"(2026-10-22T10:46:52.000  [error] relay_api  {"err":"down"})"_s,
        uR"(2026-10-22T10:46:52.000  [msg] sent  {"n":1})"_s,
        sessionStartLine(),
    };
    EXPECT_EQ(log.exportText(), expected.join(u'\n'));

    const auto saved = await(log.saveToFile());
    ASSERT_TRUE(saved);
    // The file is named after the session and not after the minute in which it was saved.
    EXPECT_EQ(*saved, log.diagnosticsDir() + u"/export_20261022_104652.txt"_s);
    EXPECT_EQ(readText(*saved), expected.join(u'\n'));
}

TEST_F(EventLogTest, unwritable_folder_leaves_the_log_working_in_memory)
{
    // A file stands where the log expects its base folder, so no folder can be made below it.
    const QString blocker = tmp.filePath(u"not_a_folder"_s);
    writeText(blocker, u"x"_s);
    EventLog stuck(blocker);
    await(stuck.init());
    stuck.log(u"msg", u"sent");
    flushToDisk(stuck);
    EXPECT_EQ(stuck.sessionId(), u"20261022_104652"_s);
    // session_start and the message: init still names the session and logs its start.
    EXPECT_EQ(stuck.events().size(), 2u);
    EXPECT_FALSE(await(stuck.saveToFile()));
    await(stuck.clear());
    EXPECT_TRUE(stuck.events().empty());
}

TEST_F(EventLogTest, old_diagnostics_folder_moves_into_the_new_one)
{
    const QString legacy = tmp.filePath(u"velkani_diag"_s);
    // The subfolder must not keep the old folder from being removed.
    ASSERT_TRUE(QDir().mkpath(legacy + u"/nested"_s));
    writeText(legacy + u"/session_20250101_000000.log"_s, u"old line\n"_s);
    writeText(legacy + u"/export_20250101_000000.txt"_s, u"old export"_s);
    await(log.init());

    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(readText(log.diagnosticsDir() + u"/export_20250101_000000.txt"_s), u"old export"_s);
    // The moved file already counts as the previous session, so init has to move the folder before
    // it reads the tail.
    EXPECT_TRUE(
        log.exportText().endsWith(u"session file: session_20250101_000000.log · 1 lines, showing 1\nold line\n"_s));
}

TEST_F(EventLogTest, init_runs_once)
{
    await(log.init());
    // A second run would give the session the id 20261022_104657 and log another session_start;
    // both checks below would see it.
    clock.advance(5s);
    await(log.init());
    EXPECT_EQ(log.sessionId(), u"20261022_104652"_s);
    EXPECT_EQ(log.events().size(), 1u);
}

TEST_F(EventLogTest, device_line_names_os_cores_language_and_utc_offset)
{
    // The language stands without its region: neither an underscore nor a hyphen may follow it.
    static const QRegularExpression form(u"^linux \\S.* · [1-9][0-9]* cores · lang [^ _-]+ · UTC\\+00:00$"_s);
    EXPECT_TRUE(form.match(EventLog::deviceLine()).hasMatch()) << EventLog::deviceLine().toStdString();

    // The sign in a TZ value is the reverse of the usual one: IST-05:30 lies east of Greenwich and
    // reads UTC+05:30.
    for (const auto& [zone, offset] :
        { std::pair { "IST-05:30", u"UTC+05:30" }, std::pair { "NST+03:30", u"UTC-03:30" } }) {
        qputenv("TZ", zone);
        // Makes the C library read TZ again after the change.
        tzset();
        EXPECT_TRUE(EventLog::deviceLine().endsWith(offset)) << EventLog::deviceLine().toStdString();
    }
    // The zone holds for the process and the fixture sets it once per suite, so it is put back for
    // the tests that follow.
    qputenv("TZ", "UTC");
    tzset();
}

} // namespace
} // namespace velkani::test
