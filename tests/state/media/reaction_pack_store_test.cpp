// The state's store of published reaction packs, as the state builds it:
// over the app's HTTP client to the deployment's web origin, here the local
// relay over TLS with the test CA.

#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The main relay is the web origin for this binary.
const bool kWebOriginServed = (LocalRelay::serveBoard = true);

class ReactionPackStoreTest : public RelayStateTest { };

} // namespace

TEST_F(ReactionPackStoreTest, the_state_s_store_reads_the_index_and_downloads_from_the_web_origin)
{
    ASSERT_TRUE(kWebOriginServed);
    const QByteArray pack = QByteArrayLiteral("VLKPK1\n") + QByteArray(200, 's');
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(pack, QCryptographicHash::Sha256).toHex());
    const Json index { { "v", 1 },
        { "packs",
            Json::array({ Json { { "id", "party" }, { "name", "Party" }, { "version", 1 }, { "file", "party.vlkpack" },
                { "bytes", pack.size() }, { "sha256", sha } } }) } };
    relay().server->route("GET", u"/downloads/packs/index.json"_s,
        [index](const relay::RelayRequest&) { return relay::RelayResponse::json(200, index); });
    relay().server->route("GET", u"/downloads/packs/party.vlkpack"_s, [pack](const relay::RelayRequest&) {
        return relay::RelayResponse::text(200, pack, "application/octet-stream");
    });

    MmPackStore& store = state().media().packs().store();
    const std::vector<MmPackIndexEntry> entries = await(store.fetchIndex());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].url, relay().mainUrl() + u"/downloads/packs/party.vlkpack"_s);
    EXPECT_EQ(await(store.download(entries[0])), pack);
}

} // namespace velkani::test
