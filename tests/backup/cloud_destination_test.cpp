// The cloud destination against the local relay's cloud service over TLS:
// the signed body and its text form, files up and down, the profile
// snapshot and wiping, every captured signature checked again in Python,
// the service's refusals and the network's failures in the user's words.

#include "app/backup/backup_names.h"
#include "app/backup/cloud_destination.h"
#include "app/backup/velkani_cloud.h"
#include "app/util/json_parse.h"
#include "tests/backup/cloud_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using test::kCloudSeed;
using CloudDestinationTest = test::CloudFixture;

// Nothing is sent here: the static helpers are compared with fixed strings, and signed_ is called
// directly so that the exact bytes under the signature can be seen.
TEST_F(CloudDestinationTest, texts_regions_names_and_the_signed_body)
{
    // Three bytes fill four characters exactly. Two bytes would end in a padding sign in ordinary
    // base64 (YWI=), and here it is left off.
    EXPECT_EQ(VelkaniCloud::b64("abc"), u"YWJj"_s);
    EXPECT_EQ(VelkaniCloud::b64("ab"), u"YWI"_s);
    // The bits 11111011 11111111 split into 62, 63 and 60, so this one value covers both
    // characters in which the URL alphabet differs from the ordinary one, plus a last digit made
    // of leftover bits.
    EXPECT_EQ(VelkaniCloud::b64(QByteArray::fromHex("fbff")), u"-_8"_s);
    // The length of a public key: 256 bits at 6 bits a character need 43 characters without
    // padding.
    EXPECT_EQ(VelkaniCloud::b64(QByteArray(32, 'x')).size(), 43);
    // The cell has to match whole: a host name that merely starts with "cell2" falls back to
    // Europe, as does an empty cell.
    for (const auto& [cell, region] : std::initializer_list<std::pair<QString, QString>> { { u"cell2"_s, u"in"_s },
             { u"cell1"_s, u"eu"_s }, { u"cell2.relay.velkani.app"_s, u"eu"_s }, { QString(), u"eu"_s } })
        EXPECT_EQ(VelkaniCloud::regionForCell(cell), region) << cell.toStdString();

    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    EXPECT_EQ(VelkaniCloud::nameFor(at, u"0a1b2c3d"_s), u"20260304050607-0a1b2c3d.vlkb"_s);
    EXPECT_EQ(VelkaniCloud::timeOf(u"20260304050607-0a1b2c3d.vlkb"_s), at);
    // The shape is right but there is no month 13, so the digits must form a real date as well.
    EXPECT_EQ(VelkaniCloud::timeOf(u"20261304050607-0a1b2c3d.vlkb"_s), std::nullopt);
    EXPECT_TRUE(VelkaniCloud::timeOf(VelkaniCloud::nameFor(at, std::nullopt)));
    // Each name breaks one rule: upper case hex, a time without seconds, a character after the
    // ending, and another ending.
    for (const QString& other : { u"20260304050607-0A1B2C3D.vlkb"_s, u"202603040506-0a1b2c3d.vlkb"_s,
             u"20260304050607-0a1b2c3d.vlkbx"_s, u"20260304050607-0a1b2c3d.velkani"_s })
        EXPECT_EQ(VelkaniCloud::timeOf(other), std::nullopt) << other.toStdString();
    // Without a chain, eight lower case hex digits are made up. Upper case ones would give a name
    // that timeOf cannot read back.
    const QRegularExpression randomChain(uR"(^20260304050607-[0-9a-f]{8}\.vlkb$)"_s);
    EXPECT_TRUE(randomChain.match(VelkaniCloud::nameFor(at, std::nullopt)).hasMatch());

    // The rule evaluated again in Python, for times given in other zones.
    Json names = Json::array();
    // 10:36:07 at 19800 seconds (5:30 hours) east is 05:06:07 UTC. 23:59:59 at ten hours west is
    // 09:59:59 on the next day, so the name must move on to 2026.
    for (const QDateTime& zoned : { QDateTime(QDate(2026, 3, 4), QTime(10, 36, 7), QTimeZone(19800)),
             QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), QTimeZone(-36000)), at })
        names.push_back(Json { { "at", zoned.toString(Qt::ISODate).toStdString() }, { "chain", "00ff9a3c" },
            { "name", VelkaniCloud::nameFor(zoned, u"00ff9a3c"_s).toStdString() } });
    const test::OracleRun named = test::runPythonOracle(
        u"tests/backup/oracle/cloud_signature_oracle.py"_s, Json { { "requests", Json::array() }, { "names", names } });
    // Checked first, because the output means nothing when the script itself failed; its error
    // text then goes into the report.
    ASSERT_EQ(named.exitCode, 0) << named.errors.toStdString();
    EXPECT_EQ(named.output["bad"], Json::array());

    // The time in the body comes from the fixture's manual clock, which stands at 1767225600 until
    // a test moves it.
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    const CloudDestination::Signed wipe = cloud.signed_(u"wipe"_s, Json::object());
    // The public key of RFC 8032's first test vector.
    const QString pub
        = VelkaniCloud::b64(QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
    // Compared as a whole string because the signature covers bytes: another member order or an
    // added space would be another message.
    EXPECT_EQ(wipe.body, (uR"({"pub":")"_s + pub + uR"(","ts":1767225600})"_s).toUtf8());
    // An Ed25519 signature has 64 bytes, which is 86 characters without padding.
    EXPECT_EQ(wipe.signature.size(), 86);
    const CloudDestination::Signed del = cloud.signed_(u"del"_s, Json { { "name", "x" } });
    // The members of the call itself follow after "pub" and "ts".
    EXPECT_TRUE(del.body.endsWith(R"("ts":1767225600,"name":"x"})"));
}

