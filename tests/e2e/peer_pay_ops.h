#pragma once

// What a peer program does for the payment-request requests of its test: a
// request of its own, placed as sending and sent by the outbox road (the one
// that carries payment requests); the pay card's "Mark as paid" on a
// request it received; and the pay cards of a chat's loaded messages as
// their bubbles show them. Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerPayOps {
public:
    explicit PeerPayOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // The answer to a pay request on the chat of contact `contactId`.
    QCoro::Task<Json> answer(Json request, QString contactId);

private:
    // {"wireId"} once the relay took the request; {"error"} when it did not.
    QCoro::Task<Json> requestPay(QString contactId, QString vpa, QString amount, QString note);
    // {"ok"} once the card of the message with `wireId` was told to mark it.
    Json markPaid(const QString& contactId, const QString& wireId);
    // {"pays": [{"id", "wireId", "mine", "paid", "amount", "note", "vpa"}]}.
    Json pays(const QString& contactId);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
