#pragma once

// What a peer program does for the link-card requests of its test: a text
// sent with its card, fetched by this peer from the test's page server on
// loopback (the fetcher's address policy admits loopback for that alone),
// and the link cards of a chat's loaded messages as its bubbles show them.
// Main thread only.

#include "app/models/conversation.h"
#include "app/util/json.h"

#include <QPointer>

#include <string>

namespace velkani {
class AppState;
}

namespace velkani::test {

class PeerCardOps {
public:
    explicit PeerCardOps(AppState& state) : m_state(&state) { }

    static bool handles(const std::string& op);
    // The answer to a card request on `chat`.
    Json answer(const Json& request, const Conversation& chat);

private:
    // {"ok"} once the send road took the text: it waits for the card and
    // sends the text with it, or without it and the card later.
    Json sendWithCard(const Conversation& chat, const QString& text);
    // {"cards": [{"id", "wireId", "text", "card": {"u", "h", "t"?, ...} or
    // null, "shown", "host", "title"}]}: "shown" and what follows it as the
    // message's bubble draws its card.
    Json cards(const Conversation& chat);

    QPointer<AppState> m_state;
};

} // namespace velkani::test
