#pragma once

// What a transport's frames stream delivered to a test: the frames in
// order, and how the stream ended.

#include "app/sync/sync_transport.h"

#include <memory>
#include <optional>
#include <vector>

namespace velkani::test {

struct Received {
    std::vector<SyncFrame> frames;
    // The failure's reason when the stream failed.
    std::optional<QString> failure;
    bool ended = false;
};

std::shared_ptr<Received> listenTo(SyncTransport& transport);

} // namespace velkani::test
