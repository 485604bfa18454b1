#pragma once

// The host's answers on the channel "velkani/files": opening a file in its
// default program, putting a file (and its picture) on the clipboard, and
// handing the app a file or picture the user copied elsewhere. Every
// failure is an ordinary answer: false, or no value. "open" never runs
// anything: programs, scripts and desktop entries answer false.

#include "channels/method_channel.h"
#include "host/view_window.h"

namespace velkani::host {

class FilesChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    FilesChannel(channels::BinaryMessenger& messenger, ViewWindow viewWindow);
    ~FilesChannel();
    FilesChannel(const FilesChannel&) = delete;
    FilesChannel& operator=(const FilesChannel&) = delete;

    // Whether the file would run rather than be shown when opened: an
    // executable, a script or a desktop entry, by its content and its mode.
    static bool wouldRun(const QString& path);

private:
    channels::MethodResult answer(const channels::MethodCall& call) const;

    channels::MethodChannel m_channel;
    ViewWindow m_viewWindow;
};

} // namespace velkani::host
