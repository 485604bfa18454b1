#pragma once

// What a peer tells about itself in every envelope it sends: its handle,
// its status text, its sealed-sender keys and capabilities (op "sealed"),
// the permissions it denies on a message, and whether its franking tag
// holds. Everything here is best effort: malformed input teaches nothing
// and leaves at most one log entry; nothing throws. Main thread only.

#include "app/state/sessions/peer_context.h"

#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace velkani {

class PeerKeys;
class SealedRouting;

class EnvelopeLearning {
public:
    static constexpr qsizetype kStatusMaxChars = 140;

    // `handles` and `statuses` are the state's maps (account -> text), kept
    // by the caller and changed here in place.
    EnvelopeLearning(const PeerContext& context, PeerKeys& keys, SealedRouting& routing,
        std::map<QString, QString>& handles, std::map<QString, QString>& statuses);

    // Tells the screens after a learned change; unset tells nobody.
    std::function<void()> changed;

    // "h" of an envelope from `from`, called after every decryption, also
    // when the envelope has none. Group metadata passes its member handles
    // here too; a known handle is never overridden by those (`overrideKnown`).
    QCoro::Task<> learnHandle(QString from, std::optional<QString> handle, bool overrideKnown = true);
    // "st" of an envelope; an empty text removes the known one.
    QCoro::Task<> learnStatus(QString from, std::optional<QString> status);
    // Control op "sealed", before any other handling of the control.
    QCoro::Task<> learnSealedCtl(QString from, Json ctl);
    // Checks "fr" of a decrypted envelope; never blocks the message.
    void verifyFranking(const QString& from, const Json& envelope);
    bool frankVerified(const QString& from) const { return m_frankOk.contains(from); }

private:
    QCoro::Task<> saveHandles();
    QCoro::Task<> saveStatuses();
    void tell() const;

    const PeerContext& m_context;
    PeerKeys& m_keys;
    SealedRouting& m_routing;
    std::map<QString, QString>& m_handles;
    std::map<QString, QString>& m_statuses;
    QSet<QString> m_frankOk;
};

} // namespace velkani
