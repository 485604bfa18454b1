#pragma once

// Hand-made session frames for a test that plays the other device.

#include "app/sync/sync_transport.h"
#include "app/util/json.h"

#include <vector>

namespace velkani::test {

SyncFrame textFrame(const Json& frame);
QByteArray sha256Hex(const QByteArray& bytes);
// Header, the bytes in one binary frame (none when empty) and the end.
std::vector<SyncFrame> blobFrames(const QString& kind, const QByteArray& bytes);
std::vector<SyncFrame> manifestFrames(const Json& manifest = Json { { "v", 1 } });
SyncFrame doneFrame(const Json& count);
// Whether `frames` hold a text frame equal to `frame`.
bool holdsFrame(const std::vector<SyncFrame>& frames, const Json& frame);
std::vector<SyncFrame> joined(std::initializer_list<std::vector<SyncFrame>> parts);

} // namespace velkani::test
