#pragma once

// What the GStreamer engine throws; fixed texts that carry no user data.

#include <stdexcept>
#include <string>

namespace velkani::gst {

// A plug-in the engine needs is not installed.
class GstMissing : public std::runtime_error {
public:
    explicit GstMissing(const std::string& factory) : std::runtime_error("gstreamer element missing: " + factory) { }
};

// The engine refused an operation (a description, a candidate, a state).
class GstRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velkani::gst
