/*
 * Fetches one position per request from Qt Positioning. The source is created at the first request
 * and kept for later ones; each request asks it for an update, then suspends until the position
 * signal or the time limit. A missing source, a timeout and an invalid fix all come out as none.
 */
#include "app/platform/position_source.h"

#include <QGeoPositionInfoSource>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace velkani {
namespace {

class SystemPositionSource final : public PositionSource {
public:
    QCoro::Task<std::optional<GeoPosition>> currentPosition() override
    {
        if (!m_source)
            m_source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
        // Null when Qt has no default source to offer. m_source then stays empty, so the next
        // request tries to create one again.
        QPointer<QGeoPositionInfoSource> source = m_source.get();
        if (!source)
            co_return std::nullopt;
        constexpr auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout);
        // Qt takes the limit in milliseconds, so 15 s is passed as 15000. The wait below uses the
        // same limit.
        source->requestUpdate(static_cast<int>(timeout.count()));
        // A refused or timed-out request reports an error and no position;
        // the signal's own limit ends the wait then.
        const std::optional<QGeoPositionInfo> update
            = co_await qCoro(source.data(), &QGeoPositionInfoSource::positionUpdated, timeout);
        if (!update || !update->isValid())
            co_return std::nullopt;
        const QGeoCoordinate coordinate = update->coordinate();
        co_return GeoPosition { coordinate.latitude(), coordinate.longitude() };
    }

private:
    std::unique_ptr<QGeoPositionInfoSource> m_source;
};

} // namespace

std::unique_ptr<PositionSource> PositionSource::system()
{
    return std::make_unique<SystemPositionSource>();
}

} // namespace velkani
