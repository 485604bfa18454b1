// The devices and keys endpoints of the relay REST client.

#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_api_limits.h"

namespace velkani {

using namespace relay_call;
namespace limits = relay_api_limits;

namespace {

// The post-quantum uploads never fail: an error is logged and reads as false.
QCoro::Task<bool> quietly(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    // The try block spans both sending and reading the body, so a time-out in either reads as
    // false. A status other than 200 also gives false, but without an error entry from here.
    try {
        auto call = exchange(std::move(method), std::move(url), std::move(headers), std::move(body), limits::kKeys);
        const Answer answer = co_await std::move(call);
        co_return answer.status == 200;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"relay_api", error);
        co_return false;
    }
}

} // namespace

QCoro::Task<Json> RelayApi::listDevices(QString token) const
{
    auto call = exchange("GET", url(QStringLiteral("/api/devices")), authHeaders(token), {}, limits::kDevices);
    const Answer answer = co_await std::move(call);
    // The error carries the status only; the answer's text is not passed on.
    if (answer.status != 200)
        throw RelayPlainError(QStringLiteral("devices"), answer.status);
    Json object = answer.objectOrEmpty();
    co_return object;
}

QCoro::Task<Json> RelayApi::registerDevice(QString token, DeviceRegistration device) const
{
    Json body { { "device_id", device.deviceId }, { "device_pub", device.devicePub }, { "signature", device.signature },
        { "label", device.label }, { "is_primary", device.isPrimary } };
    // The two key fields are added independently, and one that is not set is left out rather than
    // sent as null.
    if (device.spk)
        body["spk"] = *device.spk;
    if (device.spkSig)
        body["spk_sig"] = *device.spkSig;
    body["device_proof"] = device.deviceProof;
    body["device_ts"] = device.deviceTs;
    auto call = exchange(
        "POST", url(QStringLiteral("/api/devices")), authHeaders(token, {}, true), jsonBody(body), limits::kDevices);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200) {
        Json object = answer.objectOrEmpty();
        co_return object;
    }
    // Only a 403 is searched for a device or PIN code. If it names none, throwPinError returns and
    // the plain error below is thrown, as for other statuses.
    if (answer.status == 403)
        throwPinError(answer.status, answer.body);
    throw RelayPlainError(QStringLiteral("device"), answer.status);
}

QCoro::Task<> RelayApi::revokeDevice(QString token, QString deviceId, QString deviceToken) const
{
    // pathSegment runs before the exchange, so an empty or dots-only id raises RelayTypeError and
    // no request goes out.
    auto call = exchange("DELETE", url(QStringLiteral("/api/devices/") + pathSegment(deviceId)),
        authHeaders(token, deviceToken), {}, limits::kDevices);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200)
        co_return;
    // Unlike registerDevice, this looks for a named failure on any status but 200. The false below
    // keeps the answer's body out of the exception text.
    throwPinError(answer.status, answer.body);
    throw failed(QStringLiteral("revoke"), answer, false);
}

QCoro::Task<Json> RelayApi::fetchBundle(QString accountId) const
{
    // The headers are empty: this lookup sends neither an account token nor a device token.
    auto call = exchange("GET", url(QStringLiteral("/api/keys/") + pathSegment(accountId)), {}, {}, limits::kKeys);
    const Answer answer = co_await std::move(call);
    if (answer.status == 200) {
        Json object = answer.objectOrEmpty();
        co_return object;
    }
    // A 404 gets its own exception type, so a caller can tell an account that is gone from a
    // failed request.
    if (answer.status == 404)
        throw AccountGoneException();
    throw failed(QStringLiteral("fetchBundle"), answer);
}

QCoro::Task<bool> RelayApi::putPqPrekey(QString token, Json payload) const
{
    // Not a coroutine itself: the url, headers and body are built during the call and moved into
    // quietly's task, which therefore needs nothing of this object while it runs.
    return quietly("POST", url(QStringLiteral("/api/keys/pq")), authHeaders(token, {}, true), jsonBody(payload));
}

QCoro::Task<bool> RelayApi::putPqAuth(QString token, Json payload) const
{
    return quietly("POST", url(QStringLiteral("/api/keys/pqauth")), authHeaders(token, {}, true), jsonBody(payload));
}

QCoro::Task<bool> RelayApi::putCaps(QString token) const
{
    // Json::array keeps the single entry a list, so the body reads {"caps":["sealed"]}.
    const Json body { { "caps", Json::array({ "sealed" }) } };
    return quietly("POST", url(QStringLiteral("/api/keys/caps")), authHeaders(token, {}, true), jsonBody(body));
}

QCoro::Task<bool> RelayApi::deletePqPrekey(QString token) const
{
    // Same path as putPqPrekey, told apart by the method; with no body to describe, the content
    // type is left unset.
    return quietly("DELETE", url(QStringLiteral("/api/keys/pq")), authHeaders(token), {});
}

} // namespace velkani
