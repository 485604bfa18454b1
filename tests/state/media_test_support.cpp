/*
 * Produces and reads back the bytes that media tests compare, and stands in for the host that
 * extracts video frames. The free functions keep no state and report failure by an empty array or
 * false. FramesHost joins the state to one end of a pipe and answers on the other, writing its
 * frames with writeFile. It must be destroyed before the state it was given, because its
 * destructor still calls into it.
 */
#include "tests/state/media_test_support.h"

#include "app/state/app_state.h"
#include "channels/method_channel.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {

std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> keys;
    for (const auto& [key, member] : map.items())
        keys.push_back(key);
    return keys;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray jpeg(int width, int height, Qt::GlobalColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return true;
}

FramesHost::FramesHost(AppState& state, const QString& folder, std::vector<QByteArray> frames)
    : m_state(state), m_frames(std::move(frames))
{
    // The state talks to the app end while the handler listens on the host end, so a request
    // passes through the real channel encoding.
    m_state.setHostMessenger(&m_pipe.appEnd());
    channels::MethodChannel(m_pipe.hostEnd(), u"velkani/video"_s)
        .setHandler([this, folder](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
            ++m_calls;
            EXPECT_EQ(call.method, u"frames"_s);
            channels::EncodableList paths;
            for (size_t i = 0; i < m_frames.size(); ++i) {
                // File names depend on the frame index alone, so a second call overwrites the
                // first call's files, while m_paths lists them again.
                const QString path = QDir(folder).filePath(u"frame%1.jpg"_s.arg(i));
                EXPECT_TRUE(writeFile(path, m_frames[i]));
                m_paths.append(path);
                paths.push_back(path);
            }
            reply(channels::MethodResult::success(std::move(paths)));
        });
}

FramesHost::~FramesHost()
{
    m_state.setHostMessenger(nullptr);
}

} // namespace velkani::test
