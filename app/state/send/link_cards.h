#pragma once

// Link cards of sent texts: the card of a text's first link is fetched on
// this device, so the recipient never contacts the linked site. A card that
// comes within 2.5 s travels inside the message; a slower one follows the
// sent text as an "lp" control naming the message's wire id. Fetched cards
// of the last 32 links are kept by URL text. Main thread only.

#include "app/models/conversation.h"
#include "app/models/link_preview.h"
#include "app/state/common/completion.h"
#include "app/state/common/life_token.h"
#include "app/state/send/send_hooks.h"
#include "app/util/json.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace velkani {

// A card fetch that several waiters await, each with its own limit on the
// process clock; it runs on when a waiter gives up. Copies share one fetch.
class PendingCard {
public:
    // Starts `fetch`; a fetch that fails counts as no card.
    explicit PendingCard(QCoro::Task<std::optional<LinkPreview>> fetch);

    // The card once the fetch ended; none when it gave none or `limit`
    // passed first.
    QCoro::Task<std::optional<LinkPreview>> wait(std::chrono::milliseconds limit) const;

private:
    struct State {
        Completion done;
        std::optional<LinkPreview> card;
    };
    static QCoro::Task<> run(std::shared_ptr<State> state, QCoro::Task<std::optional<LinkPreview>> fetch);

    std::shared_ptr<State> m_state;
};

// Fetched cards by URL text in insertion order; the oldest goes when a new
// one makes them more than 32.
class CardCache {
public:
    static constexpr qsizetype kCapacity = 32;

    std::optional<LinkPreview> find(const QString& url) const;
    // A card for a URL already held replaces it in its place.
    void insert(const QString& url, LinkPreview card);
    qsizetype size() const { return m_entries.size(); }

private:
    QList<std::pair<QString, LinkPreview>> m_entries;
};

// What link cards hand to the send road; the send family gives them.
struct CardSends {
    // Sends a text with its card (or none); answers the wire id of the
    // message the send made, none when it made none for a peer.
    std::function<std::optional<QString>(const Conversation& conversation, const QString& text,
        std::optional<LinkPreview> card, std::optional<QString> replyToText, std::optional<QString> replyToWire)>
        text;
    std::function<QCoro::Task<>(Conversation to, Json ctl)> control;
    // The copy for the user's own other devices.
    std::function<QCoro::Task<>(QString peer, Json map)> selfSync;
};

class LinkCards {
public:
    // How long a send waits for its card before the text goes alone, how
    // much longer a late card may take, and how a sent message is looked for.
    static constexpr std::chrono::milliseconds kSendWait { 2500 };
    static constexpr std::chrono::seconds kLateWait { 30 };
    static constexpr int kSearchRounds = 8;
    static constexpr std::chrono::milliseconds kSearchPause { 200 };

    LinkCards(const SendHooks& hooks, CardSends sends);
    LinkCards(const LinkCards&) = delete;
    LinkCards& operator=(const LinkCards&) = delete;

    // Completes once the text went to the send road, with its card when the
    // card came within kSendWait; a later card follows on its own.
    QCoro::Task<> sendWithCard(Conversation conversation, QString text, std::optional<QString> replyToText,
        std::optional<QString> replyToWire);
    // The card of the text's first link; none while link previews are off,
    // in the decoy session, without a link or when the fetch gave none.
    QCoro::Task<std::optional<LinkPreview>> cardFor(QString text);
    // Waits kLateWait more for `card`, then attaches it to the sent message
    // of wire id `sentWire` and sends it as a control.
    QCoro::Task<> followWithCard(Conversation conversation, std::optional<QString> sentWire, PendingCard card);
    // The user's own loaded message of that wire id (not deleted), looked
    // for in kSearchRounds rounds kSearchPause apart; none after them.
    QCoro::Task<std::optional<Message>> sentMessageFor(Conversation conversation, std::optional<QString> wire);
    // Sets and stores the card of a message that has none, is not view-once
    // nor deleted and whose first link is the card's; true when attached.
    bool attachLateCard(Conversation& conversation, Message& message, const LinkPreview& card);
    // Attaches the card to the loaded message and, for a chat with a peer or
    // a group, sends it as a control ("repair" only reaches the log); false
    // when it was not attached.
    QCoro::Task<bool> attachAndSendCard(Conversation conversation, Message message, LinkPreview card, bool repair);
    // Whether cards may be made: link previews on and not the decoy session.
    bool cardsAllowed() const;

    const CardCache& cache() const { return m_cache; }

    // The late card control of a message.
    static Json lateCardControl(const QString& wire, const LinkPreview& card);

private:
    const SendHooks& m_hooks;
    const CardSends m_sends;
    CardCache m_cache;
    LifeToken m_life;
};

} // namespace velkani
