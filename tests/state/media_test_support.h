#pragma once

// Small helpers the media tests share: the keys of a JSON map in order, a
// file's bytes, a digest, a plain JPEG, a plain file written out, and a host
// that answers the state's request for a video's frames.

#include "app/util/json.h"
#include "channels/binary_messenger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace velkani {
class AppState;
}

namespace velkani::test {

inline constexpr qint64 kMiB = 1'048'576;

std::vector<std::string> keysOf(const Json& map);
// The whole file, or empty when it cannot be read.
QByteArray fileBytes(const QString& path);
QByteArray sha256(const QByteArray& bytes);
// A JPEG of one colour, as Qt's codec writes it at quality 80.
QByteArray jpeg(int width, int height, Qt::GlobalColor colour = Qt::darkCyan);
// Writes `bytes` to `path`; false when the file cannot be opened.
[[nodiscard]] bool writeFile(const QString& path, const QByteArray& bytes);

// The host side of "velkani/video" for one state: every "frames" call is
// answered with one file per fixture frame, written in `folder` as
// frame0.jpg, frame1.jpg, ... The state is detached from it again on
// destruction.
class FramesHost {
public:
    FramesHost(AppState& state, const QString& folder, std::vector<QByteArray> frames);
    ~FramesHost();
    FramesHost(const FramesHost&) = delete;
    FramesHost& operator=(const FramesHost&) = delete;

    int calls() const { return m_calls; }
    // The paths of every answer so far, in order.
    const QStringList& paths() const { return m_paths; }

private:
    AppState& m_state;
    channels::ChannelPipe m_pipe;
    std::vector<QByteArray> m_frames;
    int m_calls = 0;
    QStringList m_paths;
};

} // namespace velkani::test