TEST_F(CloudDestinationTest, files_go_up_and_come_down_under_signed_requests)
{
    test::LocalCloud& service = test::LocalCloud::get();
    // The service is one shared object that keeps its requests from test to test, so only those
    // after this count belong here.
    const size_t before = service.eu().requests().size();
    // 200 parts of 1001 bytes, the last one shorter.
    service.eu().setPartSize(1001);
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    // 200003 bytes in all: 199 full parts make 199199, and the last part carries the other 804.
    const QByteArray bytes = QByteArray(200000, 'b') + "end";
    const QString source = file(u"base.velkani"_s, bytes);
    const QDateTime at(QDate(2026, 1, 1), QTime(0, 0, 5), QTimeZone::utc());
    std::vector<std::pair<qint64, qint64>> progress;
    test::await(cloud.upload(source, BackupNames::make(at, u"0a1b2c3d"_s),
        [&](qint64 done, qint64 total) { progress.emplace_back(done, total); }));
    EXPECT_EQ(progress.back(), std::make_pair(bytes.size(), bytes.size()));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << "no part failed, so progress never fell back";
    std::vector<qint64> asked;
    for (size_t i = before; i < service.eu().requests().size(); ++i) {
        if (service.eu().requests()[i].operation == u"parts")
            asked.push_back(parseJson(service.eu().requests()[i].body)["from"].get<qint64>());
    }
    // Links are asked for in batches of 64, each starting where the one before ended. 200 parts
    // take four batches, the last for parts 193 to 200.
    EXPECT_EQ(asked, (std::vector<qint64> { 1, 65, 129, 193 }));

    std::vector<RemoteBackup> items = test::await(cloud.list());
    ASSERT_EQ(items.size(), 1u);
    // The upload's time and chain come back in the service's own form of the name, and the item's
    // modified time agrees with it.
    EXPECT_EQ(items[0].name, u"20260101000005-0a1b2c3d.vlkb"_s);
    EXPECT_EQ(items[0].size, bytes.size());
    EXPECT_EQ(items[0].modified, at);
    const QString copy = m_dir.path() + u"/copy"_s;
    test::await(cloud.download(items[0], copy, {}));
    QFile back(copy);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), bytes);

    EXPECT_TRUE(test::await(cloud.keepsChains()));
    service.eu().keepChains(false);
    EXPECT_FALSE(test::await(cloud.keepsChains()));
    // Put back by hand, since the fixture's destructor does not reset this setting and the service
    // outlives the test.
    service.eu().keepChains(true);

    EXPECT_EQ(test::await(cloud.getProfile()), std::nullopt) << "none stored yet";
    test::await(cloud.putProfile("sealed snapshot"));
    EXPECT_EQ(test::await(cloud.getProfile()), QByteArray("sealed snapshot"));
    // Another seed means another key pair, and the service files what it stores under the public
    // key.
    CloudDestination other(u"eu"_s, QByteArray(32, '\x07'));
    EXPECT_TRUE(test::await(other.list()).empty()) << "backups are kept per key";
    CloudDestination india(u"in"_s, kCloudSeed);
    EXPECT_TRUE(test::await(india.list()).empty()) << "and per region";

    test::await(cloud.remove(items[0]));
    EXPECT_TRUE(test::await(cloud.list()).empty());
    // Uploaded again so that the wipe has a backup to delete; the profile stored above is still
    // there and must go with it.
    test::await(cloud.upload(source, BackupNames::make(at, u"0a1b2c3d"_s), {}));
    test::await(cloud.wipe());
    EXPECT_TRUE(test::await(cloud.list()).empty());
    EXPECT_EQ(test::await(cloud.getProfile()), std::nullopt);

    Json captured = Json::array();
    const auto& requests = service.eu().requests();
    // Every request to Europe since the start is taken, including the one from the second key.
    // Those to the other region are recorded there and are not among these.
    for (size_t i = before; i < requests.size(); ++i)
        captured.push_back(Json { { "op", requests[i].operation }, { "body", requests[i].body.toStdString() },
            { "sig", requests[i].signature.toStdString() } });
    const test::OracleRun oracle
        = test::runPythonOracle(u"tests/backup/oracle/cloud_signature_oracle.py"_s, Json { { "requests", captured } });
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(oracle.output["bad"], Json::array());
    // An empty "bad" list would also come from a script that looked at nothing, so the number
    // checked has to match.
    EXPECT_EQ(oracle.output["checked"], captured.size());
    for (const Json& first : oracle.output["first"])
        EXPECT_EQ(first, Json::array({ "pub", "ts" }));
}

