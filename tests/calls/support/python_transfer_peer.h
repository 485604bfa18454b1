#pragma once

// The independent transfer peer (tests/calls/oracle/transfer_peer.py) as a
// process, its signalling bridged to one of our engines as JSON lines.

#include "app/calls/transfer_engine.h"

#include <QProcess>
#include <QStringList>

#include <optional>

namespace velkani::test {

class PythonTransferPeer {
public:
    // `arguments`: the role, the file and any alteration; the peer's signals
    // go to `engine`.
    PythonTransferPeer(const QStringList& arguments, TransferEngine& engine);
    ~PythonTransferPeer();

    // One signal of our engine, to the peer.
    void signal(const Json& signal);
    // The peer's last line, once it came.
    const std::optional<Json>& result() const { return m_result; }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    void readLines();

    QProcess m_process;
    TransferEngine& m_engine;
    QByteArray m_pending;
    std::optional<Json> m_result;
};

} // namespace velkani::test
