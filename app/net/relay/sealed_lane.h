#pragma once

// The anonymous second socket to the relay for sealed-sender items: its
// address carries no token and it joins the shared topic "sealed:lobby",
// solving a proof of work when the relay asks for one. Items given while it
// is not joined wait in a buffer of 400 (oldest dropped); frames sent and not
// yet answered are in flight, refused ones and those in flight when a socket
// is replaced are lost. Never gives up reconnecting until disposed. Items may
// come with tickets, which settle with the relay's reply to their frame.

#include "app/net/relay/relay_channel_outcome.h"
#include "app/net/relay/relay_channel_socket.h"
#include "app/net/relay/relay_event.h"

#include <deque>
#include <map>
#include <optional>

namespace velkani {

class SealedLane : public RelayChannelSocket {
    Q_OBJECT
public:
    static constexpr int kBufferCap = 400;
    static constexpr int kDefaultBatchCap = 600;

    explicit SealedLane(QUrl baseUrl);
    ~SealedLane() override;

    QCoro::Task<> connect();
    void ensureConnected();
    void send(Json item, SendTicketPtr ticket = nullptr);
    // `tickets` is empty or holds one ticket per item.
    void sendBatch(std::vector<Json> items, SendTickets tickets = {});
    // True once joined with nothing buffered and nothing in flight; false when
    // disposed or the time ran out first.
    QCoro::Task<bool> settled(std::chrono::milliseconds timeout);
    void dispose();

    Broadcast<QString>& events() { return m_events; }
    int lost() const { return m_lost; }
    int inFlight() const { return m_inFlight; }
    int batchCap() const { return m_batchCap; }
    size_t buffered() const { return m_buffer.size(); }
    bool solving() const { return m_solving; }

protected:
    bool isStopped() const override { return m_disposed; }
    void beforeOpen() override;
    void sendJoin() override;
    void handleFrame(const InboundFrame& frame) override;
    void report(Happening happening, const QString& text) override;
    void scheduleReconnect() override;

private:
    void sendFrame(const QString& event, Json payload, SendTickets tickets);
    void buffer(Json item, SendTicketPtr ticket);
    void loseInFlight();
    void flushBuffer();
    void emitText(QString text);
    QCoro::Task<> solve();

    QUrl m_baseUrl;
    bool m_disposed = false;
    bool m_solving = false;
    std::optional<Json> m_pow;
    struct Buffered {
        Json item;
        SendTicketPtr ticket;
    };
    std::deque<Buffered> m_buffer;
    // The tickets of frames in flight, by frame ref.
    std::map<QString, SendTickets> m_inFlightTickets;
    int m_batchCap = kDefaultBatchCap;
    int m_inFlight = 0;
    int m_lost = 0;
    quint64 m_socketGeneration = 0;
    Broadcast<QString> m_events;
};

} // namespace velkani
