#include "tests/relay/relay_program.h"
#include "tests/support/built_files.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

namespace velkani::test {

RelayProgram::RelayProgram(const QString& dataDir, const QStringList& extraArgs)
{
    // A test that crashes leaves no relay holding its ports.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Its warnings go with the test's; an unread pipe would stall it once full.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(velkani::test::relayProgram(), QStringList { QStringLiteral("--data"), dataDir } + extraArgs);
    if (!m_process.waitForStarted(5000))
        return;
    const QRegularExpression listening(QStringLiteral(R"(listening on [^:]+:(\d+))"));
    while (m_process.waitForReadyRead(10000)) {
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
        if (const auto match = listening.match(m_output); match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return;
        }
    }
}

RelayProgram::~RelayProgram()
{
    if (m_process.state() != QProcess::NotRunning)
        killHard();
}

bool RelayProgram::waitForOutput(const QString& text, std::chrono::milliseconds wait)
{
    const QDeadlineTimer deadline(wait);
    while (!m_output.contains(text)) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
        m_output += QString::fromUtf8(m_process.readAllStandardOutput());
    }
    return true;
}

void RelayProgram::killHard()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace velkani::test
