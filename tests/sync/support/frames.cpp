/*
 * Writes session frames from JSON and raw bytes, and joins or searches lists of them. The JSON
 * frames go through textFrame(), and a manifest is sent as a blob of kind "man". The functions
 * keep no state, so a test may mix their results freely.
 */
#include "tests/sync/support/frames.h"

#include "app/util/json_parse.h"

#include <QCryptographicHash>

namespace velkani::test {

SyncFrame textFrame(const Json& frame)
{
    return qstr(frame.dump());
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Three bytes give a header with len 3, one binary frame and an end with their SHA-256. An empty
// blob is header and end only, still with the hash of empty input.
std::vector<SyncFrame> blobFrames(const QString& kind, const QByteArray& bytes)
{
    std::vector<SyncFrame> frames { textFrame(Json { { "t", "blob" }, { "k", kind }, { "len", bytes.size() } }) };
    if (!bytes.isEmpty())
        frames.emplace_back(bytes);
    frames.push_back(textFrame(Json { { "t", "end" }, { "k", kind }, { "sha", sha256Hex(bytes).toStdString() } }));
    return frames;
}

std::vector<SyncFrame> manifestFrames(const Json& manifest)
{
    return blobFrames(QStringLiteral("man"), QByteArray::fromStdString(manifest.dump()));
}

SyncFrame doneFrame(const Json& count)
{
    return textFrame(Json { { "t", "done" }, { "n", count } });
}

bool holdsFrame(const std::vector<SyncFrame>& frames, const Json& frame)
{
    // Texts are parsed before comparing, so key order and spacing do not matter; binary frames are
    // passed over.
    for (const SyncFrame& each : frames) {
        if (const auto* text = std::get_if<QString>(&each); text && parseJson(*text) == frame)
            return true;
    }
    return false;
}

std::vector<SyncFrame> joined(std::initializer_list<std::vector<SyncFrame>> parts)
{
    std::vector<SyncFrame> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace velkani::test
