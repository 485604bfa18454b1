#include "tests/diag/diag_fixture.h"

#include "app/diag/build_identity.h"
#include "app/diag/net_meter.h"
#include "app/diag/network_guess.h"
#include "app/diag/wake_health.h"

#include <QRegularExpression>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class NetMeterTest : public DiagTest {
protected:
    std::vector<DiagEvent> summaries() const
    {
        std::vector<DiagEvent> out;
        for (const auto& e : log.events())
            if (e.cat == u"net" && e.action == u"hour")
                out.push_back(e);
        return out;
    }

    EventLog log { tmp.path() };
    NetMeter meter { log };
};

TEST(NetMeterSize, shows_whole_kilobytes_then_megabytes_with_one_decimal)
{
    EXPECT_EQ(NetMeter::size(0), u"0 KB"_s);
    EXPECT_EQ(NetMeter::size(1000), u"1 KB"_s);
    EXPECT_EQ(NetMeter::size(1536), u"2 KB"_s);
    EXPECT_EQ(NetMeter::size(1048575), u"1024 KB"_s);
    EXPECT_EQ(NetMeter::size(1048576), u"1.0 MB"_s);
    EXPECT_EQ(NetMeter::size(1572864), u"1.5 MB"_s);
}

TEST(NetMeterKind, tries_the_rows_in_order)
{
    const std::pair<QStringView, QStringView> rows[] = {
        { u"heartbeat", u"heartbeat" },
        { u"phx_join", u"join" },
        { u"phx_reply", u"join" },
        { u"presence_diff", u"presence" },
        { u"typing", u"typing" },
        { u"receipt", u"receipt" },
        { u"message:ack", u"receipt" },
        { u"message:new", u"message" },
        { u"sealed:deliver", u"message" },
        { u"phx_error", u"other" },
        { u"?", u"other" },
    };
    for (const auto& [event, kind] : rows)
        EXPECT_EQ(NetMeter::kindOf(event), kind.toString()) << event.toString().toStdString();
}

TEST_F(NetMeterTest, lines_before_any_frame_are_the_first_four)
{
    EXPECT_EQ(meter.lines(),
        (QStringList { u"Since the app started (0 min): sent 0 KB, received 0 KB."_s, u"Messages on the wire: 0"_s,
            u"Reconnects: 0"_s, u"Heartbeats: 0"_s }));
}

TEST_F(NetMeterTest, lines_total_both_directions_and_rank_the_three_biggest_kinds)
{
    meter.out(u"heartbeat", 100);
    meter.into(u"heartbeat", 100); // the relay's answer is no heartbeat of ours
    meter.out(u"message:ack", 3000);
    meter.into(u"sealed:deliver", 2048);
    meter.into(u"message:new", 1048576);
    meter.out(u"typing", 3000);
    meter.reconnect();
    clock.advance(150s);
    EXPECT_EQ(meter.lines(),
        (QStringList { u"Since the app started (2 min): sent 6 KB, received 1.0 MB."_s, u"Messages on the wire: 6"_s,
            u"Reconnects: 1"_s, u"Heartbeats: 1"_s, u"Most data: message 1.0 MB, receipt 3 KB, typing 3 KB"_s }));
}

TEST_F(NetMeterTest, each_summary_covers_the_hour_after_the_first_activity)
{
    meter.out(u"message:new", 2048);
    meter.into(u"receipt", 1536);
    meter.reconnect();
    clock.advance(90min);
    meter.out(u"message:new", 10240);
    clock.advance(59min);
    auto hours = summaries();
    ASSERT_EQ(hours.size(), 1u);
    EXPECT_EQ(hours[0].t, kDiagStart + std::chrono::microseconds(60min));
    EXPECT_EQ(hours[0].data->dump(), R"({"out_kb":2,"in_kb":2,"frames":2,"reconnects":1})");

    clock.advance(1min);
    hours = summaries();
    ASSERT_EQ(hours.size(), 2u);
    EXPECT_EQ(hours[1].data->dump(), R"({"out_kb":10,"in_kb":0,"frames":1,"reconnects":0})");
    clock.advance(5h); // a quiet hour writes nothing
    EXPECT_EQ(summaries().size(), 2u);
}

