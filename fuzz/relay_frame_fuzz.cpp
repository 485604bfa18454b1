// Relay frames from arbitrary text, one frame per line, read and handled the
// way the account's channel and the sealed lane handle what their socket
// delivers. The first byte says whether the channel knows its device id.
// Reading or handling a frame fails only with a std::exception (which the
// socket reports as a parse error); whatever the frames say, at most 200
// frames wait for the join, an announced Echo origin is https, an announced
// media limit is positive, and every delivered message's acknowledgement
// can be confirmed.

#include "app/net/relay/relay_channel.h"
#include "app/net/relay/sealed_lane.h"
#include "fuzz/fuzz_events.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

namespace {

using namespace velkani;

// The frame handlers as the socket calls them.
class Channel : public RelayChannel {
public:
    using RelayChannel::handleFrame;
    using RelayChannel::RelayChannel;
};

class Lane : public SealedLane {
public:
    using SealedLane::handleFrame;
    using SealedLane::SealedLane;
};

// A join refusal that asks for a proof of work sends the lane to fetch a
// challenge over the network; the solver has its own tests.
bool asksForProof(const InboundFrame& frame)
{
    const Json& payload = frame.payload;
    if (!payload.is_object() || !payload.contains("response") || !payload["response"].is_object())
        return false;
    const Json& response = payload["response"];
    return response.contains("reason") && response["reason"] == "pow_required";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::ensureApplication();
    const QUrl base(QStringLiteral("https://relay.fuzz"));
    Channel channel(base, QStringLiteral("acct"), QStringLiteral("token"));
    if (data[0] & 1)
        channel.deviceId = QStringLiteral("dev-a");
    Lane lane(base);

    std::vector<std::shared_ptr<DeliveryAck>> acks;
    auto heard = channel.events().listen([&acks](const RelayEvent& event) {
        (void)toString(event.type);
        if (event.ack) {
            event.ack->defer();
            acks.push_back(event.ack);
        }
    });
    auto laneHeard = lane.events().listen([](const QString&) {});

    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& line : text.split('\n')) {
        try {
            const InboundFrame frame = InboundFrame::parse(QString::fromUtf8(line));
            try {
                channel.handleFrame(frame);
            } catch (const std::exception&) {
            }
            if (!asksForProof(frame))
                lane.handleFrame(frame);
        } catch (const std::exception&) {
        }
        fuzz::deliverQueued();
    }
    for (const auto& ack : acks) {
        ack->confirm();
        ack->confirm();
        if (!ack->confirmed())
            std::abort();
    }

    if (channel.pendingCount() > size_t(RelayChannel::kPendingCap))
        std::abort();
    if (channel.echoOrigin() && !channel.echoOrigin()->startsWith(u"https://"))
        std::abort();
    if (channel.mediaBytes() && *channel.mediaBytes() <= 0)
        std::abort();
    if (lane.inFlight() < 0 || lane.batchCap() <= 0)
        std::abort();
    fuzz::deliverQueued();
    return 0;
}
