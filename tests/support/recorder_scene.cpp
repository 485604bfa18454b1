/*
 * Builds the scene by writing PulseAudio module lines for a private server, with or without tone
 * generators. `speech` and `keepSinksRendering` then run command line clients against that
 * server's socket. The listeners stay alive until the scene is destroyed.
 */
#include "tests/support/recorder_scene.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace velkani::test {

std::unique_ptr<RecorderScene> RecorderScene::start()
{
    return startWith(u"load-module module-sine sink=speakers frequency=440\n"
                     u"load-module module-sine sink=voice frequency=1000\n"_s);
}

std::unique_ptr<RecorderScene> RecorderScene::startQuiet()
{
    return startWith(QString());
}

std::unique_ptr<RecorderScene> RecorderScene::startWith(const QString& tones)
{
    auto scene = std::make_unique<RecorderScene>();
    // Order matters: the sinks come first, because the tones play into them and the remapped
    // source reads the monitor of `voice`.
    const bool started = scene->m_server.start(u"load-module module-null-sink sink_name=speakers\n"
                                               u"load-module module-null-sink sink_name=voice\n"_s
        + tones
        + u"load-module module-remap-source source_name=mic master=voice.monitor\n"
          u"set-default-sink speakers\n"
          u"set-default-source mic\n"_s);
    return started ? std::move(scene) : nullptr;
}

bool RecorderScene::speech(const QString& wavPath)
{
    QProcess player;
    player.start(u"paplay"_s, { u"--server=unix:"_s + m_server.socket(), u"-d"_s, u"voice"_s, wavPath });
    // Blocks until the player exits, for at most 60 seconds; a crash or a non-zero exit code
    // counts as failure too.
    return player.waitForFinished(60000) && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

RecorderScene::~RecorderScene()
{
    // Runs before the members are destroyed, so the listeners are gone before the server stops.
    for (const auto& listener : m_listeners) {
        listener->kill();
        listener->waitForFinished(5000);
    }
}

bool RecorderScene::keepSinksRendering()
{
    if (!m_listeners.empty())
        return true;
    for (const QString& device : { u"speakers.monitor"_s, u"voice.monitor"_s }) {
        auto listener = std::make_unique<QProcess>();
        // The recorded audio goes to the null device; otherwise it would pile up in this process
        // unread.
        listener->setStandardOutputFile(QProcess::nullDevice());
        listener->start(
            u"parec"_s, { u"--server=unix:"_s + m_server.socket(), u"--latency-msec=20"_s, u"-d"_s, device });
        if (!listener->waitForStarted(5000))
            return false;
        m_listeners.push_back(std::move(listener));
    }
    // One block of two seconds plus 200 ms of margin.
    QThread::msleep(2200);
    return true;
}

} // namespace velkani::test
