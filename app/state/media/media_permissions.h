#pragma once

// What the sender of a received message denied (bit 1 save, bit 2 forward,
// bit 4 copy) and the no-save set: the wire ids of received messages with
// any denied bit, kept as the JSON list "velkani.nosave" so a refusal holds
// even for a copy whose row lacks the bits. Main thread only.

#include "app/models/message.h"
#include "app/util/json.h"

#include <QString>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

struct MediaHooks;

class MediaPermissions {
public:
    static constexpr qint64 kSaveBit = 1;

    explicit MediaPermissions(const MediaHooks& hooks);

    // The denied bits of `map` ("sv", "fw", "cp" exactly false); with a wire
    // id and any bit: into the no-save set, ORed into every stored message
    // of that wire id, logged "trust"/"nosave_recv". The bits.
    qint64 noteWirePerms(const std::optional<QString>& wireId, const Json& map);
    // Adds the wire id; saves the set when it was new.
    void markNoSave(const QString& wireId);
    QCoro::Task<> saveNoSave();
    // The message's bits hold `bit`; the save bit also when its wire id is
    // in the no-save set.
    bool denied(const Message& message, qint64 bit) const;
    bool isSavable(const Message& message) const { return !denied(message, kSaveBit); }

private:
    const MediaHooks& m_hooks;
};

} // namespace velkani
