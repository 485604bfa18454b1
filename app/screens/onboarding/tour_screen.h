#pragma once

// The first-run tour's logic behind TourOverlay.qml: the first slide's text
// from the user's handle, the notification request of the last slide, and
// the end of the tour, which leaves the discovery question to the home.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class TourController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString handleText READ handleText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    explicit TourController(QObject* parent = nullptr);

    // The first slide's text for the handle (stored without its ":").
    static QString handleText(const std::optional<QString>& handle);
    QString handleText() const;
    bool busy() const { return m_busy; }

    Q_INVOKABLE void allowNotifications();
    // Ends the tour: the home asks about discovery once, unless it was asked.
    Q_INVOKABLE void done();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runAllow();

    bool m_busy = false;
};

} // namespace velkani
