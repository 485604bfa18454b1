#include "host/host_window.h"

#include "host/call_recorder_channel.h"
#include "host/drop_channel.h"
#include "host/files_channel.h"
#include "host/screen_security_channel.h"
#include "host/transcriber_channel.h"
#include "host/video_channel.h"

#include <QQuickItem>

namespace velkani::host {

HostWindow::HostWindow(channels::BinaryMessenger& messenger) : m_messenger(messenger)
{
}

HostWindow::~HostWindow()
{
    release();
}

void HostWindow::release()
{
    m_drop.reset();
    m_files.reset();
    m_video.reset();
    m_transcriber.reset();
    m_recorder.reset();
    m_screenSecurity.reset();
    m_window.reset();
}

bool HostWindow::createTopLevel(const QString& title, QPoint origin, QSize size)
{
    release();
    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(title);
    m_window->setGeometry(QRect(origin, size));
    if (!m_window->contentItem()) {
        m_window.reset();
        return false;
    }
    const ViewWindow view = [this]() -> QWindow* { return m_window.get(); };
    m_screenSecurity = std::make_unique<ScreenSecurityChannel>(m_messenger, view);
    m_recorder = std::make_unique<CallRecorderChannel>(m_messenger);
    m_transcriber = std::make_unique<TranscriberChannel>(m_messenger);
    m_video = std::make_unique<VideoChannel>(m_messenger);
    m_files = std::make_unique<FilesChannel>(m_messenger, view);
    m_drop = std::make_unique<DropChannel>(m_messenger, m_window.get());
    showOnceRootExists();
    return true;
}

void HostWindow::showOnceRootExists()
{
    QQuickItem* content = m_window->contentItem();
    // The app mounts its root as the content item's child once its account
    // slot and region are known; an empty window is never shown. Only the
    // first root shows it: later the app alone hides and shows it (the tray).
    auto shown = std::make_shared<QMetaObject::Connection>();
    *shown = QObject::connect(content, &QQuickItem::childrenChanged, m_window.get(), [this, content, shown] {
        if (content->childItems().isEmpty())
            return;
        QObject::disconnect(*shown);
        m_window->show();
    });
}

} // namespace velkani::host
