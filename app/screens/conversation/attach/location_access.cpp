/*
 * Turns Qt's signal-based positioning source into awaitable answers. The source is made on first
 * use and its two signals feed one shared set of fields: a waiting flag, the last position and the
 * last error. Both the permission check and the position query go through the same request step
 * and then read those fields, so requests must run one after another, not overlap.
 */
#include "app/screens/conversation/attach/location_access.h"

#include <qcoro/qcorosignal.h>

namespace velkani {

LocationAccess::LocationAccess(SourceFactory factory, QObject* parent) : QObject(parent), m_factory(std::move(factory))
{
}

LocationAccess::~LocationAccess() = default;

QGeoPositionInfoSource* LocationAccess::systemSource(QObject* parent)
{
    return QGeoPositionInfoSource::createDefaultSource(parent);
}

QGeoPositionInfoSource* LocationAccess::source()
{
    // The flag, not the pointer, marks the attempt, so a factory that returned null is not called
    // again.
    if (m_made)
        return m_source;
    m_made = true;
    m_source = m_factory ? m_factory(this) : nullptr;
    if (!m_source)
        return nullptr;
    connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo& info) {
        // Updates outside a request are dropped, and only the first answer to a request counts.
        if (!m_waiting)
            return;
        m_waiting = false;
        m_last = info;
        Q_EMIT answered();
    });
    connect(m_source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (!m_waiting)
            return;
        m_waiting = false;
        m_error = error;
        Q_EMIT answered();
    });
    return m_source;
}

bool LocationAccess::servicesOn()
{
    QGeoPositionInfoSource* s = source();
    return s && s->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods
        && s->error() != QGeoPositionInfoSource::ClosedError;
}

QCoro::Task<> LocationAccess::request()
{
    QGeoPositionInfoSource* s = source();
    // Clearing both first keeps an earlier answer from passing for this one; after a time-out they
    // stay empty and currentPosition reports `failed`.
    m_last.reset();
    m_error = QGeoPositionInfoSource::NoError;
    if (!s)
        co_return;
    constexpr auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(PositionSource::kRequestTimeout);
    // Set before the request, because an answer given inside requestUpdate would otherwise be
    // dropped.
    m_waiting = true;
    s->requestUpdate(static_cast<int>(timeout.count()));
    // A source may answer at once, before the wait begins. One that never
    // answers ends with the request's own time-out and a little more.
    if (m_waiting)
        co_await qCoro(this, &LocationAccess::answered, timeout + std::chrono::seconds(1));
    m_waiting = false;
}

QCoro::Task<bool> LocationAccess::permitted()
{
    QGeoPositionInfoSource* s = source();
    if (!s)
        co_return false;
    if (s->error() != QGeoPositionInfoSource::AccessError)
        co_return true;
    auto asking = request();
    co_await std::move(asking);
    // Only an access error counts as refusal; a time-out or another error here still passes as
    // permitted.
    co_return m_error != QGeoPositionInfoSource::AccessError;
}

QCoro::Task<LocationAccess::Answer> LocationAccess::currentPosition()
{
    auto asking = request();
    co_await std::move(asking);
    if (m_error == QGeoPositionInfoSource::AccessError)
        co_return Answer { Outcome::refused, {} };
    if (!m_last || !m_last->isValid())
        co_return Answer { Outcome::failed, {} };
    const QGeoCoordinate coordinate = m_last->coordinate();
    co_return Answer { Outcome::position, GeoPosition { coordinate.latitude(), coordinate.longitude() } };
}

} // namespace velkani
