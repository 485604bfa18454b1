#pragma once

// What bounds one link preview: the bytes held in memory, the waits on the
// network and the size of the thumbnail that every preview carries.

#include <QtGlobal>

#include <chrono>

namespace velkani::preview_limits {

using namespace std::chrono_literals;

// The page is read up to here (plus the chunk that crossed it); metadata
// sits in the head of a page.
constexpr qint64 kPageBytes = 512 * 1024;
// A larger image is not fetched at all: no thumbnail.
constexpr qint64 kImageBytes = 3 * 1024 * 1024;
// Each wait for the page: name resolution, headers, every chunk.
constexpr std::chrono::milliseconds kPageWait = 5s;
// Each wait for the image, and the whole image step.
constexpr std::chrono::milliseconds kImageWait = 4s;
constexpr std::chrono::milliseconds kImageStep = 2 * kImageWait;
// Redirects followed per fetch; each new address is checked again.
constexpr int kMaxRedirects = 4;
// An image declaring more pixels is not decoded (a small file can declare a
// huge canvas).
constexpr qint64 kMaxImagePixels = 24'000'000;
// Read buffer of a reply: the network layer holds at most this much ahead
// of what the fetch has taken.
constexpr qint64 kReadBuffer = 64 * 1024;

} // namespace velkani::preview_limits
