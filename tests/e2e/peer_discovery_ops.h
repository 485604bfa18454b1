#pragma once

// What a peer program does for the discovery requests of its test: make
// typed numbers findable, and link an address book the test hands over
// (installed as the platform's bridge) to the accounts of its chats.
// Main thread only.

#include "app/util/json.h"

#include <QPointer>

#include <qcoro/qcorotask.h>
#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerDiscoveryOps {
public:
    explicit PeerDiscoveryOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // "findable" {numbers: [typed text]} -> {"ok"} or {"error"};
    // "bookLink" {book: [{name, phones}]} -> {"links": {number: account}} or {"error"}.
    QCoro::Task<Json> answer(Json request);

private:
    QPointer<AppState> m_state;
};

} // namespace velkani::test
