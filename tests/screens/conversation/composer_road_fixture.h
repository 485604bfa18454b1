#pragma once

// A conversation with its composer over the real send road: this account
// joined to the local relay, the scope pointing at its state, the chat
// with the peer open.

#include "app/screens/conversation/composer/composer_controller.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/state/app_scope.h"
#include "tests/state/send_road_fixture.h"

#include <memory>

namespace velkani::test {

class ComposerRoadFixture : public SendRoadTest {
protected:
    // Opens the chat with the peer and its composer, after SendRoadTest::SetUp.
    void openChat()
    {
        AppScope::instance().setState(&state());
        m_chat = std::make_unique<ConversationController>();
        m_chat->setContactId(kPeerChat);
        openComposer();
    }
    // A fresh composer over the open chat.
    void openComposer()
    {
        m_composer = std::make_unique<ComposerController>();
        m_composer->setController(m_chat.get());
    }
    ~ComposerRoadFixture() override
    {
        m_composer.reset();
        m_chat.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    std::unique_ptr<ConversationController> m_chat;
    std::unique_ptr<ComposerController> m_composer;
};

} // namespace velkani::test
