#pragma once

// The host's one top-level window and the six channels it serves. The
// channels are made once the window exists, in a fixed order (screen
// security, call recorder, transcriber, video, files, drop) and released in
// reverse, the window last: the app's view lives in the window and goes
// with it. The window stays hidden until the app has mounted its root item.

#include "channels/binary_messenger.h"

#include <QPoint>
#include <QQuickWindow>
#include <QSize>

#include <memory>

namespace velkani::host {

class ScreenSecurityChannel;
class CallRecorderChannel;
class TranscriberChannel;
class VideoChannel;
class FilesChannel;
class DropChannel;

class HostWindow {
public:
    // `messenger` (the host's end) must outlive the object.
    explicit HostWindow(channels::BinaryMessenger& messenger);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Makes the window with `title` at `origin` and `size` in logical pixels
    // (the screen's scale turns them into device pixels), then the channels.
    // An earlier window of this object goes first. False when no window could
    // be made.
    bool createTopLevel(const QString& title, QPoint origin, QSize size);

    // The window the app's view is mounted on; none before createTopLevel.
    QQuickWindow* window() const { return m_window.get(); }

private:
    void release();
    void showOnceRootExists();

    channels::BinaryMessenger& m_messenger;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<ScreenSecurityChannel> m_screenSecurity;
    std::unique_ptr<CallRecorderChannel> m_recorder;
    std::unique_ptr<TranscriberChannel> m_transcriber;
    std::unique_ptr<VideoChannel> m_video;
    std::unique_ptr<FilesChannel> m_files;
    std::unique_ptr<DropChannel> m_drop;
};

} // namespace velkani::host
