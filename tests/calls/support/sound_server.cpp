/*
 * Runs a PulseAudio daemon out of a temporary folder. start() writes the daemon's script there,
 * launches it, points PULSE_SERVER at its unix socket and then polls through pactl() until an
 * answer comes. The daemon and pactl() both take the address from socket(), so they cannot drift
 * apart.
 */
#include "tests/calls/support/sound_server.h"

#include "tests/e2e/child_process.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::test {

SoundServer::~SoundServer()
{
    // Done in the destructor's body, while the folder still exists: m_dir is removed only when the
    // members are destroyed afterwards.
    m_process.terminate();
    m_process.waitForFinished(5000);
}

bool SoundServer::start()
{
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
        return false;
    QFile config(m_dir.filePath(u"server.pa"_s));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write((u"load-module module-null-sink sink_name=speakers\n"
                  u"load-module module-null-sink sink_name=headphones\n"
                  u"set-default-sink speakers\n"
                  u"load-module module-native-protocol-unix auth-anonymous=1 socket="_s
        + socket() + u"\n"_s)
                     .toUtf8());
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these four in the temporary folder, the daemon neither reads the user's configuration
    // nor meets a server already running.
    for (const QString& name : { u"PULSE_RUNTIME_PATH"_s, u"HOME"_s, u"XDG_RUNTIME_DIR"_s, u"XDG_CONFIG_HOME"_s })
        env.insert(name, m_dir.path());
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    endWithThisProcess(m_process);
    m_process.start(u"pulseaudio"_s,
        { u"--daemonize=no"_s, u"-n"_s, u"-F"_s, config.fileName(), u"--exit-idle-time=-1"_s, u"--disable-shm=yes"_s,
            u"--use-pid-file=no"_s });
    if (!m_process.waitForStarted(10'000))
        return false;
    qputenv("PULSE_SERVER", (u"unix:"_s + socket()).toUtf8());
    // A started process may not be listening yet. pactl() returns nothing on failure, so the first
    // non-empty output marks a ready server.
    return waitUntil([this] { return !pactl({ u"info"_s }).isEmpty(); }, std::chrono::seconds(15));
}

QString SoundServer::pactl(const QStringList& arguments) const
{
    QProcess process;
    process.start(u"pactl"_s, QStringList { u"--server=unix:"_s + socket() } + arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace velkani::test
