// Update checks against a latest-build document served by the local relay
// server on loopback, on the manual clock; release-note cleaning and the
// launch markers on real files.

#include "app/diag/build_identity.h"
#include "app/net/transport/deployment.h"
#include "app/net/update/update_gate.h"
#include "app/net/update/update_service.h"
#include "relay/relay_server.h"
#include "tests/net/net_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {

// Checks how UpdateService reads a latest-build document and how UpdateGate decides when to ask
// for it. The fixture serves the document from a loopback server, and tests change the answer
// between checks through the shared body and status fields. Outcomes are read in three places: the
// service's pending values, the diagnostic events logged since a mark, and the requests the server
// received. Time moves only through the manual clock, so limits of seconds or half hours are
// tested without waiting. The static parsing functions are tested from tables without a server,
// and this printer makes their failed comparisons readable.
void PrintTo(const ReleaseNotes& notes, std::ostream* os)
{
    *os << notes.build << " \"" << notes.title.toStdString() << "\" [" << notes.lines.join(u" | "_s).toStdString()
        << ']';
}

namespace {

// One above 397, the build that the expected events name as the running one.
constexpr int kNewer = 398;

// The windows leg decides whether there is a newer build, and the notes entry is matched to it by
// its own build number. The title carries the "Build 398 · " prefix so that the tests can see it
// removed.
Json newerDocument()
{
    return Json { { "windows", { { "build", kNewer } } },
        { "notes",
            Json::array({ { { "build", kNewer }, { "title", "Build 398 · Calmer sync" },
                { "notes", { "Fixed a crash" } } } }) } };
}

// The one event of `action` under "update" since `mark`, or null.
Json eventData(const QString& action, size_t mark)
{
    const auto events = test::eventsOf(u"update"_s, mark);
    std::vector<Json> found;
    for (const DiagEvent& e : events) {
        // An event without data also ends up as null, so a null result means either no such event
        // or one that carried nothing.
        if (e.action == action)
            found.push_back(e.data.value_or(Json()));
    }
    // More than one match fails the test but does not stop it; the first match is still returned.
    EXPECT_LE(found.size(), 1u) << action.toStdString();
    return found.empty() ? Json() : found.front();
}

QStringList actionsSince(size_t mark)
{
    // Keeps the order of the log, so callers can compare whole sequences, or check for silence
    // with an empty list.
    QStringList actions;
    for (const DiagEvent& e : test::eventsOf(u"update"_s, mark))
        actions.append(e.action);
    return actions;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed assertion leaves only this helper, and the calling test runs on. The file is
    // flushed and closed when `file` goes out of scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The fallback text keeps a file that cannot be opened apart from an empty one when contents
    // are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads status and body when a request arrives, so a test can change the next answer
        // without registering the route again. The body goes out only with status 200; any other
        // code gets an empty response.
        relay::Handler serve = [this](const relay::RelayRequest& request) {
            requests.push_back(request);
            return status == 200 ? relay::RelayResponse::text(200, body, "application/json")
                                 : relay::RelayResponse::empty(status);
        };
        server.route("GET", u"/downloads/latest.json"_s, std::move(serve));
        // The server has to listen before the service is built, because the port is part of the
        // service's origin.
        const quint16 port = server.listen(QHostAddress::LocalHost);
        ASSERT_NE(port, 0);
        service = std::make_unique<UpdateService>(
            UpdateService::Settings { u"http://127.0.0.1:"_s + QString::number(port), dir.path() });
        QObject::connect(service.get(), &UpdateService::changed, [this] { ++changes; });
        gate = std::make_unique<UpdateGate>(*service);
    }
    void TearDown() override
    {
        // Lets a check still in flight finish while the server and the service exist, since its
        // completion reaches into both.
        EXPECT_TRUE(test::spinUntil([this] { return !gate->checking(); }));
    }

    // The answer stays in force for all later requests until body or status is changed.
    void serve(const Json& document, int code = 200)
    {
        body = QByteArray::fromStdString(document.dump());
        status = code;
    }
    std::optional<int> checkNotify() { return await(service->checkNotify()); }
    QString marker(const QString& name) const { return dir.filePath(name); }

    // Members are destroyed in reverse order: the gate goes before the service it was built on,
    // and both go before the server, the marker folder and the clock.
    test::ManualClock clock;
    QTemporaryDir dir;
    relay::RelayServer server;
    std::vector<relay::RelayRequest> requests;
    QByteArray body;
    int status = 200;
    int changes = 0;
    std::unique_ptr<UpdateService> service;
    std::unique_ptr<UpdateGate> gate;
};

