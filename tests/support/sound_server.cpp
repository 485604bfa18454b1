/*
 * Starts a PulseAudio process from a generated script in a temporary folder, which also holds its
 * socket. `start` writes the script, launches the server and points this process at it. `pactl`
 * and `answers` query the running server through the same socket, and the destructor stops it.
 */
#include "tests/support/sound_server.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velkani::test {

SoundServer::~SoundServer()
{
    // Asks the server to quit and waits up to five seconds, while its folder still exists.
    m_process.terminate();
    m_process.waitForFinished(5000);
}

QString SoundServer::socket() const
{
    return m_dir.filePath(u"native"_s);
}

int SoundServer::pactl(const QStringList& arguments) const
{
    QProcess run;
    run.start(u"pactl"_s, QStringList { u"--server=unix:"_s + socket() } + arguments);
    // A pactl that could not be started also ends up here as -1.
    if (!run.waitForFinished(5000) || run.exitStatus() != QProcess::NormalExit)
        return -1;
    return run.exitCode();
}

bool SoundServer::answers() const
{
    return pactl({ u"info"_s }) == 0;
}

std::unique_ptr<SoundServer> SoundServer::forMultimedia(const QString& modules)
{
    auto server = std::make_unique<SoundServer>();
    // Set before the caller can use Qt Multimedia, which reads this variable when it loads its
    // backend.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (!server->start(modules))
        return nullptr;
    return server;
}

bool SoundServer::start(const QString& modules)
{
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty())
        return false;
    QFile config(m_dir.filePath(u"server.pa"_s));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // The socket line is appended directly, so `modules` must be empty or end in a newline, or its
    // last line would run into this one.
    config.write((modules + u"load-module module-native-protocol-unix auth-anonymous=1 socket="_s + socket() + u"\n"_s)
                     .toUtf8());
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, runtime and configuration folders all point into the temporary folder, which keeps the
    // user's own PulseAudio settings and state out of it.
    env.insert(u"PULSE_RUNTIME_PATH"_s, m_dir.path());
    env.insert(u"HOME"_s, m_dir.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, m_dir.path());
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir.path());
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // `-n` skips the default script, so only the modules from `-F` load; an idle time of -1 keeps
    // the server running without clients.
    m_process.start(u"pulseaudio"_s,
        { u"--daemonize=no"_s, u"-n"_s, u"-F"_s, config.fileName(), u"--exit-idle-time=-1"_s, u"--disable-shm=yes"_s,
            u"--use-pid-file=no"_s });
    // This only shows that the process launched; whether it accepts clients yet is for `answers`
    // to tell.
    if (!m_process.waitForStarted(10'000))
        return false;
    // Every audio client of this process talks to this server only.
    qputenv("PULSE_SERVER", (u"unix:"_s + socket()).toUtf8());
    return true;
}

} // namespace velkani::test
