#pragma once

// The share key of one private Echo, as the link "velkani://echo?g=…&c=…&k=…&h=…[&n=…]"
// that members pass around to let others ask to join.

#include <QString>

#include <optional>

namespace velkani {

struct EchoKey {
    QString groupId; // "g"
    QString conductorId; // "c": the Conductor's account id
    QString key; // "k": the Acoustic Key
    QString handle; // "h", normalised
    QString name; // "n", may be empty

    // The first Echo link in `text` (it ends before a blank, "<", ">" or a
    // double quote); none when there is none or it is incomplete.
    static std::optional<EchoKey> tryParse(const QString& text);
    // The Echo link; "&n=" only for a named Echo.
    QString toUri() const;
    // "Attune to :::<handle> on Velkani — <link>".
    QString shareText() const;

    bool operator==(const EchoKey&) const = default;
};

} // namespace velkani
