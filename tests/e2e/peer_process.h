#pragma once

// The peer program (peer_main.cpp) as a child process of a test: started on
// its installation's HOME and private session bus, asked one JSON request
// at a time while the test's event loop (and so the in-process relay) runs,
// killed hard and started again over the same folders. Each request carries
// a number its answer repeats, so a request asked while another waits (from
// a relay hook, say) takes its own answer.

#include "app/util/json.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <deque>
#include <map>

namespace velkani::test {

class PeerProcess {
public:
    static constexpr std::chrono::seconds kAnswerWait { 90 };

    explicit PeerProcess(QProcessEnvironment environment);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program and answers its first line: {"event": "ready"} once
    // it can be asked, else what it said ({"event": "gone"} when nothing).
    Json start();
    // Sets a variable of the environment the next start runs in.
    void setVariable(const QString& name, const QString& value);
    // Writes one request line and waits for its answer line;
    // {"error": "no answer"} when none came in time, and {"error": "the
    // program ended", "signal" or "exit": n} when it ended before answering.
    Json ask(const Json& request, std::chrono::milliseconds wait = kAnswerWait);
    // SIGKILL: nothing is flushed or closed.
    void killHard();
    // Asks the program to shut its state down and waits for it to end.
    void quit();
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

private:
    void readLines();
    Json ended() const;

    QProcess m_process;
    QByteArray m_buffer;
    // Lines that are no answer: the ready line and other events.
    std::deque<Json> m_events;
    std::map<qint64, Json> m_answers;
    qint64 m_asked = 0;
};

} // namespace velkani::test
