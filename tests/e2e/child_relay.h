#pragma once

// The velkani-relay program as the relay of end-to-end runs, a child process
// of the test on a data folder of its own: TLS on every port with the test
// CA's certificate for "*.relay.test" (so its main origin is
// "main.relay.test"), the cells on a second port and the account directory
// on a third, placing new accounts in cell 3. The ports are held for the
// relay as long as it lives, so the program started again on the same folder
// answers where the installations' stored addresses point.

#include "tests/e2e/installation.h"
#include "tests/relay/relay_program.h"
#include "tests/support/reserved_port.h"

#include <QTemporaryDir>

#include <memory>

namespace velkani::test {

class ChildRelay {
public:
    ChildRelay();

    // Starts the program; false when it did not report all three ports.
    bool start();
    // SIGKILL: the database is left as the kill found it.
    void killHard();
    bool running() const { return m_program && m_program->running(); }

    RelayDeployment deployment() const;
    // Items the relay's database file holds for the account, read beside the
    // running program; a read that fails is a test failure.
    size_t heldFor(const QString& account) const;

private:
    QString dataDir() const { return m_folder.path() + QStringLiteral("/data"); }

    QTemporaryDir m_folder;
    const ReservedLoopbackPort m_main;
    const ReservedLoopbackPort m_cells;
    const ReservedLoopbackPort m_directory;
    std::unique_ptr<RelayProgram> m_program;
};

} // namespace velkani::test
