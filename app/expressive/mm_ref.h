#pragma once

// MmRef: a reference to an animated face reaction: the pack, the template
// and the face ("self" is the sender's own face). Each part is 1 to 40 of
// a-z, 0-9 and "_", so a reference read from outside never names a path.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

struct MmRef {
    QString pack;
    QString tmpl;
    QString face;

    bool isSelf() const { return face == u"self"; }
    // {"p", "t", "i"}.
    Json toWire() const;
    // The stored JSON text of toWire().
    QString encode() const;
    // None unless "p", "t" and "i" are well-formed texts.
    static std::optional<MmRef> fromWire(const Json& value);
    // None for text that is not JSON or holds a bad reference.
    static std::optional<MmRef> decode(const QString& text);

    bool operator==(const MmRef&) const = default;
};

// The last reaction that used a person's own face, with its arrival time (ms).
struct MmMood {
    MmRef ref;
    qint64 at = 0;
};

} // namespace velkani