TEST_F(UpdateTest, newer_build_becomes_pending_with_its_notes_over_a_plain_request)
{
    serve(newerDocument());
    const size_t mark = test::logMark();
    EXPECT_EQ(checkNotify(), kNewer);

    EXPECT_EQ(service->pendingBuild(), kNewer);
    ASSERT_TRUE(service->pendingNotes());
    // The title lost its "Build 398 · " prefix because that number is the announced build.
    EXPECT_EQ(*service->pendingNotes(), (ReleaseNotes { kNewer, u"Calmer sync"_s, { u"Fixed a crash"_s } }));
    EXPECT_TRUE(service->lastReached());
    // One signal covers both the new build and its notes.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(
        eventData(u"notify_found"_s, mark), (Json { { "host", "127.0.0.1" }, { "said", kNewer }, { "have", 397 } }));
    // The plain client: none of the relay client's headers.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].header("x-velkani-proto"));

    // The same answer again changes nothing observable.
    checkNotify();
    // Still 1: a check that finds the same build and notes does not signal a change.
    EXPECT_EQ(changes, 1);
}

// Each row runs after a check that made build 398 pending.
TEST_F(UpdateTest, answers_without_a_newer_build_clear_and_failures_keep_the_pending_values)
{
    // `cleared` tells whether the pending build and notes are dropped, `reached` what
    // lastReached() reports afterwards. In this table the two go together: a readable answer
    // settles the question, a failure leaves the earlier finding in place.
    struct Row {
        const char* name;
        int code;
        QByteArray body;
        const char* action;
        Json data;
        bool cleared;
        bool reached;
    };
    // A build of 12.9 is read as 12, and a missing windows leg is logged as 0 with its own reason,
    // even though another leg says 500. Cut-off JSON fails in the parser, while [398] parses but
    // is not an object; the two are told apart by `err`.
    const Row rows[] = {
        { "same build", 200, R"({"windows": {"build": 397}})", "notify_none",
            { { "host", "127.0.0.1" }, { "said", 397 }, { "have", 397 }, { "why", "not_newer" } }, true, true },
        { "older build", 200, R"({"windows": {"build": 12.9}})", "notify_none",
            { { "host", "127.0.0.1" }, { "said", 12 }, { "have", 397 }, { "why", "not_newer" } }, true, true },
        { "no windows leg", 200, R"({"ios": {"build": 500}})", "notify_none",
            { { "host", "127.0.0.1" }, { "said", 0 }, { "have", 397 }, { "why", "no_leg" } }, true, true },
        { "not found", 404, "", "notify_http", { { "host", "127.0.0.1" }, { "code", 404 } }, false, false },
        { "server error", 500, "", "notify_http", { { "host", "127.0.0.1" }, { "code", 500 } }, false, false },
        { "malformed json", 200, "{\"windows\": {", "notify_unreachable",
            { { "host", "127.0.0.1" }, { "err", "parse_error" } }, false, false },
        { "not an object", 200, "[398]", "notify_unreachable",
            { { "host", "127.0.0.1" }, { "err", "MalformedDocument" } }, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from a pending build again, as the row before may have cleared it.
        // Without this, a row that should keep the values would have nothing to keep.
        serve(newerDocument());
        ASSERT_EQ(checkNotify(), kNewer);
        body = row.body;
        status = row.code;
        // Marked after the preparing check, so its notify_found event is not among those examined.
        const size_t mark = test::logMark();

        EXPECT_EQ(checkNotify(), std::nullopt);
        EXPECT_EQ(eventData(QString::fromUtf8(row.action), mark), row.data);
        EXPECT_EQ(service->lastReached(), row.reached);
        EXPECT_EQ(service->pendingBuild().has_value(), !row.cleared);
        EXPECT_EQ(service->pendingNotes().has_value(), !row.cleared);
    }
}

TEST_F(UpdateTest, unreachable_origin_logs_the_error_type_and_keeps_the_pending_values)
{
    serve(newerDocument());
    ASSERT_EQ(checkNotify(), kNewer);
    // The service keeps the same origin, but nothing listens on that port any more, so the
    // connection itself fails rather than the answer.
    server.close();
    const size_t mark = test::logMark();

    EXPECT_EQ(checkNotify(), std::nullopt);
    EXPECT_EQ(eventData(u"notify_unreachable"_s, mark), (Json { { "host", "127.0.0.1" }, { "err", "NetError" } }));
    EXPECT_EQ(service->pendingBuild(), kNewer);
    EXPECT_TRUE(service->pendingNotes());
    EXPECT_FALSE(service->lastReached());
}

TEST_F(UpdateTest, check_in_flight_refuses_a_second_one_and_times_out_after_15_s)
{
    // The request is accepted but never answered, so only the time limit can end this check.
    server.addHook([](const relay::RelayRequest&) { return std::optional(relay::HookAction::hold()); });
    const size_t mark = test::logMark();
    auto first = gate->check(u"manual"_s, true);
    // The clock may move only once the request is at the server; this way the limit runs out on a
    // request that is really under way.
    ASSERT_TRUE(test::spinUntil([this] { return !server.logOf(u"http"_s).empty(); }));

    EXPECT_TRUE(gate->checking());
    // Even a forced check is turned away while another runs. It resolves to false at once, without
    // waiting for the first.
    EXPECT_FALSE(await(gate->check(u"gate_tap"_s, true)));
    clock.advance(14s);
    EXPECT_TRUE(gate->checking());
    // 14 s left the check running, and this second makes it 15.
    clock.advance(1s);
    EXPECT_FALSE(await(std::move(first)));

    EXPECT_FALSE(gate->checking());
    EXPECT_EQ(server.logOf(u"http"_s).size(), 1u);
    // The refused check left no event; the list holds only the first check and its timeout.
    EXPECT_EQ(actionsSince(mark), (QStringList { u"check"_s, u"notify_unreachable"_s }));
    EXPECT_EQ(eventData(u"check"_s, mark), (Json { { "why", "manual" } }));
}

TEST_F(UpdateTest, unforced_checks_within_60_s_return_the_last_result_without_a_request)
{
    serve(newerDocument());
    // Not forced, but it runs, as there is no earlier check to be too close to.
    EXPECT_TRUE(await(gate->check(u"cold_start"_s)));
    clock.advance(30s);
    const size_t mark = test::logMark();
    // 30 s after the first check: the true is the remembered result, as the unchanged request
    // count and the empty event list show.
    EXPECT_TRUE(await(gate->check(u"resume"_s)));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(actionsSince(mark).isEmpty());

    // A forced check runs at once and restarts the 60 s.
    status = 404;
    // False although build 398 is still pending: the result follows this check's own outcome, and
    // a 404 does not clear the pending values.
    EXPECT_FALSE(await(gate->check(u"manual"_s, true)));
    EXPECT_EQ(requests.size(), 2u);
    clock.advance(30s);
    // 60 s after the first check but only 30 s after the forced one, so the remembered false comes
    // back without a request.
    EXPECT_FALSE(await(gate->check(u"resume"_s)));
    EXPECT_EQ(requests.size(), 2u);
    clock.advance(30s);
    // The body from serve() is still set, so the status alone brings the newer build back. The
    // forced check is now exactly 60 s old, which is enough for an unforced one to run.
    status = 200;
    EXPECT_TRUE(await(gate->check(u"resume"_s)));
    EXPECT_EQ(requests.size(), 3u);
}

TEST(UpdateGateDue, sixty_seconds_apart_in_either_direction)
{
    const std::chrono::microseconds now = 1'000'000'000s;
    EXPECT_TRUE(UpdateGate::due(std::nullopt, now));
    // One microsecond short of the minute is too early, while exactly 60 s is due.
    EXPECT_FALSE(UpdateGate::due(now - 59'999'999us, now));
    EXPECT_TRUE(UpdateGate::due(now - 60s, now));
    // A last check that lies in the future counts by its distance. At 30 s ahead it still holds
    // checks back; from 60 s on it no longer does, or a clock set back by a day would block them
    // for that day.
    EXPECT_FALSE(UpdateGate::due(now + 30s, now));
    EXPECT_TRUE(UpdateGate::due(now + 60s, now)); // the clock went back
}

TEST_F(UpdateTest, start_runs_once_with_bookkeeping_cold_start_and_ticks_until_stopped)
{
    // Two leftover markers and the number of an earlier build give start() something to do in each
    // of its bookkeeping steps.
    writeFile(marker(u"update-dismissed"_s), "1");
    writeFile(marker(u"update-auto-off"_s), "1");
    writeFile(marker(u"last-run-build"_s), "396");
    serve(newerDocument());
    const auto started = clock.sinceEpoch();
    const size_t mark = test::logMark();

    gate->start();
    // start() only launches the cold-start check, so its outcome has to be awaited before the
    // events are compared.
    ASSERT_TRUE(test::spinUntil([this] { return !gate->checking(); }));
    EXPECT_TRUE(gate->started());
    EXPECT_EQ(actionsSince(mark),
        (QStringList { u"legacy_marker_removed"_s, u"legacy_marker_removed"_s, u"update_applied"_s, u"check"_s,
            u"notify_found"_s }));
    // legacy_marker_removed occurs twice, which eventData() would report as a failure, so these
    // events are read by position. The exact list compared above fixes what each index holds.
    const auto events = test::eventsOf(u"update"_s, mark);
    EXPECT_EQ(*events[0].data, (Json { { "f", "update-dismissed" } }));
    EXPECT_EQ(*events[1].data, (Json { { "f", "update-auto-off" } }));
    EXPECT_EQ(*events[2].data, (Json { { "from", 396 }, { "to", 397 } }));
    EXPECT_EQ(*events[3].data, (Json { { "why", "cold_start" } }));
    EXPECT_FALSE(QFile::exists(marker(u"update-dismissed"_s)));
    EXPECT_FALSE(QFile::exists(marker(u"update-auto-off"_s)));
    EXPECT_EQ(readFile(marker(u"last-run-build"_s)), "397");

    // Started already: even once a check would be due, nothing happens.
    clock.advance(61s);
    const size_t again = test::logMark();
    gate->start();
    EXPECT_TRUE(actionsSince(again).isEmpty());
    EXPECT_EQ(requests.size(), 1u);

    // Moves the clock to the n-th 30-minute period after the first start
    // (exactly, so the request a tick starts is not timed out inside the same
    // move): the "check" data logged on the way.
    const auto checkAtPeriod = [&](int n) {
        const size_t from = test::logMark();
        // Counted from the first start rather than from the current time, because the 61 s above
        // have already passed. For n = 1 the clock moves on by 28 min 59 s, to exactly 30 min.
        clock.set(started + n * std::chrono::microseconds(30min));
        EXPECT_TRUE(test::spinUntil([this] { return !gate->checking(); }));
        return eventData(u"check"_s, from);
    };
    EXPECT_EQ(checkAtPeriod(1), (Json { { "why", "tick" } }));
    EXPECT_EQ(checkAtPeriod(2), (Json { { "why", "tick" } }));
    // The cold start and two ticks.
    EXPECT_EQ(requests.size(), 3u);

    gate->stop();
    EXPECT_FALSE(gate->started());
    // The third period passes without a check: stop() ended the ticks, and null means no event was
    // logged.
    EXPECT_EQ(checkAtPeriod(3), Json());
    EXPECT_EQ(requests.size(), 3u);

    const size_t restart = test::logMark();
    // The gate can be started again after a stop. This happens at period 3, so the first tick of
    // the new run falls on period 4.
    gate->start();
    ASSERT_TRUE(test::spinUntil([this] { return !gate->checking(); }));
    EXPECT_EQ(eventData(u"check"_s, restart), (Json { { "why", "cold_start" } }));
    EXPECT_EQ(checkAtPeriod(4), (Json { { "why", "tick" } }));
    // Three before the stop, then the second cold start and its tick.
    EXPECT_EQ(requests.size(), 5u);
}

TEST_F(UpdateTest, launch_marker_logs_a_changed_build_and_is_rewritten_unless_it_names_this_one)
{
    // `marker` is the file's content before the launch, with nullopt for no file. `from` is the
    // build the event should name, with nullopt for no event.
    struct Row {
        const char* name;
        std::optional<QByteArray> marker;
        std::optional<int> from;
        QByteArray after;
    };
    // A changed build is logged in both directions, so 401 counts as well as 396. Text that is no
    // number is replaced silently. Blanks around 397 are ignored in the comparison, and since the
    // marker names this build the file keeps them.
    const Row rows[] = {
        { "first launch", std::nullopt, std::nullopt, "397" },
        { "older build", QByteArray("396"), 396, "397" },
        { "newer build", QByteArray("401\n"), 401, "397" },
        { "not a number", QByteArray("abc"), std::nullopt, "397" },
        { "this build with blanks", QByteArray(" 397\n"), std::nullopt, " 397\n" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder per row; the first launch's does not exist yet.
        const QString folder = dir.filePath(QString::fromUtf8(row.name));
        const QString path = folder + u"/last-run-build"_s;
        // On the first launch even the folder is missing, so noteLaunch() has to create it for the
        // marker to be found below.
        if (row.marker) {
            ASSERT_TRUE(QDir().mkpath(folder));
            writeFile(path, *row.marker);
        }
        UpdateService launched(UpdateService::Settings { u"http://127.0.0.1:9"_s, folder });
        const size_t mark = test::logMark();

        launched.noteLaunch();
        const Json applied = row.from ? Json { { "from", *row.from }, { "to", 397 } } : Json();
        EXPECT_EQ(eventData(u"update_applied"_s, mark), applied);
        EXPECT_EQ(readFile(path), row.after);
    }
}

TEST_F(UpdateTest, missing_legacy_markers_are_no_event)
{
    const size_t mark = test::logMark();
    // Removal is logged only for a marker that was there, and the fresh folder has none.
    service->forgetLegacyMarkers();
    EXPECT_TRUE(actionsSince(mark).isEmpty());
}

TEST(UpdateNotifyBuild, reads_the_truncated_build_of_the_requested_leg)
{
    struct Row {
        const char* name;
        const char* document;
        bool ios;
        std::optional<int> build;
    };
    // Fractions are cut off, not rounded: 398.9 gives 398. A number written as text is not
    // converted, and 1e300, far beyond an int, gives nothing instead of some wrapped value.
    // Another platform's leg does not stand in for the requested one.
    const Row rows[] = {
        { "integer", R"({"windows": {"build": 398}})", false, 398 },
        { "real", R"({"windows": {"build": 398.9}})", false, 398 },
        { "ios leg", R"({"windows": {"build": 398}, "ios": {"build": 12}})", true, 12 },
        { "no leg", R"({"ios": {"build": 398}})", false, std::nullopt },
        { "leg not an object", R"({"windows": 398})", false, std::nullopt },
        { "build as text", R"({"windows": {"build": "398"}})", false, std::nullopt },
        { "build out of range", R"({"windows": {"build": 1e300}})", false, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateService::notifyBuild(Json::parse(row.document), row.ios), row.build);
    }
}

TEST(UpdateNotesFor, lines_and_title_are_cleaned_cut_and_capped)
{
    // 398 x, two blanks and 100 y make 500 characters. Cutting at 399 leaves the x and one blank,
    // trimming removes the blank, and the ellipsis makes 399 in the end. The 400 characters of
    // `exact` are still allowed and stay whole.
    const QString longLine = QString(398, u'x') + u"  "_s + QString(100, u'y');
    const QString exact = QString(400, u'z');
    // An emoji across the cut keeps neither half.
    const QString emojiAtCut = QString(398, u'e') + u"😀"_s + QString(10, u'e');
    Json many = Json::array();
    for (int i = 1; i <= 25; ++i)
        many.push_back("line " + std::to_string(i));
    QStringList first24;
    for (int i = 1; i <= 24; ++i)
        first24.append(u"line "_s + QString::number(i));

    struct Row {
        const char* name;
        Json entry; // the notes entry for build 398
        std::optional<ReleaseNotes> notes;
    };
    const auto notes = [](QString title, QStringList lines) {
        return ReleaseNotes { 398, std::move(title), std::move(lines) };
    };
    // Entries that are blank or not text are dropped from the lines, yet a title of 7 is turned
    // into text. An unusable title only empties the title, while an entry without a usable line
    // yields no notes at all, whatever its title. The entry with build 398.5 still matches 398, as
    // the fraction is cut off.
    const Row rows[] = {
        { "control characters become blanks and ends are trimmed",
            { { "build", 398 }, { "notes", { "\n Faster\tstart\x01up\x7f ", "  ", "", 5, nullptr, " \r\n" } } },
            notes({}, { u"Faster start up"_s }) },
        { "long lines are cut to 399 trimmed and an ellipsis",
            { { "build", 398 }, { "notes", { longLine, exact, emojiAtCut } } },
            notes({}, { QString(398, u'x') + u"…"_s, exact, QString(398, u'e') + u"…"_s }) },
        { "only the first 24 lines", { { "build", 398 }, { "notes", many } }, notes({}, first24) },
        { "build prefix of this build leaves the title",
            { { "build", 398 }, { "title", "Build 398 · Calmer sync" }, { "notes", { "a" } } },
            notes(u"Calmer sync"_s, { u"a"_s }) },
        { "prefix without blanks", { { "build", 398 }, { "title", "Build 398·Calmer" }, { "notes", { "a" } } },
            notes(u"Calmer"_s, { u"a"_s }) },
        { "prefix of another build stays",
            { { "build", 398 }, { "title", "Build 397 · Calmer sync" }, { "notes", { "a" } } },
            notes(u"Build 397 · Calmer sync"_s, { u"a"_s }) },
        { "title that is a number", { { "build", 398 }, { "title", 7 }, { "notes", { "a" } } },
            notes(u"7"_s, { u"a"_s }) },
        { "title over 400 characters is dropped",
            { { "build", 398 }, { "title", QString(401, u't') }, { "notes", { "a" } } }, notes({}, { u"a"_s }) },
        { "rewrite applies to lines and title",
            { { "build", 398.5 }, { "title", "For @maker" }, { "notes", { "Ask @maker" } } },
            notes(u"For Maker"_s, { u"Ask Maker"_s }) },
        { "no usable line", { { "build", 398 }, { "title", "Only a title" }, { "notes", { " ", 3 } } }, std::nullopt },
        { "notes not a list", { { "build", 398 }, { "notes", "a" } }, std::nullopt },
        { "entry for another build", { { "build", 397 }, { "notes", { "a" } } }, std::nullopt },
    };
    // Copies the text first, because replace() changes the string it is called on.
    const UpdateService::TextRewrite rewrite
        = [](const QString& text) { return QString(text).replace(u"@maker"_s, u"Maker"_s); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The text and the number in front of the entry are no objects and must be passed over,
        // not end the search.
        const Json document { { "notes", Json::array({ "skipped", 4, row.entry }) } };
        EXPECT_EQ(UpdateService::notesFor(document, 398, rewrite), row.notes);
    }
}

TEST(UpdateNotesFor, only_the_first_entry_of_a_build_counts)
{
    // The first entry for 398 has no lines, so there are no notes; the usable second entry is not
    // tried.
    const Json document = Json::parse(R"({"notes": [{"build": 398, "notes": []}, {"build": 398, "notes": ["a"]}]})");
    EXPECT_EQ(UpdateService::notesFor(document, 398), std::nullopt);
    // A single object in place of the list is not accepted as an entry, and a document without
    // notes gives nothing either.
    EXPECT_EQ(UpdateService::notesFor(Json::parse(R"({"notes": {"build": 398}})"), 398), std::nullopt);
    EXPECT_EQ(UpdateService::notesFor(Json::object(), 398), std::nullopt);
}

TEST(UpdateRoutes, this_platform_announces_the_download_page_without_locking)
{
    // These three values hold for the platform the tests are built for. A supported in-app update
    // or another route would need different expectations here.
    EXPECT_FALSE(UpdateService::supported());
    EXPECT_FALSE(UpdateService::instance().enforced());
    EXPECT_EQ(UpdateGate::route(), UpdateRoute::downloadPage);

    const QString origin = Deployment::current().webOrigin;
    // inApp has no address to open. Two routes are built on the deployment's web origin, so they
    // follow whichever deployment is current, while the other two are fixed store schemes.
    const struct {
        UpdateRoute route;
        const char* text;
        std::optional<QString> uri;
    } rows[] = {
        { UpdateRoute::inApp, "UpdateRoute.inApp", std::nullopt },
        { UpdateRoute::testFlight, "UpdateRoute.testFlight", u"itms-beta://"_s },
        { UpdateRoute::windowsZip, "UpdateRoute.windowsZip", origin + u"/download.html#win-card"_s },
        { UpdateRoute::windowsStore, "UpdateRoute.windowsStore", u"ms-windows-store://downloadsandupdates"_s },
        { UpdateRoute::downloadPage, "UpdateRoute.downloadPage", origin + u"/get"_s },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(updateRouteText(row.route), QString::fromUtf8(row.text));
        const std::optional<QUrl> uri = UpdateGate::externalUri(row.route);
        // Compared as optional text, so a route without an address and one with an empty address
        // stay different.
        EXPECT_EQ(uri ? std::optional(uri->toString()) : std::nullopt, row.uri);
    }
}

} // namespace
} // namespace velkani
