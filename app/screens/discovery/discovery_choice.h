#pragma once

// What the findability screen offers and how a choice maps onto the two
// discovery number slots. This desktop reads no SIM card, so the rows are
// the numbers that are findable already.

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace velkani {

// One row of the findability list.
struct FindableOption {
    // "saved:" and the number.
    QString id;
    // "Findable now", English.
    QString title;
    // The number in international form; a row without one cannot be ticked.
    std::optional<QString> number;
    // Why a row has no number (rows read from a SIM only).
    std::optional<QString> reason;
    // The SIM slot the number was read from; none for saved numbers.
    std::optional<int> slot;

    bool operator==(const FindableOption&) const = default;
};

class DiscoveryChoice {
public:
    using Slots = std::array<std::optional<QString>, 2>;

    DiscoveryChoice() = delete;

    // One row per filled slot, in slot order; a number in both slots gives one.
    static QList<FindableOption> options(const Slots& slots);
    // The slots for the chosen numbers (the first two count): a number that
    // stays findable keeps its slot, so its published beacon stays where it
    // was; the others fill the empty slots in order.
    static Slots slotsFor(const Slots& current, const QList<QString>& chosen);
};

} // namespace velkani
