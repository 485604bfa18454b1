/*
 * Watches the window through an event filter and turns its drag events into calls to the app.
 * DragEnter decides from the offered URLs whether the drag counts and keeps that in m_accepting;
 * moves and leaving are reported only while it is set. answer() replies to the desktop from the
 * same flag, which a leave or a drop then clears. Other events pass on to the window.
 */
#include "host/drop_channel.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// One local file among the URLs is enough; a drag of web links alone gives false.
bool offersFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

} // namespace

DropChannel::DropChannel(channels::BinaryMessenger& messenger, QWindow* window)
    : m_channel(messenger, u"velkani/drop"_s), m_window(window)
{
    if (m_window)
        m_window->installEventFilter(this);
}

DropChannel::~DropChannel()
{
    // The QPointer is null when the window was destroyed first.
    if (m_window)
        m_window->removeEventFilter(this);
}

void DropChannel::send(const QString& method, const EncodableValue& arguments)
{
    // The app's answer is not needed.
    m_channel.invoke(method, arguments, [](channels::MethodResult) {});
}

// Scales the event's logical position and rounds it: (100.4, 50) at ratio 1.5 becomes (151, 75).
EncodableList DropChannel::physical(const QDropEvent& event) const
{
    const double ratio = m_window ? m_window->devicePixelRatio() : 1.0;
    const QPointF at = event.position() * ratio;
    return { EncodableValue(double(qRound(at.x()))), EncodableValue(double(qRound(at.y()))) };
}

void DropChannel::answer(QDropEvent& event) const
{
    if (m_accepting && (event.possibleActions() & Qt::CopyAction)) {
        // Set explicitly, so the source learns of a copy even if it proposed a move.
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.setDropAction(Qt::IgnoreAction);
        event.ignore();
    }
}

bool DropChannel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto& enter = static_cast<QDragEnterEvent&>(*event);
        // Decided once per drag; the moves that follow rely on it without looking at the URLs
        // again.
        m_accepting = offersFiles(enter.mimeData());
        if (m_accepting)
            send(u"entered"_s, physical(enter));
        answer(enter);
        return true;
    }
    case QEvent::DragMove: {
        auto& move = static_cast<QDragMoveEvent&>(*event);
        if (m_accepting)
            send(u"updated"_s, physical(move));
        answer(move);
        return true;
    }
    case QEvent::DragLeave:
        if (m_accepting)
            send(u"exited"_s, EncodableValue());
        m_accepting = false;
        return true;
    case QEvent::Drop: {
        auto& drop = static_cast<QDropEvent&>(*event);
        // Must come before the flag is cleared, or the drop would be refused.
        answer(drop);
        m_accepting = false;
        EncodableList paths;
        EncodableList dirs;
        const QMimeData* data = drop.mimeData();
        for (const QUrl& url : data ? data->urls() : QList<QUrl>()) {
            // A URL that is not local gets an empty path here and is skipped below. Symbolic links
            // are followed, so a link to a folder lands in `dirs` and a dangling one is left out.
            const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
            // Items that vanished before the drop are left out.
            if (!url.isLocalFile() || !info.exists())
                continue;
            (info.isDir() ? dirs : paths).push_back(EncodableValue(info.absoluteFilePath()));
        }
        const EncodableList at = physical(drop);
        send(u"dropped"_s,
            EncodableMap { { u"x"_s, at[0] }, { u"y"_s, at[1] }, { u"paths"_s, std::move(paths) },
                { u"dirs"_s, std::move(dirs) } });
        return true;
    }
    default:
        return false;
    }
}

} // namespace velkani::host