TEST_F(CloudDestinationTest, refusals_become_the_users_sentences)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString code;
        QString message;
    };
    // Status alone does not decide: 409 and 401 each appear twice, and the error text in the body
    // picks the sentence. An empty body or one that is no JSON must still give a usable sentence.
    const Case cases[] = {
        { "a full chain", 409, R"({"error":"chain_full"})", u"chain"_s,
            u"This backup chain is full; a new whole backup starts it again."_s },
        { "another conflict", 409, R"({"error":"other"})", u"network"_s,
            u"Velkani Cloud could not take the backup right now (409). It is tried again later."_s },
        { "a stale time", 401, R"({"error":"stale"})", u"auth"_s,
            u"This device\u2019s clock is off by more than five minutes. Set the time automatically, then try again."_s },
        { "a refused key", 401, "", u"auth"_s, u"Velkani Cloud did not accept this device\u2019s key."_s },
        { "gone", 404, R"({"error":"nope"})", u"not_found"_s, u"That backup is no longer on Velkani Cloud."_s },
        { "too many", 429, "", u"refused"_s,
            u"Velkani Cloud asked us to slow down. The backup is tried again later."_s },
        { "a server failure", 500, "oops", u"network"_s,
            u"Velkani Cloud could not take the backup right now (500). It is tried again later."_s },
    };
    CloudDestination cloud(u"eu"_s, kCloudSeed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // usage asks through the "list" operation, so the answer prepared here is the one it
        // receives.
        test::LocalCloud::get().eu().answerOnce(u"list"_s, c.status, c.body);
        const BackupDestError error = failureOf([&] { return cloud.usage(); });
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }

    test::LocalCloud::get().eu().answerOnce(u"list"_s, 200, "ok");
    EXPECT_EQ(test::await(cloud.usage()), Json::object()) << "an answer that is no JSON object is an empty one";

    // The service's own clock check.
    test::LocalCloud::get().skewMs = 301000;
    // 301 seconds is just past the five minutes allowed and 299 just within them. The offset left
    // at the end is cleared by the next fixture's constructor.
    EXPECT_EQ(failureOf([&] { return cloud.usage(); }).code(), u"auth"_s);
    test::LocalCloud::get().skewMs = 299000;
    EXPECT_NO_THROW(test::await(cloud.usage()));
}

TEST_F(CloudDestinationTest, network_failures_name_the_service)
{
    using InHost = test::LocalCloud::InHost;
    test::LocalCloud& service = test::LocalCloud::get();
    // The host of the "in" region is the one the local service can point elsewhere, so this test
    // uses that region throughout.
    CloudDestination cloud(u"in"_s, kCloudSeed);

    service.pointInAt(InHost::closed);
    EXPECT_EQ(failureOf([&] { return cloud.usage(); }).message(),
        u"Could not reach Velkani Cloud. Check the connection; the backup is tried again later."_s);
    service.pointInAt(InHost::untrusted);
    EXPECT_EQ(failureOf([&] { return cloud.usage(); }).message(),
        u"A secure connection to Velkani Cloud could not be made."_s);

    service.pointInAt(InHost::silent);
    // Taken before the call, so that the wait below sees this connection and not an earlier one.
    const int held = service.held;
    std::optional<BackupDestError> failure;
    bool done = false;
    // Runs beside the test instead of being awaited, because the test must move the clock while
    // the call hangs. `finished` is set after success and failure alike.
    const auto watch = [](CloudDestination& d, std::optional<BackupDestError>& out, bool& finished) -> QCoro::Task<> {
        try {
            auto asking = d.usage();
            co_await std::move(asking);
        } catch (const BackupDestError& error) {
            out = error;
        }
        finished = true;
    };
    auto running = watch(cloud, failure, done);
    // The clock may move only once the silent host holds the connection; before that the request
    // would not yet be waiting for an answer.
    ASSERT_TRUE(test::waitUntil([&] { return service.held > held; }));
    // The limits add up to 15 + 30 = 45 seconds: at 44 the call must still be waiting, and 2 more
    // take it past the end.
    m_clock.advance(std::chrono::seconds(44));
    // Lets a timeout that fired too early reach `done` before it is checked.
    test::drainEvents();
    EXPECT_FALSE(done) << "the answer may take 30 seconds after the connection's 15";
    m_clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), u"network"_s);
    EXPECT_EQ(failure->message(), u"Velkani Cloud did not answer in time. The backup is tried again later."_s);
}

} // namespace
} // namespace velkani
