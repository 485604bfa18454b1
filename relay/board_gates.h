#pragma once

// The support board's account gates as the local relay serves them. POST
// "/api/board/gate/start" {account, purpose: "app", pow} opens a gate and
// hands a one-time code for it to the account's live channel as a
// "verify:code" payload {ticket, otp, purpose: "app", until, gate}; it answers
// {"gate"}. POST "/api/board/gate/confirm" {gate, otp} trades the code, once,
// for a pass {"pass", "until", "uses"}. Refusals are {"error"}: "pow" (403)
// for a missing or wrong proof, "bad_gate" (400) for any other shape, "wait"
// (429, with "retry_after" seconds) for a second start of the same account
// too soon, "no_gate" (404) for an unknown, used or expired gate and
// "bad_code" (403) for a wrong code, which closes the gate after a few tries.

#include "app/util/json.h"

#include <QString>

#include <functional>
#include <map>

namespace velkani::relay {

class RelayPow;
class RelayServer;
struct RelayRequest;
struct RelayResponse;

struct BoardGateOptions {
    qint64 waitMs = 60'000; // one gate start per account this often
    qint64 codeLifeMs = 600'000; // a gate takes its code this long
    int codeTries = 5; // wrong codes before the gate closes
    qint64 passLifeMs = 1'800'000;
    int passUses = 3; // posts one pass may prove
    std::function<qint64()> nowMs; // default: the system clock
    // Told of each code to deliver: the account and the "verify:code" payload.
    std::function<void(const QString& account, const Json& payload)> onCode;
};

class BoardGates {
public:
    // `pow` is the board's proof of work; it and the server must outlive this.
    BoardGates(RelayServer& server, RelayPow& pow, BoardGateOptions options = {});
    BoardGates(const BoardGates&) = delete;
    BoardGates& operator=(const BoardGates&) = delete;

    // Changes apply to the next request.
    BoardGateOptions& options() { return m_options; }

private:
    struct Gate {
        QString account;
        QString otp;
        qint64 expiresMs = 0;
        int wrongTries = 0;
    };

    RelayResponse start(const RelayRequest& request);
    RelayResponse confirm(const RelayRequest& request);
    qint64 now() const;
    void forgetExpired(qint64 now);

    RelayPow& m_pow;
    BoardGateOptions m_options;
    std::map<QString, Gate> m_gates; // by gate id
    std::map<QString, qint64> m_lastStartMs; // by account
};

} // namespace velkani::relay
