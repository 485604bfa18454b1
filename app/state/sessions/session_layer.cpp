/*
 * Builds the session parts over the layer's one context and loads their state: the maps the
 * settings load restored go in first, then each part reads its own stored lists.
 */
#include "app/state/sessions/session_layer.h"

#include "app/state/common/stored_maps.h"

using namespace Qt::StringLiterals;

namespace velkani {

SessionLayer::SessionLayer(PeerContext peerContext, std::function<MessageStore*()> store)
    : context(std::move(peerContext)), keys(context), devices(context, keys),
      sessions(context, keys, devices, queue, std::move(store)), routing(context, keys),
      fanout(context, keys, devices, sessions, routing)
{
    // Set here because routing is built before the fan-out it sends through. The result's
    // handedOver becomes the answer sendAnnouncement promises.
    routing.sendAnnouncement = [this](QString account, QByteArray payload) -> QCoro::Task<bool> {
        auto sending = fanout.sealFanOut(std::move(account), std::move(payload), u"none"_s);
        const FanOutResult result = co_await std::move(sending);
        co_return result.handedOver;
    };
}

QCoro::Task<> SessionLayer::load(PeerKeyMaps maps)
{
    keys.restore(maps);
    routing.restore(maps);
    co_await keys.loadLists();
    co_await devices.load();
    co_await routing.loadAnnounced();
}

} // namespace velkani
