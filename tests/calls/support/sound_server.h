#pragma once

// A private PulseAudio server for the calls' tests: two silent sinks,
// "speakers" (the default) and "headphones", and no hardware. Every audio
// client of the test process talks to it only.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace velkani::test {

class SoundServer {
public:
    SoundServer() = default;
    ~SoundServer();

    // False when pulseaudio or pactl is missing or the server does not answer.
    bool start();
    // pactl's output for `arguments` against this server ("" on failure).
    QString pactl(const QStringList& arguments) const;

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace velkani::test
