#pragma once

// Media made by ffmpeg at test time.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace velkani::test {

inline bool ffmpegInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg with `args`; false when it is missing or fails.
inline bool runFfmpeg(const QStringList& args)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool,
        QStringList {
            QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y") }
            + args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A 2 s test picture at 10 frames a second as H.264 in MP4, written to `path`.
inline bool makeTestVideo(const QString& path)
{
    return runFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"), QStringLiteral("2"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-movflags"), QStringLiteral("+faststart"), path });
}

// A test picture of `seconds` at 10 frames a second as H.264 with a tone as
// AAC in MP4, as a film is: its sound paces the playback, where a picture
// alone can be played through at once by the player's pipeline.
inline bool makeTestFilm(const QString& path, int seconds)
{
    const QString length = QString::number(seconds);
    return runFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-f"), QStringLiteral("lavfi"),
        QStringLiteral("-i"), QStringLiteral("sine=frequency=440"), QStringLiteral("-t"), length,
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
        QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"),
        QStringLiteral("-movflags"), QStringLiteral("+faststart"), path });
}

// A sine tone of `seconds` as AAC in M4A, as voice notes are, written to `path`.
inline bool makeTestTone(const QString& path, int seconds)
{
    return runFfmpeg({ QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=") + QString::number(seconds), QStringLiteral("-c:a"),
        QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"), path });
}

} // namespace velkani::test
