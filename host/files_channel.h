#pragma once

// The host's answers on the channel "velkani/files": opening a file in its
// default program, putting a file (and its picture) on the clipboard, and
// handing the app a file or picture the user copied elsewhere. Every
// failure is an ordinary answer: false, or no value.

#include "channels/method_channel.h"

namespace velkani::host {

class FilesChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    explicit FilesChannel(channels::BinaryMessenger& messenger);
    ~FilesChannel();
    FilesChannel(const FilesChannel&) = delete;
    FilesChannel& operator=(const FilesChannel&) = delete;

private:
    channels::MethodChannel m_channel;
};

} // namespace velkani::host
