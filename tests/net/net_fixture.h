#pragma once

// Shared pieces of the transport tests: a resolver the test scripts, the
// relay server on loopback addresses, and reading the event log.

#include "app/diag/event_log.h"
#include "app/net/transport/pending.h"
#include "app/net/transport/resolver.h"
#include "relay/relay_server.h"
#include "tests/relay/test_certs.h"

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

namespace velkani::test {

// Answers, fails or never answers, as the test says; counts lookups.
class ScriptedResolver final : public Resolver {
public:
    enum class Mode { answer, fail, hang };
    Mode mode = Mode::answer;
    QList<QHostAddress> addresses;
    int lookups = 0;

    QCoro::Task<QList<QHostAddress>> lookup(QString host) override;
    ~ScriptedResolver() override;

private:
    std::vector<std::shared_ptr<Pending<QList<QHostAddress>>>> m_hanging;
};

// The events logged under `cat` since `from` (an index into the log).
std::vector<DiagEvent> eventsOf(const QString& cat, size_t from = 0);
// The data, as JSON text, of each `cat`/`action` event logged since `from`.
std::vector<std::string> loggedData(const QString& cat, QStringView action, size_t from = 0);
size_t logMark();

// Runs the event loop until `done` holds (bounded by a generous real-time guard).
bool spinUntil(const std::function<bool()>& done);

} // namespace velkani::test
