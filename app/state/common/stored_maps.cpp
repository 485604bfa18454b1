/*
 * Rebuilds the state's maps from JSON texts in the secure store. StoredMapsReader::read awaits one
 * setting after another, and a text that was read goes to the parser for its map. The parsers add
 * to the target they are given and differ in how they treat a bad entry: some skip it, some stop
 * there, some refuse the whole text. A setting that could not be read counts as absent, so its
 * part of the result keeps its initial value.
 */
#include "app/state/common/stored_maps.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/util/json_parse.h"

#include <cmath>
#include <functional>

namespace velkani {

namespace {

// The decoded text, or none when it is not JSON.
std::optional<Json> decode(const QString& text)
{
    Json value = parseJson(text);
    // parseJson marks unreadable text as discarded instead of throwing, so this has to be tested
    // before the value is used.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> decodeObject(const QString& text)
{
    auto value = decode(text);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

// A stored value as text: texts as they are, anything else in its JSON form.
QString textOf(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString keyOf(Json::const_iterator it)
{
    return QString::fromStdString(it.key());
}

// A missing member, a value that is not text and an empty text all come back as none, so callers
// have one case to handle.
std::optional<QString> nonEmptyText(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// One item that is not an object refuses the whole list. An empty list is a valid result and
// differs from none: it replaces the state's list with an empty one.
std::optional<std::vector<Json>> objectList(const Json& list)
{
    std::vector<Json> items;
    for (const Json& item : list) {
        if (!item.is_object())
            return std::nullopt;
        items.push_back(item);
    }
    return items;
}

} // namespace

void PreAuthMaps::sweep(qint64 nowMs)
{
    // The limit is inclusive: at nowMs 1000 an expiry of 1000 is dropped and 1001 stays.
    std::erase_if(issued, [nowMs](const auto& entry) { return entry.second <= nowMs; });
}

Json PreAuthMaps::toJson() const
{
    // Starting from objects writes empty maps as {} rather than null, the shape preAuth looks for
    // when it reads the text back.
    Json issuedJson = Json::object();
    for (const auto& [token, expiresMs] : issued)
        issuedJson[token.toStdString()] = expiresMs;
    Json outJson = Json::object();
    for (const auto& [account, token] : out)
        outJson[account.toStdString()] = token.toStdString();
    return Json { { "issued", std::move(issuedJson) }, { "out", std::move(outJson) } };
}

void StoredMapsReader::textMap(const QString& text, std::map<QString, QString>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    // Values that are not text are kept in JSON form, so {"a": 5} gives "5". A key already in the
    // target is overwritten and other keys stay.
    for (auto it = object->begin(); it != object->end(); ++it)
        into[keyOf(it)] = textOf(*it);
}

void StoredMapsReader::sealMap(const QString& text, std::map<QString, PeerSealInfo>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it->is_object())
            continue;
        // An entry without a usable "ik" is skipped by itself and the entries after it are still
        // read. "ek" may be missing, and "caps" that is not a list leaves the capabilities empty.
        const auto ik = nonEmptyText(*it, "ik");
        if (!ik)
            continue;
        PeerSealInfo info { *ik, nonEmptyText(*it, "ek"), {} };
        if (const auto caps = it->find("caps"); caps != it->end() && caps->is_array()) {
            for (const Json& cap : *caps)
                info.caps.append(textOf(cap));
        }
        into[keyOf(it)] = std::move(info);
    }
}

void StoredMapsReader::deviceSets(const QString& text, std::map<QString, QSet<QString>>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it->is_array())
            continue;
        // The set is built apart and then assigned, so it replaces the devices held for that key;
        // pins, by contrast, adds to the set already there.
        QSet<QString> devices;
        for (const Json& device : *it)
            devices.insert(textOf(device));
        into[keyOf(it)] = std::move(devices);
    }
}

void StoredMapsReader::previewKeys(const QString& text, std::map<QString, QString>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Unlike textMap, this drops values that are not text instead of storing their JSON form
        // as a key.
        if (it->is_string())
            into[keyOf(it)] = textOf(*it);
    }
}

