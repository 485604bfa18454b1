#include "tests/relay/relay_program.h"

#include <QRegularExpression>

namespace velkani::test {

RelayProgram::RelayProgram(const QString& dataDir, const QStringList& extraArgs)
{
    m_process.start(
        QStringLiteral(VELKANI_RELAY_BINARY), QStringList { QStringLiteral("--data"), dataDir } + extraArgs);
    if (!m_process.waitForStarted(5000))
        return;
    const QRegularExpression listening(QStringLiteral(R"(listening on [^:]+:(\d+))"));
    QString out;
    while (m_process.waitForReadyRead(10000)) {
        out += QString::fromUtf8(m_process.readAllStandardOutput());
        if (const auto match = listening.match(out); match.hasMatch()) {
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

void RelayProgram::killHard()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace velkani::test
