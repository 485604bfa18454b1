/*
 * Holds the data-card choices in memory and mirrors them to the store as one JSON text. A load
 * runs at most once at a time, and later callers wait for its signal. Two guards settle races with
 * it: a change made meanwhile marks the state as changed, so the loaded text is ignored, and a
 * wipe raises the generation, so the old load ends without touching anything. Each setter changes
 * the memory first, then goes through save().
 */
#include "app/state/appearance/card_prefs.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/util/json.h"
#include "app/util/json_parse.h"

#include <qcoro/qcorosignal.h>

#include <array>
#include <utility>

namespace velkani {

namespace {

// These texts are the keys in the stored JSON, so renaming one makes decode() skip the colours
// saved under the old name.
constexpr std::array<std::pair<DataCardKind, const char*>, 3> kKinds { {
    { DataCardKind::voice, "voice" },
    { DataCardKind::pings, "pings" },
    { DataCardKind::links, "links" },
} };
// The enumerator remove is stored as "delete", which is a C++ keyword and cannot name an
// enumerator.
constexpr std::array<std::pair<VoiceCardAction, const char*>, 4> kActions { {
    { VoiceCardAction::rename, "rename" },
    { VoiceCardAction::forward, "forward" },
    { VoiceCardAction::share, "share" },
    { VoiceCardAction::remove, "delete" },
} };

template <typename E, size_t N>
std::optional<E> named(const std::array<std::pair<E, const char*>, N>& names, const std::string& name)
{
    for (const auto& [value, text] : names) {
        if (name == text)
            return value;
    }
    return std::nullopt;
}

template <typename E, size_t N> const char* nameOf(const std::array<std::pair<E, const char*>, N>& names, E value)
{
    for (const auto& [v, text] : names) {
        if (v == value)
            return text;
    }
    // A value missing from the table gets the first name, so each enumerator needs its entry or it
    // would be saved under another's name.
    return names.front().second;
}

} // namespace

CardPrefs& CardPrefs::instance()
{
    static CardPrefs prefs;
    return prefs;
}

CardPrefs::Stored CardPrefs::decode(const QString& text)
{
    Stored stored;
    const Json value = parseJson(text);
    if (!value.is_object())
        return stored;
    if (const auto c = value.find("c"); c != value.end() && c->is_object()) {
        // The loop walks the known kinds and not the stored keys, so unknown keys are never looked
        // at.
        for (const auto& [kind, name] : kKinds) {
            const auto entry = c->find(name);
            if (entry == c->end())
                continue;
            if (const auto code = colourCodeFromJson(*entry))
                stored.colours[kind] = *code;
        }
    }
    if (const auto h = value.find("h"); h != value.end() && h->is_array()) {
        for (const Json& item : *h) {
            if (!item.is_string())
                continue;
            if (const auto action = named(kActions, item.get<std::string>()))
                stored.hidden.insert(*action);
        }
    }
    return stored;
}

QString CardPrefs::encode(const Stored& stored)
{
    Json c = Json::object();
    for (const auto& [kind, colour] : stored.colours)
        c[nameOf(kKinds, kind)] = colour;
    Json h = Json::array();
    // Walking the table instead of the set gives a fixed order: hiding share and then rename still
    // writes ["rename","share"].
    for (const auto& [action, name] : kActions) {
        if (stored.hidden.contains(action))
            h.push_back(name);
    }
    return QString::fromStdString(Json { { "c", c }, { "h", h } }.dump());
}

QCoro::Task<> CardPrefs::ensureLoaded()
{
    if (m_load == Load::done)
        co_return;
    if (m_load == Load::running) {
        // The wipe emits this signal too, so a waiter can resume with empty preferences and no
        // finished load.
        co_await qCoro(this, &CardPrefs::loadFinished);
        co_return;
    }
    // Set before the first suspension, so a second caller waits instead of starting another read.
    m_load = Load::running;
    // If the load starts at generation 0 and a wipe raises it to 1, the comparison after the read
    // fails and the load stops there.
    const quint64 generation = m_generation;
    std::optional<QString> text;
    try {
        // A fresh store of the active slot: the value as stored now.
        SecureStore store;
        auto reading = store.readDataCards();
        text = co_await std::move(reading);
    } catch (const std::exception& error) {
        // After a failed read the text stays empty and the load still counts as done, so it is not
        // tried again until a wipe resets it.
        EventLog::instance().logError(u"card_prefs_load", error);
    }
    // Forgotten meanwhile, maybe with a new load begun: the wipe's empty
    // state and that load stand.
    if (generation != m_generation)
        co_return;
    if (!m_changed && text && !text->isEmpty()) {
        m_stored = decode(*text);
        notifyListeners();
    }
    // Set before the signal, so whoever it wakes finds the load finished.
    m_load = Load::done;
    Q_EMIT loadFinished();
}

std::optional<Argb> CardPrefs::colour(DataCardKind kind) const
{
    return ChatSkin::colour(colourCode(kind));
}

std::optional<ColourCode> CardPrefs::colourCode(DataCardKind kind) const
{
    const auto it = m_stored.colours.find(kind);
    return it == m_stored.colours.end() ? std::nullopt : std::optional<ColourCode>(it->second);
}

QCoro::Task<> CardPrefs::setColour(DataCardKind kind, std::optional<ColourCode> code)
{
    // The code is dereferenced on the next line, so this test has to turn down an empty optional
    // as well as a bad colour.
    if (ChatSkin::valid(code))
        m_stored.colours[kind] = *code;
    else
        m_stored.colours.erase(kind);
    co_await save();
}

QCoro::Task<> CardPrefs::resetColours()
{
    m_stored.colours.clear();
    co_await save();
}

QCoro::Task<> CardPrefs::setShows(VoiceCardAction action, bool shown)
{
    if (shown)
        m_stored.hidden.remove(action);
    else
        m_stored.hidden.insert(action);
    co_await save();
}

QCoro::Task<> CardPrefs::save()
{
    // Set before anything suspends, so a load still running will not overwrite this change with
    // the older stored text.
    m_changed = true;
    notifyListeners();
    // Encoded before the wait, so this save writes the state as it was at this change.
    const QString text = encode(m_stored);
    try {
        SecureStore store;
        co_await store.saveDataCards(text);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"card_prefs_save", error);
    }
}

void CardPrefs::forgetForWipe()
{
    // Read before the reset below clears it.
    const bool wasRunning = m_load == Load::running;
    m_stored = {};
    m_changed = false;
    m_load = Load::none;
    ++m_generation;
    // The abandoned load returns without emitting, so its waiters would hang unless they were
    // released here. The generation is already raised by then.
    if (wasRunning)
        Q_EMIT loadFinished();
    notifyListeners();
}

} // namespace velkani