void StoredMapsReader::pins(const QString& text, std::map<QString, QSet<QString>>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // A value that is not a list ends the restore; pins read before it stay.
        if (!it->is_array())
            return;
        // Taking the reference creates the entry, so a conversation with an empty list still
        // appears, with an empty set.
        QSet<QString>& pinned = into[keyOf(it)];
        for (const Json& id : *it)
            pinned.insert(textOf(id));
    }
}

void StoredMapsReader::preAuth(const QString& text, PreAuthMaps& into, qint64 nowMs)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    // A missing or misshapen "issued" is passed over and "out" is still read. A bad expiry inside
    // it is stricter: it ends the whole parse.
    if (const auto issued = object->find("issued"); issued != object->end() && issued->is_object()) {
        for (auto it = issued->begin(); it != issued->end(); ++it) {
            // Leaving here skips both "out" and the sweep, so issued tokens already read stay,
            // even expired ones.
            if (!it->is_number())
                return;
            // Integral expiry times of any size and reals alike keep their whole part.
            into.issued[keyOf(it)]
                = it->is_number_float() ? static_cast<qint64>(std::trunc(it->get<double>())) : it->get<qint64>();
        }
    }
    if (const auto out = object->find("out"); out != object->end() && out->is_object()) {
        for (auto it = out->begin(); it != out->end(); ++it)
            into.out[keyOf(it)] = textOf(*it);
    }
    // Tokens that ran out while they were stored are dropped here, before the maps are handed
    // back.
    into.sweep(nowMs);
}

void StoredMapsReader::groupMetas(const QString& text, std::map<QString, Json>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // A bad group entry costs just that group; groupAvatars stops at one instead.
        if (it->is_object())
            into[keyOf(it)] = *it;
    }
}

void StoredMapsReader::groupAvatars(const QString& text, std::map<QString, Json>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Avatars read before the bad entry are kept, those after it are not read.
        if (!it->is_object())
            return;
        into[keyOf(it)] = *it;
    }
}

void StoredMapsReader::shares(
    const std::optional<QString>& holders, const std::optional<QString>& held, ShareLists& into)
{
    // An absent holders' text does not hold back the held shares; a text that is present but is
    // not a JSON list does, through the return below.
    if (holders) {
        const auto list = decode(*holders);
        if (!list || !list->is_array())
            return;
        // A list with a bad item leaves the holders unset but, unlike the return above, lets the
        // held shares be read.
        if (auto items = objectList(*list))
            into.holders = std::move(items);
    }
    if (held) {
        const auto list = decode(*held);
        if (!list || !list->is_array())
            return;
        if (auto items = objectList(*list))
            into.held = std::move(items);
    }
}

void StoredMapsReader::blockFlags(const QString& text, std::map<QString, qint64>& into)
{
    const auto object = decodeObject(text);
    if (!object)
        return;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Zero is left out, so a contact without flags has no entry. Reals, texts and other types
        // are skipped too.
        if (it->is_number_integer() && it->get<qint64>() != 0)
            into[keyOf(it)] = it->get<qint64>();
    }
}

HostAddressMap StoredMapsReader::frontends(const QString& text)
{
    const auto object = decodeObject(text);
    if (!object)
        return {};
    HostAddressMap hosts;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // One host whose value is not a list refuses the whole map, including hosts already read.
        if (!it->is_array())
            return {};
        QStringList addresses;
        for (const Json& address : *it) {
            // Inside a list, a bad address is dropped alone: {"a": ["x", 5], "b": []} gives just
            // "a" with "x", as a host left without addresses is not entered.
            if (address.is_string())
                addresses.append(textOf(address));
        }
        if (!addresses.isEmpty())
            hosts[keyOf(it)] = std::move(addresses);
    }
    return hosts;
}

