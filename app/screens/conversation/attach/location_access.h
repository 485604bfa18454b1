#pragma once

// LocationAccess: the host's positioning service as the location flow asks
// it: whether location services are on, whether access is granted, and one
// current position. No source, or a source that offers no positioning
// method or whose backend closed, means the services are off. This Qt has
// no permission prompt of its own: a refusal shows as the source's access
// error, so a check that finds one asks again once by requesting a
// position, and an access error at the position request is a refusal too.
// The requests use the service's own accuracy and the platform's request
// time-out.

#include "app/platform/position_source.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class LocationAccess : public QObject {
    Q_OBJECT
public:
    // Makes the source once, owned by `parent`; null when there is none.
    using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;

    enum class Outcome { position, refused, failed };
    struct Answer {
        Outcome outcome = Outcome::failed;
        GeoPosition position;
    };

    explicit LocationAccess(SourceFactory factory, QObject* parent = nullptr);
    ~LocationAccess() override;

    // The host's default source.
    static QGeoPositionInfoSource* systemSource(QObject* parent);

    bool servicesOn();
    // Granted, or granted when asked once more.
    QCoro::Task<bool> permitted();
    QCoro::Task<Answer> currentPosition();

Q_SIGNALS:
    // A request was answered with a position or an error.
    void answered();

private:
    QGeoPositionInfoSource* source();
    QCoro::Task<> request();

    SourceFactory m_factory;
    bool m_made = false;
    QGeoPositionInfoSource* m_source = nullptr;
    bool m_waiting = false;
    std::optional<QGeoPositionInfo> m_last;
    QGeoPositionInfoSource::Error m_error = QGeoPositionInfoSource::NoError;
};

} // namespace velkani
