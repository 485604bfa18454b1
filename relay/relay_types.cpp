/*
 * Looks up request headers and builds the relay's JSON, text and bodiless answers.
 */
#include "relay/relay_types.h"

namespace velkani::relay {

std::optional<QByteArray> RelayRequest::header(const QByteArray& name) const
{
    // Finds only names stored in lower case, as the map's keys are compared exactly.
    const auto it = headers.find(name.toLower());
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

RelayResponse RelayResponse::json(int status, const Json& body)
{
    return { status, { { "content-type", "application/json" } }, QByteArray::fromStdString(body.dump()) };
}

RelayResponse RelayResponse::text(int status, QByteArray body, QByteArray type)
{
    return { status, { { "content-type", std::move(type) } }, std::move(body) };
}

// Sets no content-type, as nothing follows.
RelayResponse RelayResponse::empty(int status)
{
    return { status, {}, {} };
}

} // namespace velkani::relay
