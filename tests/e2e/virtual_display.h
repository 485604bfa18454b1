#pragma once

// A virtual X display for a test whose installations show real windows:
// an Xvfb server of its own on a free display number, named to the peer
// programs this process starts afterwards (DISPLAY, and the xcb platform
// instead of the offscreen one) until it ends, when the test's own
// variables come back.

#include <QByteArray>
#include <QProcess>
#include <QSize>
#include <QString>

#include <optional>

namespace velkani::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(QSize screen);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Empty when the display is up; otherwise what is missing.
    const QString& missing() const { return m_missing; }
    // ":<number>".
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_missing;
    QString m_name;
    std::optional<QByteArray> m_oldDisplay;
    std::optional<QByteArray> m_oldPlatform;
};

} // namespace velkani::test
