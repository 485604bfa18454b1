#pragma once

// Readers and writers of the message texts the controls change or decode:
// live-location texts ("<lat>,<lon>,live,<until ms>", until 1 for an ended
// share), contact cards ({"acc", "label"}) and the wire form of a media key.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

struct ContactCard {
    QString account;
    QString label;
    bool operator==(const ContactCard&) const = default;
};

// The until time marking a live share that was ended.
inline constexpr qint64 kLiveShareEnded = 1;

// The until time of a live-location text; 0 when the text is not one.
qint64 liveUntilOf(const QString& text);
// The latitude and longitude at the start of a location text, each 0 where
// it does not parse.
std::pair<double, double> locationOf(const QString& text);
// ctl "lat" and "lon" when both are numbers.
std::optional<std::pair<double, double>> positionOf(const Json& ctl);
// "<lat>,<lon>" with six decimals: a location sent once.
QString plainLocationText(double latitude, double longitude);
// "<lat>,<lon>,live,<until>" with six decimals.
QString liveLocationText(double latitude, double longitude, qint64 until);
// (account, label) of a contact-card text whose "acc" is a non-empty text,
// else none.
std::optional<ContactCard> decodeContactCard(const QString& text);
// A "v2:" media key as its chunked wire map, any other key as {"key": text}.
Json keyWire(const QString& key);

} // namespace velkani
