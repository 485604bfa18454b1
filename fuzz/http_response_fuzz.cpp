// HTTP responses from arbitrary bytes, read by the exchange that parses them
// off the socket. The first byte chooses a GET or HEAD request (bit 0), the
// next three are the lengths of the first three pieces the response arrives
// in, the rest is the response. The same bytes end the same way whether they
// arrive whole or in pieces (status and headers as the caller sees them,
// body, error, or an upgrade with the bytes after the head); after the end
// of the stream nothing waits; a complete GET response with a Content-Length
// has exactly that much body.

#include "app/net/transport/http_exchange.h"
#include "fuzz/fuzz_events.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/scripted_socket.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velkani;

struct Outcome {
    int status = 0;
    std::vector<HttpHeaders::Item> headers;
    std::optional<qint64> contentLength;
    QByteArray body;
    std::string error;
    bool upgraded = false;
    QByteArray afterHead; // an upgrade's bytes after the head, read or not

    bool operator==(const Outcome&) const = default;
};

Outcome readResponse(const std::vector<QByteArray>& pieces, bool head)
{
    auto* socket = new fuzz::ScriptedSocket;
    HttpExchange exchange(SocketPtr(socket), head, Cancel::make());
    exchange.send(head ? "HEAD / HTTP/1.1\r\nhost: fuzz\r\n\r\n" : "GET / HTTP/1.1\r\nhost: fuzz\r\n\r\n");
    for (const QByteArray& piece : pieces)
        socket->arrive(piece);
    Outcome out;
    // The head as the caller sees it once waitHead returned.
    const auto takeHead = [&] {
        out.status = exchange.status();
        out.headers = exchange.headers().items();
        out.contentLength = exchange.contentLength();
    };
    if (exchange.upgraded()) {
        takeHead();
        SocketPtr taken = exchange.takeSocket();
        out.afterHead = exchange.takeLeftover() + taken->readAll();
        out.upgraded = true;
        return out;
    }
    socket->hangUp();
    try {
        fuzz::now(exchange.waitHead());
        takeHead();
        while (std::optional<QByteArray> chunk = fuzz::now(exchange.nextChunk(std::chrono::milliseconds(0))))
            out.body += *chunk;
    } catch (const NetError& error) {
        out.error = error.what();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    fuzz::ensureApplication();
    const bool head = data[0] & 1;
    const QByteArray response(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    std::vector<QByteArray> pieces;
    qsizetype at = 0;
    for (int i = 1; i <= 3; ++i) {
        pieces.push_back(response.mid(at, data[i]));
        at += data[i];
    }
    pieces.push_back(response.mid(at));

    const Outcome whole = readResponse({ response }, head);
    const Outcome split = readResponse(pieces, head);
    if (!(whole == split))
        std::abort();
    if (!head && whole.error.empty() && !whole.upgraded && whole.contentLength && whole.status / 100 != 1
        && whole.body.size() != *whole.contentLength)
        std::abort();
    fuzz::deliverQueued();
    return 0;
}
