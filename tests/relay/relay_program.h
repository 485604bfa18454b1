#pragma once

// The velkani-relay program as a separate process on a data folder, on a
// port it picks unless the arguments name one; killed hard (SIGKILL) when
// it goes out of scope, and with the test process.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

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
    // Whether the program wrote `text` on its standard output within `wait`,
    // such as the line of a later port ("velkani-relay directory on").
    bool waitForOutput(const QString& text, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // SIGKILL: no chance to flush or close anything.
    void killHard();

private:
    QProcess m_process;
    QString m_output;
    quint16 m_port = 0;
};

} // namespace velkani::test
