#pragma once

// Link-card and assistant tests: a whole settings load (connected mode off,
// so nothing dials out) over the secure store in memory and the real
// encrypted database, the manual clock and the local card pages
// (card_pages.h) as the state's card fetcher. Nothing reaches a relay here:
// the controls a card sends are seen on the send road (link_cards_road_test).

#include "app/state/send/send_family.h"
#include "tests/state/card_pages.h"
#include "tests/state/store_fixture.h"

#include <algorithm>
#include <vector>

namespace velkani::test {

class CardsTest : public StoreTest {
protected:
    static inline const QString kAnaAccount = QStringLiteral("acct-ana-0001");
    static inline const QString kAna = QStringLiteral("c-ana");

    void SetUp() override
    {
        StoreTest::SetUp();
        putPhrase();
        put(QStringLiteral("velkani.connected"), QStringLiteral("0"));
        load();
    }

    // A fresh state over the same settings and database, loaded.
    void reload()
    {
        await(m_state->messageStore().close());
        m_state.reset();
        load();
    }

    void load()
    {
        m_state = std::make_unique<AppState>(StateRole::headless);
        await(m_state->loadSettings());
        VELKANI_WAIT_TRUE(m_state->values().dataReady && m_state->messageStore().isOpen());
        for (const Contact& contact : { Contact(kAna, QStringLiteral("Ana"), QStringLiteral("ana"), false, kAnaAccount),
                 Contact(Contact::kSavedSelfId, QStringLiteral("Notes"), QString()) }) {
            QList<Conversation>& chats = m_state->conversations();
            if (std::none_of(chats.begin(), chats.end(),
                    [&](const Conversation& c) { return c.contact().id() == contact.id(); }))
                chats.append(Conversation(contact, {}));
            ASSERT_TRUE(await(m_state->messageStore().upsertContact(contact)));
        }
        m_state->linkPreviewFetch = [this](QUrl url) { return m_pages.fetch(std::move(url)); };
    }

    Conversation& chat(const QString& contactId)
    {
        for (Conversation& c : m_state->conversations()) {
            if (c.contact().id() == contactId)
                return c;
        }
        throw std::logic_error("no such chat");
    }
    std::optional<Message> storedMessage(const QString& contactId, const QString& messageId)
    {
        for (const Message& m : await(m_state->messageStore().loadAllMessages(contactId))) {
            if (m.id() == messageId)
                return m;
        }
        return std::nullopt;
    }

    ManualClock& clock() { return m_clock; }

    CardPages m_pages;
};

} // namespace velkani::test
