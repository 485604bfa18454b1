#pragma once

// The data-card preferences of the process: a colour per kind of data card
// and the voice-card actions the user hid. Kept in the setting
// "velkani.data_cards" as {"c": {kind: colour}, "h": [action]}; loaded once
// on first use and forgotten by the account wipe. Main thread only.

#include "app/theme/chat_skin.h"
#include "app/util/change_notifier.h"

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

enum class DataCardKind { voice, pings, links };
enum class VoiceCardAction { rename, forward, share, remove };

class CardPrefs : public ChangeNotifier {
    Q_OBJECT
public:
    static CardPrefs& instance();

    // Colours are chat-skin colour codes (ChatSkin::valid).
    struct Stored {
        std::map<DataCardKind, ColourCode> colours;
        QSet<VoiceCardAction> hidden;
    };
    // Colour numbers lose their fraction; entries of the wrong type, unknown
    // names and invalid colours are dropped; a text that is not a JSON
    // object gives nothing.
    static Stored decode(const QString& text);
    static QString encode(const Stored& stored);

    // Loads the stored value once; every caller awaits the same load. A
    // change saved before the load finishes is kept, and the load then
    // applies nothing.
    QCoro::Task<> ensureLoaded();
    // The kind's colour; none when it has none.
    std::optional<Argb> colour(DataCardKind kind) const;
    std::optional<ColourCode> colourCode(DataCardKind kind) const;
    bool hasColours() const { return !m_stored.colours.empty(); }
    // A valid code sets the kind's colour, none or an invalid code removes
    // it. Each change notifies, then saves; a failed save is only logged.
    QCoro::Task<> setColour(DataCardKind kind, std::optional<ColourCode> code);
    // Removes every colour; the hidden actions stay.
    QCoro::Task<> resetColours();
    bool shows(VoiceCardAction action) const { return !m_stored.hidden.contains(action); }
    QCoro::Task<> setShows(VoiceCardAction action, bool shown);
    bool changed() const { return m_changed; }

    // Empties everything, forgets the load and notifies.
    void forgetForWipe();

Q_SIGNALS:
    void loadFinished();

private:
    CardPrefs() = default;
    QCoro::Task<> save();

    Stored m_stored;
    bool m_changed = false;
    enum class Load { none, running, done } m_load = Load::none;
    // Bumped by the wipe: a load begun before it applies nothing.
    quint64 m_generation = 0;
};

} // namespace velkani
