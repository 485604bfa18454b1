#pragma once

// A private PulseAudio server for one test binary: its own folder and
// socket, the modules a test gives, and PULSE_SERVER pointing every audio
// client of the process at it.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velkani::test {

class SoundServer {
public:
    ~SoundServer();

    // A started server with `modules` for the test binary's Qt Multimedia,
    // which is put on its GStreamer backend; none when pulseaudio does not
    // start.
    static std::unique_ptr<SoundServer> forMultimedia(const QString& modules);

    // Starts the server with `modules` (lines of its start script, before the
    // socket, which comes last: once it exists, the devices are there).
    // False when pulseaudio is missing or does not start.
    bool start(const QString& modules);
    // Whether the server takes clients (asked with pactl): a socket file alone
    // can stand before the server accepts.
    bool answers() const;
    QString socket() const;
    // Runs pactl against this server; the answer is its exit code (-1 when it
    // did not finish).
    int pactl(const QStringList& arguments) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace velkani::test
