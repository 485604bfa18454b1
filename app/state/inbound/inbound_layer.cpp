#include "app/state/inbound/inbound_layer.h"

#include "app/state/sessions/session_layer.h"

namespace velkani {

InboundLayer::InboundLayer(
    SessionLayer& layer, std::map<QString, QString>& handles, std::map<QString, QString>& statuses)
    : opening(layer.context), learning(layer.context, layer.keys, layer.routing, handles, statuses),
      repair(layer.context, layer.keys, layer.devices, layer.sessions),
      decryption(layer.context, layer.keys, layer.sessions, layer.queue, repair),
      status(layer.context, layer.keys, layer.sessions)
{
}

} // namespace velkani