namespace {

using Reader = QCoro::Task<std::optional<QString>> (SecureStore::*)();

// Reads one setting; a store failure is logged and reads as absent.
QCoro::Task<std::optional<QString>> readOrNone(std::shared_ptr<SecureStore> store, Reader read)
{
    try {
        // shared_ptr has no ->* operator, so the member pointer is applied to the object itself.
        // The shared_ptr parameter lives in the coroutine and keeps the store alive while the read
        // is suspended.
        auto reading = ((*store).*read)();
        std::optional<QString> text = co_await std::move(reading);
        co_return text;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"maps_restore", error);
        co_return std::nullopt;
    }
}

} // namespace

// The parse lambdas refer to the local maps, which live in the coroutine's frame and so stay valid
// across the waits. Taking the store by value keeps it alive for the whole load.
QCoro::Task<RestoredMaps> StoredMapsReader::read(std::shared_ptr<SecureStore> store, qint64 nowMs)
{
    RestoredMaps maps;
    struct Step {
        Reader read;
        std::function<void(const QString&)> parse;
    };
    // The order of the load.
    const std::vector<Step> before {
        { &SecureStore::readPeerIdKeys, [&maps](const QString& t) { textMap(t, maps.peers.idKeys); } },
        { &SecureStore::readPeerSigningKeys, [&maps](const QString& t) { textMap(t, maps.peers.signKeys); } },
        { &SecureStore::readPeerPqSigningKeys, [&maps](const QString& t) { textMap(t, maps.peers.pqSignKeys); } },
        { &SecureStore::readPeerSeal, [&maps](const QString& t) { sealMap(t, maps.peers.seal); } },
        { &SecureStore::readPv3Devs, [&maps](const QString& t) { deviceSets(t, maps.peers.pv3Devices); } },
        { &SecureStore::readSb2Devs, [&maps](const QString& t) { deviceSets(t, maps.peers.sb2Devices); } },
        { &SecureStore::readPeerNpks, [&maps](const QString& t) { previewKeys(t, maps.peers.previewKeys); } },
        { &SecureStore::readPins, [&maps](const QString& t) { pins(t, maps.pins); } },
        { &SecureStore::readPreAuth, [&maps, nowMs](const QString& t) { preAuth(t, maps.preAuth, nowMs); } },
        { &SecureStore::readGroupMetas, [&maps](const QString& t) { groupMetas(t, maps.groups.metas); } },
        { &SecureStore::readGroupAvatars, [&maps](const QString& t) { groupAvatars(t, maps.groups.avatars); } },
    };
    const std::vector<Step> after {
        { &SecureStore::readBlockFlags, [&maps](const QString& t) { blockFlags(t, maps.blockFlags); } },
        { &SecureStore::readFrontends, [&maps](const QString& t) { maps.frontends = frontends(t); } },
    };
    // The reads run one after another: the next starts when the text before it has been parsed.
    for (const Step& step : before) {
        auto reading = readOrNone(store, step.read);
        const std::optional<QString> text = co_await std::move(reading);
        if (text)
            step.parse(*text);
    }
    // The two share lists stand outside the step tables because shares needs both texts at once:
    // the outcome of the first decides whether the second is parsed.
    auto readingHolders = readOrNone(store, &SecureStore::readShareHolders);
    const std::optional<QString> holders = co_await std::move(readingHolders);
    auto readingHeld = readOrNone(store, &SecureStore::readHeldShares);
    const std::optional<QString> held = co_await std::move(readingHeld);
    shares(holders, held, maps.shares);
    for (const Step& step : after) {
        auto reading = readOrNone(store, step.read);
        const std::optional<QString> text = co_await std::move(reading);
        if (text)
            step.parse(*text);
    }
    RestoredMaps result = std::move(maps);
    co_return result;
}

} // namespace velkani
