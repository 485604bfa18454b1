#include "tests/e2e/peer_process.h"

#include "tests/e2e/child_process.h"
#include "tests/support/built_files.h"
#include "tests/support/wait.h"

#include <algorithm>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Some requests hand the app's send path a document nested tens of thousands
// of levels deep, which it copies and writes out one call per level; with
// AddressSanitizer's larger frames 25,000 levels take about 60 MiB of stack,
// far past the usual 8 MiB. An exec'd program's main stack, and glibc's
// default for its threads, follow RLIMIT_STACK, so the child raises its own
// soft limit before the exec.
constexpr rlim_t kPeerStackBytes = rlim_t { 128 } << 20;

void raiseStackLimit()
{
    rlimit stack {};
    if (::getrlimit(RLIMIT_STACK, &stack) != 0 || stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur >= kPeerStackBytes)
        return;
    stack.rlim_cur = stack.rlim_max == RLIM_INFINITY ? kPeerStackBytes : std::min(kPeerStackBytes, stack.rlim_max);
    ::setrlimit(RLIMIT_STACK, &stack);
}

} // namespace

PeerProcess::PeerProcess(QProcessEnvironment environment)
{
    m_process.setChildProcessModifier([] {
        endWithParent();
        raiseStackLimit();
    });
    m_process.setProcessEnvironment(std::move(environment));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
}

PeerProcess::~PeerProcess()
{
    if (running())
        killHard();
}

Json PeerProcess::start()
{
    m_buffer.clear();
    m_events.clear();
    m_answers.clear();
    m_process.start(velkani::test::peerProgram(), {});
    if (m_process.waitForStarted(10000)) {
        // The event loop runs meanwhile: the relay may be asked already.
        waitUntil([this] { return !m_events.empty() || !running(); }, kAnswerWait);
    }
    if (!m_events.empty())
        return m_events.front();
    return Json { { "event", "gone" }, { "exit", m_process.exitCode() },
        { "why", m_process.errorString().toStdString() } };
}

void PeerProcess::setVariable(const QString& name, const QString& value)
{
    QProcessEnvironment environment = m_process.processEnvironment();
    environment.insert(name, value);
    m_process.setProcessEnvironment(environment);
}

Json PeerProcess::ask(const Json& request, std::chrono::milliseconds wait)
{
    const qint64 n = ++m_asked;
    Json numbered = request;
    numbered["n"] = n;
    m_process.write(QByteArray::fromStdString(numbered.dump() + '\n'));
    waitUntil([this, n] { return m_answers.contains(n) || !running(); }, wait);
    const auto found = m_answers.find(n);
    if (found == m_answers.end())
        return running() ? Json { { "error", "no answer" } } : ended();
    Json answer = std::move(found->second);
    m_answers.erase(found);
    answer.erase("n");
    return answer;
}

Json PeerProcess::ended() const
{
    // A crash's exit code is the signal that ended it.
    const bool crashed = m_process.exitStatus() == QProcess::CrashExit;
    return Json { { "error", "the program ended" }, { crashed ? "signal" : "exit", m_process.exitCode() } };
}

void PeerProcess::killHard()
{
    m_process.kill();
    m_process.waitForFinished(10000);
}

void PeerProcess::quit()
{
    ask(Json { { "op", "quit" } });
    waitUntil([this] { return !running(); }, 30s);
    if (running())
        killHard();
}

void PeerProcess::readLines()
{
    m_buffer += m_process.readAllStandardOutput();
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        Json parsed = Json::parse(line.toStdString(), nullptr, false);
        if (parsed.is_object() && parsed.contains("n") && parsed["n"].is_number_integer()) {
            const qint64 n = parsed["n"].get<qint64>();
            m_answers[n] = std::move(parsed);
        } else {
            m_events.push_back(std::move(parsed));
        }
    }
}

} // namespace velkani::test
