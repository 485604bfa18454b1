#pragma once

// One-time codes the relay sends when someone on the maker's support site
// asks to act as this account: which events are taken, which were seen
// before, and the notice the official chat shows. The seen entries live in
// the secure store, so a code is shown once per installation.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;

struct VerifyCode {
    QString ticket;
    QString otp;
    QString purpose;
    QString until;
    std::optional<QString> gate;
};

// Held by a shared pointer: a check keeps it alive across its store reads.
class VerifyCodes : public std::enable_shared_from_this<VerifyCodes> {
public:
    explicit VerifyCodes(std::shared_ptr<SecureStore> store) : m_store(std::move(store)) { }

    // The event's code when its ticket, code and purpose have the shapes the
    // relay sends and the purpose is one this app knows; none otherwise.
    static std::optional<VerifyCode> parse(const Json& data);
    // A six-character code as its halves with a blank between; others unchanged.
    static QString shown(const QString& otp);
    // The official chat's text for a code of a purpose other than "app".
    static QString notice(const QString& code, const QString& purpose);

    // True the first time this ticket and code are seen; remembers them until
    // an hour after the code's validity ends.
    QCoro::Task<bool> noteSeen(QString ticket, QString code, QString until);

private:
    QCoro::Task<> load();

    std::shared_ptr<SecureStore> m_store;
    std::optional<std::map<QString, qint64>> m_seen; // key -> forget after (ms)
};

} // namespace velkani
