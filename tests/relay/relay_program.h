#pragma once

// The velkani-relay program as a separate process on a data folder, on a
// port it picks; killed hard (SIGKILL) when it goes out of scope.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velkani::test {

class RelayProgram {
public:
    // Starts the program with `--data dataDir` and `extraArgs`; port() stays
    // 0 when it did not report a listening port.
    explicit RelayProgram(const QString& dataDir, const QStringList& extraArgs = {});
    ~RelayProgram();
    RelayProgram(const RelayProgram&) = delete;
    RelayProgram& operator=(const RelayProgram&) = delete;

    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL: no chance to flush or close anything.
    void killHard();

private:
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace velkani::test
