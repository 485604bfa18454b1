// The relay URL in force, the homes a move may name, refused handshakes and
// account ids: pure rules over the deployment the local relay set up.
#include "app/net/transport/deployment.h"
#include "app/state/app_state.h"
#include "app/state/common/relay_url.h"
#include "app/state/relay/relay_family.h"
#include "tests/state/relay_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Runs the URL rules as plain functions over tables, without connecting an account. Each row has a
// name that SCOPED_TRACE prints on failure, the input and the expected result. The default URL and
// the cells' hosts come from the deployment and the local relay, so the expectations follow their
// ports.
struct UrlRow {
    const char* name;
    std::optional<QString> stored;
    bool keeps; // the stored text is used as entered (trimmed)
};

TEST(RelayUrl, only_https_urls_of_foreign_hosts_replace_the_default)
{
    const QString fallback = Deployment::current().relayBaseUrl;
    // Apart from the first two, the refused rows fail by scheme or by host. Upper case in a host
    // does not get it past the rule.
    const std::vector<UrlRow> rows {
        { "absent", std::nullopt, false },
        { "blank", u"   "_s, false },
        { "localhost", u"https://localhost:4000"_s, false },
        { "loopback", u"https://127.0.0.1:4000"_s, false },
        { "emulator host", u"https://10.0.2.2"_s, false },
        { "tunnel", u"https://abc.ngrok.io"_s, false },
        { "other tunnel", u"https://x.TRYCLOUDFLARE.com"_s, false },
        { "infrastructure host", u"https://infra.velkani.app/x"_s, false },
        { "main relay host", u"https://RELAY.test:1"_s, false },
        { "plain http", u"http://relay.example.org"_s, false },
        { "a cell over https", u" https://cell3.relay.example.org "_s, true },
    };
    for (const UrlRow& row : rows) {
        SCOPED_TRACE(row.name);
        // `stored` is dereferenced only when `keeps` is set, so the row without a value is never
        // read.
        EXPECT_EQ(RelayUrl::effective(row.stored), row.keeps ? row.stored->trimmed() : fallback);
    }
}

// `cell` without a value means that the move must be refused.
struct MoveRow {
    const char* name;
    QString endpoint;
    std::optional<QString> cell;
};

TEST(RelayUrl, a_move_is_taken_only_to_the_host_of_a_valid_cell)
{
    const LocalRelay& relay = LocalRelay::get();
    const std::vector<MoveRow> rows {
        { "cell0", relay.cellHost(0), std::nullopt },
        { "leading zero", u"cell03.relay.test:"_s + QString::number(relay.cellPort), std::nullopt },
        { "five digits", relay.cellHost(12345), std::nullopt },
        { "foreign host", u"cell3.evil.test:"_s + QString::number(relay.cellPort), std::nullopt },
        { "other port", u"cell3.relay.test:1"_s, std::nullopt },
        { "no cell", u"relay.test"_s, std::nullopt },
        { "valid", relay.cellHost(3), u"cell3"_s },
        { "four digits, scheme, path, case", u"HTTPS://"_s + relay.cellHost(9999).toUpper() + u"/api"_s,
            u"cell9999"_s },
    };
    for (const MoveRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The endpoint is first reduced to its host, then matched: scheme, path and upper case
        // fall away in the last row, but a wrong port is still refused.
        EXPECT_EQ(RelayUrl::knownCell(RelayUrl::movedHost(row.endpoint)), row.cell);
    }
}

TEST(RelayUrl, the_cell_of_a_url_is_its_first_label_that_begins_with_cell)
{
    // Labels are read from the left: "x" is passed over and "cell12" is met before "cell3". With
    // no such label the whole host comes back, and text that is no URL comes back unchanged.
    EXPECT_EQ(RelayUrl::cellOf(u"https://x.cell12.cell3.relay.test/api"_s), u"cell12"_s);
    EXPECT_EQ(RelayUrl::cellOf(u"https://relay.test"_s), u"relay.test"_s);
    EXPECT_EQ(RelayUrl::cellOf(u"https://Cell4.relay.test"_s), u"cell4"_s);
    EXPECT_EQ(RelayUrl::cellOf(u"not a url"_s), u"not a url"_s);
}

TEST(RelayUrl, a_handshake_is_refused_for_401_403_or_no_status)
{
    // A failed upgrade counts as refused unless it names another status, such as 500. An error
    // that does not speak of the upgrade is never a refusal.
    const std::vector<std::pair<std::optional<QString>, bool>> rows {
        { std::nullopt, false },
        { u"connection reset"_s, false },
        { u"WebSocketException: Connection not upgraded to websocket (status code: 500)"_s, false },
        { u"Connection not upgraded to websocket, status code:401"_s, true },
        { u"Connection not upgraded to websocket, status code 403"_s, true },
        { u"Connection not upgraded to websocket"_s, true },
    };
    for (const auto& [message, refused] : rows) {
        SCOPED_TRACE(message.value_or(u"none"_s).toStdString());
        EXPECT_EQ(RelayUrl::handshakeRefused(message), refused);
    }
}

TEST(RelayUrl, an_account_id_is_a_uuid_after_trimming)
{
    // Upper-case digits are accepted; the next two ids fail for a last group of 11 digits and for
    // missing hyphens.
    EXPECT_TRUE(RelayUrl::isValidAccountId(u" 5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9E13\n"_s));
    EXPECT_FALSE(RelayUrl::isValidAccountId(u"5e1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e1"_s));
    EXPECT_FALSE(RelayUrl::isValidAccountId(u"5e1c0a7f3b2d4c8e9a610f4d2b7c9e13"_s));
}

} // namespace
} // namespace velkani::test
