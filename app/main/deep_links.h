#pragma once

// Protocol links for the app: the link that launched it (the first
// command-line argument with a scheme other than a file path) and the links
// that arrive while it runs. Process-wide, main thread only.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace velkani {

class DeepLinks : public QObject {
    Q_OBJECT
public:
    static DeepLinks& instance();

    // Remembers the launch link from the arguments the host handed over.
    void setLaunchArguments(const QStringList& arguments);
    std::optional<QUrl> launchLink() const { return m_launch; }
    // A link that reached the running app.
    void deliver(const QUrl& link) { Q_EMIT linkArrived(link); }

Q_SIGNALS:
    void linkArrived(const QUrl& link);

private:
    std::optional<QUrl> m_launch;
};

} // namespace velkani
