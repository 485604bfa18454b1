#pragma once

// The app's side of start-up: what the host's call of the entry point sets up.

#include "channels/c_bridge.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velkani {

// Lives as long as the host's window: the messenger to the host, the QML
// engine and the root item on the window's content.
class AppRuntime : public QObject {
    Q_OBJECT
public:
    AppRuntime(QStringList arguments, const VelkaniMessenger& messenger, QQuickWindow* window);
    ~AppRuntime() override;

    const QStringList& arguments() const { return m_arguments; }
    channels::BinaryMessenger& messenger() { return m_messenger; }
    QQuickItem* root() const { return m_root; }

    // Builds the root item on the window; false when it cannot be loaded.
    bool mountRoot();

private:
    QStringList m_arguments;
    channels::CMessenger m_messenger;
    QQuickWindow* m_window;
    QQmlEngine* m_engine;
    QQuickItem* m_root = nullptr;
};

} // namespace velkani
