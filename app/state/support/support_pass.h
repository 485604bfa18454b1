#pragma once

// The support pass: proof to the maker's support board that a ticket or a
// review comes from this account. The board opens a one-time gate, the relay
// brings its code to the live channel, and the board trades gate and code
// for a pass that proves a few posts until it expires. The pass and the code
// are secrets: never logged. Main thread only.

#include "app/net/relay/board_api.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velkani {

struct SupportHooks;

// A pass could not be had; the sentence tells the user why.
class SupportPassError : public std::runtime_error {
public:
    explicit SupportPassError(QString sentence)
        : std::runtime_error("support pass failed"), m_sentence(std::move(sentence))
    {
    }
    const QString& sentence() const { return m_sentence; }

private:
    QString m_sentence;
};

class SupportPass {
public:
    // A kept pass is used again only while this much of it is left.
    static constexpr qint64 kReuseMarginMs = 30'000;
    // How long the relay's code is waited for.
    static constexpr std::chrono::milliseconds kCodeWait { 30'000 };
    // The life of a pass whose end the board did not name.
    static constexpr qint64 kDefaultLifeMs = 1'500'000;

    // The hooks outlive the pass.
    explicit SupportPass(const SupportHooks& hooks);

    // The kept pass while it has uses and more than 30 s left (taking one
    // use), else a new one through a gate. Throws SupportPassError.
    QCoro::Task<QString> passForTicket(BoardApi api);
    // A code of purpose "app" from an accepted verify-code event: completes
    // the open wait when the event names the gate this device opened. One
    // naming no gate is ignored; one that comes before the gate's id is known
    // (the board may send it before its answer is read) is held until the id
    // is known and used only if it names that gate. True when the wait took
    // or holds the code.
    bool offerCode(const QString& code, const std::optional<QString>& gate);

private:
    // One wait for the relay's code; the pending wait is the newest call's.
    struct CodeWait {
        Completion done;
        std::optional<QString> code;
        std::optional<QString> gate;
        std::vector<std::pair<QString, QString>> held; // (gate, code) offered before the gate was known
    };
    // Codes held per wait: a few gates' late codes besides this one's.
    static constexpr size_t kHeldCodes = 4;

    QCoro::Task<QString> newPass(BoardApi api, std::shared_ptr<CodeWait> wait, QString account);

    const SupportHooks& m_hooks;
    std::optional<QString> m_pass;
    qint64 m_expiryMs = 0;
    int m_usesLeft = 0;
    std::shared_ptr<CodeWait> m_wait;
    const LifeToken m_life;
};

} // namespace velkani
