#pragma once

// The texts of the card bodies (document, location, poll, contact card),
// worked out from the message alone so the cards and their tests share them.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

// A download held back on a metered link: the size, then the note.
QString heldLabel(std::optional<qint64> bytes);

// "Sending… 42% · 3.4 MB" / "Downloading… …": the fraction held to 0..1,
// the percentage rounded down.
QString transferLine(bool mine, double fraction, std::optional<qint64> bytes);

// A poll body read as the card shows it.
struct PollTally {
    QString question;
    QString name;
    QStringList options;
    bool anonymous = false;
    QList<int> counts; // one per option
    int total = 0;
    int myVote = -1; // visible polls only; anonymous ones ask the state

    bool operator==(const PollTally&) const = default;
};
PollTally pollTally(const QString& body, const std::optional<QString>& myAccount);
// "1 vote · tap to vote", else "<n> votes · tap to vote".
QString pollTotalLine(int total);

// The place of a location text: both parts trimmed and read as decimals.
std::optional<std::pair<double, double>> placeOf(const QString& text);
// The second line of a location card at `nowMs`, for a live end (0: not live).
QString locationLine(const QString& text, qint64 liveUntil, qint64 nowMs);
// The share is live and not over.
bool liveShareActive(qint64 liveUntil, qint64 nowMs);
// The shortest decimal form that reads back, with ".0" on whole numbers
// (13.0), as places are written in links.
QString decimalText(double value);
// The web map's search page of the place. The host is a deployment value:
// the build's VELKANI_MAP_HOST, replaced by the environment variable of the
// same name when set.
QString mapSearchLink(double lat, double lon);

// The contact card's id line: up to 8 characters whole, else 8 and "…".
QString cardAccountLine(const QString& accountId);
// The name a card's contact is saved under: the card's name, unless it
// holds the reserved product word, then the id's first 6 characters
// (":Handle" for a shorter id).
QString cardContactName(const QString& shownName, const QString& accountId);

} // namespace velkani
