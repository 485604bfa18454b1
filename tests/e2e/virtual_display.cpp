/*
 * Starts an Xvfb server, learns its display number from its standard output and points this
 * process's environment at it. The constructor ends in one of two states: either the name is set
 * and the old variables are saved, or m_missing holds a reason and the environment is untouched.
 * The destructor restores the variables only in the first state, but ends a running server in
 * both.
 */
#include "tests/e2e/virtual_display.h"

#include "tests/e2e/child_process.h"
#include "tests/support/wait.h"

#include <QStandardPaths>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// Keeps an unset variable apart from one set to nothing, so that restore removes the first and
// puts back the second.
std::optional<QByteArray> variable(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

void restore(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

VirtualDisplay::VirtualDisplay(QSize screen)
{
    const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (program.isEmpty()) {
        m_missing = u"Xvfb is not installed (scripts/setup installs xvfb)"_s;
        return;
    }
    endWithThisProcess(m_server);
    m_server.setStandardErrorFile(QProcess::nullDevice());
    // The server picks a free display and writes its number on standard output.
    m_server.start(program,
        { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"%1x%2x24"_s.arg(screen.width()).arg(screen.height()),
            u"-nolisten"_s, u"tcp"_s, u"-noreset"_s });
    QByteArray said;
    // Output can arrive in pieces, so the number counts only once its newline is there: "1" may be
    // the start of "12\n".
    waitUntil(
        [&] {
            said += m_server.readAllStandardOutput();
            return said.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        30s);
    const QByteArray number = said.trimmed();
    if (!said.contains('\n') || number.isEmpty()) {
        m_missing = u"Xvfb did not start a display"_s;
        return;
    }
    m_name = u":"_s + QString::fromLatin1(number);
    m_oldDisplay = variable("DISPLAY");
    m_oldPlatform = variable("QT_QPA_PLATFORM");
    qputenv("DISPLAY", m_name.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
}

VirtualDisplay::~VirtualDisplay()
{
    if (!m_name.isEmpty()) {
        restore("DISPLAY", m_oldDisplay);
        restore("QT_QPA_PLATFORM", m_oldPlatform);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }
}

} // namespace velkani::test
