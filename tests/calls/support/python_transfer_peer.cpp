/*
 * Runs a Python script as the other end of a transfer, exchanging one JSON value per line over its
 * standard input and output. A line holding "result" is kept as the outcome; other objects are
 * passed to the engine as signals.
 */
#include "tests/calls/support/python_transfer_peer.h"

#include "app/util/json_parse.h"
#include "tests/support/python_oracle.h"

#include <QTimer>

namespace velkani::test {

PythonTransferPeer::PythonTransferPeer(const QStringList& arguments, TransferEngine& engine) : m_engine(engine)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readLines(); });
    m_process.start(QStringLiteral(VELKANI_TEST_PYTHON3),
        QStringList { sourceDir() + QStringLiteral("/tests/calls/oracle/transfer_peer.py") } + arguments);
}

PythonTransferPeer::~PythonTransferPeer()
{
    // Closing the script's input gives it end of file and a chance to exit by itself before it is
    // killed.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5'000))
        m_process.kill();
    m_process.waitForFinished(5'000);
}

void PythonTransferPeer::signal(const Json& signal)
{
    // An unindented dump escapes newlines inside strings, so the one added here is the only one.
    m_process.write(QByteArray::fromStdString(signal.dump() + "\n"));
}

void PythonTransferPeer::readLines()
{
    m_pending += m_process.readAllStandardOutput();
    // A read may end mid-line: after `{"a":1}\n{"b"` the first object is handled and `{"b"` waits
    // for the next read.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const Json line = parseJson(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (!line.is_object())
            continue;
        if (line.contains("result")) {
            m_result = line["result"];
            continue;
        }
        // Delivered from the event loop, as the relay would.
        QTimer::singleShot(0, &m_process, [this, line] {
            auto applying = m_engine.onSignal(line);
            Q_UNUSED(applying);
        });
    }
}

} // namespace velkani::test
