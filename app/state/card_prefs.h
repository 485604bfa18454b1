#pragma once

// The data-card preferences of the process: a colour per kind of data card
// and the voice-card actions the user hid. Kept in the setting
// "velkani.data_cards" as {"c": {kind: colour}, "h": [action]}; loaded once
// on first use and forgotten by the account wipe. Main thread only.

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

    // A palette index 0 to 23, or 16,777,216 plus a 24-bit RGB colour.
    static bool validColour(qint64 colour);
    struct Stored {
        std::map<DataCardKind, int> colours;
        QSet<VoiceCardAction> hidden;
    };
    // Entries of the wrong type, unknown names and invalid colours are
    // dropped; a text that is not a JSON object gives nothing.
    static Stored decode(const QString& text);
    static QString encode(const Stored& stored);

    // Loads the stored value once; a value saved here first is kept.
    QCoro::Task<> ensureLoaded();
    std::optional<int> colour(DataCardKind kind) const;
    bool hasColours() const { return !m_stored.colours.empty(); }
    // Invalid colours are ignored. Each change saves and notifies.
    QCoro::Task<> setColour(DataCardKind kind, int colour);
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
};

} // namespace velkani
