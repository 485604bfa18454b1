#pragma once

// The whole app in the peer's window, started as the velkani program starts
// it: the host's video, files, drop and call recorder channels on one end of
// a channel pipe, and the app's entry point given the other end as its
// messenger, the window and no arguments. The app then builds its own state
// over the profile. The recorder records from the sound server the peer was
// started on (PULSE_SERVER), so each installation records its own call.

#include "channels/binary_messenger.h"
#include "channels/c_messenger.h"
#include "host/call_recorder_channel.h"
#include "host/drop_channel.h"
#include "host/files_channel.h"
#include "host/video_channel.h"

#include <QQuickWindow>

namespace velkani::test {

class PeerAppHost {
public:
    // `window` must go before this object: the app it holds speaks
    // through this object's pipe.
    explicit PeerAppHost(QQuickWindow& window);
    PeerAppHost(const PeerAppHost&) = delete;
    PeerAppHost& operator=(const PeerAppHost&) = delete;

    // The entry point's answer: 0 once the app's start is under way.
    int start();

private:
    QQuickWindow& m_window;
    channels::ChannelPipe m_pipe;
    host::VideoChannel m_video;
    host::FilesChannel m_files;
    host::DropChannel m_drop;
    host::CallRecorderChannel m_recorder;
    VelkaniMessenger m_messenger;
};

} // namespace velkani::test
