/*
 * Serves three discovery requests: publishing typed numbers, looking a number up among the relay's
 * beacons, and linking a handed-over address book to accounts. The book lives in one static object
 * that serves as the process's bridge, so its contents carry over between requests until refilled.
 * The state is held through a QPointer and tested again after an await before it is used further.
 */
#include "tests/e2e/peer_discovery_ops.h"

#include "app/social/discovery/address_book_bridge.h"
#include "app/social/discovery/address_book_links.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/app_state.h"
#include "app/state/social/address_book_linking.h"
#include "app/state/social/findable_numbers.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The book the test hands over, as a platform's address book would list it.
class HandedBook : public AddressBookBridge {
public:
    bool supported() const override { return true; }
    bool mayReadContacts() const override { return true; }
    std::vector<AbEntry> entries() const override { return book; }
    // Stores nothing and reports each row as written: three rows give "written": 3.
    Json setRows(const Json& rows) override { return Json { { "status", "ok" }, { "written", rows.size() } }; }

    std::vector<AbEntry> book;
};

HandedBook& handedBook()
{
    static HandedBook book;
    return book;
}

// Whether a beacon at the relay answers to the number, as someone who
// has the number finds it: its token's tag, and a box its key opens.
QCoro::Task<Json> lookUp(QPointer<AppState> state, QString number)
{
    auto reading = state->discovery()._relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    // The state can go away while the token is awaited, so the pointer is tested before the next
    // use.
    if (!token || !state)
        co_return failure(u"not connected"_s);
    const DiscoveryApi api = state->discovery()._api();
    auto deriving = Discovery::tokensFor({ number }, api, *token);
    const std::vector<std::optional<DiscSecret>> secrets = co_await std::move(deriving);
    // One number went in, so only the first secret matters; a missing or empty one ends the lookup
    // before the walk.
    if (secrets.empty() || !secrets.front())
        co_return failure(u"no token"_s);
    const QString tag = AddressBookLinks::tagOf(secrets.front()->tokenText());
    bool found = false;
    auto walking = api.walkBeacons(*token, [&](const QString& rowTag, const QString& box) {
        const std::optional<QByteArray> bytes = Discovery::unb64(box);
        // A match stays true for the rest of the walk. The tag is compared first, so a box is
        // opened only for a row with the right tag, and only after its text decoded.
        found = found || (rowTag == tag && bytes && Discovery::openBox3(secrets.front()->boxKey, *bytes));
    });
    co_await std::move(walking);
    co_return Json { { "found", found } };
}

} // namespace

bool PeerDiscoveryOps::handles(const std::string& op)
{
    return op == "findable" || op == "lookup" || op == "bookLink";
}

QCoro::Task<Json> PeerDiscoveryOps::answer(Json request)
{
    const QPointer<AppState> state = m_state;
    std::optional<QString> refusal;
    if (request.value("op", "") == "findable") {
        QList<std::optional<QString>> numbers;
        // Each typed entry adds one element, so the list keeps the request's length and order.
        for (const Json& typed : request.value("numbers", Json::array()))
            numbers.push_back(state->discovery().discoveryNormalize(qstr(typed.get<std::string>())));
        auto publishing = state->discovery().setDiscoveryNumbers(numbers);
        refusal = co_await std::move(publishing);
        co_return refusal ? failure(*refusal) : Json { { "ok", true } };
    }
    if (request.value("op", "") == "lookup") {
        auto looking = lookUp(state, qstr(request.value("number", "")));
        co_return co_await std::move(looking);
    }
    HandedBook& book = handedBook();
    // The book is static; without this, a second request would add its entries to those of the
    // first.
    book.book.clear();
    for (const Json& entry : request.value("book", Json::array())) {
        AbEntry read { qstr(entry.value("name", "")), {} };
        for (const Json& phone : entry.value("phones", Json::array()))
            read.phones.push_back(qstr(phone.get<std::string>()));
        book.book.push_back(std::move(read));
    }
    // Installed once filled, and before linking is switched on, so that linking finds the new
    // entries.
    AddressBookBridge::setInstance(&book);
    auto switching = state->addressBook().setAddressBookOn(true, u"test"_s);
    refusal = co_await std::move(switching);
    // The rematch runs only if switching on was not refused and the state is still there; its own
    // refusal then takes the variable's place.
    if (!refusal && state) {
        auto matching = state->addressBook()._abRematch();
        refusal = co_await std::move(matching);
    }
    // A refusal's own text wins over "state gone".
    if (refusal || !state)
        co_return failure(refusal.value_or(u"state gone"_s));
    Json links = Json::object();
    for (const auto& [number, link] : state->addressBook().links().links)
        links[number.toStdString()] = link.account;
    co_return Json { { "links", links } };
}

} // namespace velkani::test