TEST(NetworkGuess, names_the_kind_of_network_from_interface_names)
{
    const std::pair<QStringList, QString> rows[] = {
        { {}, u"none"_s },
        { { u"wlan0"_s, u"eth0"_s }, u"wifi"_s },
        { { u"en0"_s }, u"wifi"_s },
        { { u"mywifi"_s }, u"wifi"_s },
        { { u"rmnet_data0"_s }, u"cellular"_s },
        { { u"pdp_ip0"_s, u"ccmni1"_s }, u"cellular"_s },
        { { u"wlan0"_s, u"rmnet0"_s }, u"wifi+cellular"_s },
        { { u"ethernet"_s, u"wi-fi"_s }, u"other:ethernet,wi-fi"_s },
    };
    for (const auto& [names, guess] : rows)
        EXPECT_EQ(networkGuessFor(names), guess) << names.join(u',').toStdString();
}

TEST(NetworkGuess, this_machine_gives_a_guess_without_loopback)
{
    const QString guess = await(currentNetworkGuess());
    static const QRegularExpression form(u"^(none|wifi|cellular|wifi\\+cellular|other:[^,]+(,[^,]+)*)$"_s);
    EXPECT_TRUE(form.match(guess).hasMatch()) << guess.toStdString();
    EXPECT_FALSE(guess.split(u':').last().split(u',').contains(u"lo"_s));
}

TEST(WakeStatus, risk_summary_and_log_map_follow_the_readings)
{
    struct Row {
        const char* name;
        WakeStatus status;
        bool aggressive;
        bool atRisk;
        QString summary;
    };
    const Row rows[] = {
        { "restricted beats exempt", { u"google"_s, u"pixel"_s, true, true }, false, true,
            u"wake: google · battery-opt exempt · bg RESTRICTED · ⚠ AT RISK"_s },
        { "exempt vendor is safe", { u"xiaomi"_s, u"redmi"_s, true, false }, true, false,
            u"wake: xiaomi · battery-opt exempt · bg ok"_s },
        { "vendor by brand", { u"acme"_s, u"poco"_s, false, false }, true, true,
            u"wake: acme · battery-opt ACTIVE · bg ok · ⚠ AT RISK"_s },
        { "capitals do not match", { u"Xiaomi"_s, u"Redmi"_s, false, false }, false, false,
            u"wake: Xiaomi · battery-opt ACTIVE · bg ok"_s },
        { "empty manufacturer", { u""_s, u""_s, false, false }, false, false,
            u"wake: ? · battery-opt ACTIVE · bg ok"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status.aggressiveVendor(), row.aggressive);
        EXPECT_EQ(row.status.atRisk(), row.atRisk);
        EXPECT_EQ(row.status.summary(), row.summary);
    }
    EXPECT_EQ(
        rows[0].status.toLog().dump(), R"({"mfr":"google","bopt_exempt":true,"bg_restricted":true,"at_risk":true})");
}

TEST_F(NetMeterTest, desktop_has_no_wake_status_so_the_log_records_none)
{
    EXPECT_FALSE(await(WakeHealth::status()));
    await(log.init());
    for (const auto& e : log.events())
        EXPECT_NE(e.action, u"wake_health"_s);
    EXPECT_TRUE(log.exportText().contains(u"\nwake:      n/a (not Android)\n"_s));
}

TEST(BuildIdentity, labels_name_the_version_build_and_platform)
{
    EXPECT_EQ(kVelkaniBuildLabelFull, u"Velkani 1.0.0 :B397 - Linux"_s);
    EXPECT_EQ(versionWithBuild(), u"1.0.0+397"_s);
    EXPECT_EQ(buildLabelFullFor(u"2.0.0 :B1"), u"Velkani 2.0.0 :B1 - Linux"_s);
    static const QRegularExpression form(u"^Velkani 1\\.0\\.0 :B397 · commit [0-9a-f]{12} · Qt 6\\.\\d+\\.\\d+ · "
                                         u"C\\+\\+20 \\((GCC|Clang) [0-9.]+\\) · rail web"
                                         " · built \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s);
    const QString line = vlkAttestationLine(kVelkaniBuildLabel);
    EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
}

} // namespace
} // namespace velkani::test
