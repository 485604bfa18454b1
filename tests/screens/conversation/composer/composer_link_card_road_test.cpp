// The composer's link card on the real send road against the local relay:
// a page slower than the send's 6 s wait lets the text go alone, and its
// card follows to the peer as a control naming that text once it comes.

#include "app/screens/conversation/composer/composer_controller.h"
#include "app/state/app_scope.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/state/card_pages.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

class ComposerLinkCardRoadTest : public ComposerRoadFixture {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        state().linkPreviewFetch = [this](QUrl url) { return m_pages.fetch(std::move(url)); };
        openChat();
    }
    CardPages m_pages;
};

TEST_F(ComposerLinkCardRoadTest, a_slow_pages_card_reaches_the_peer_after_the_text)
{
    const QString text = u"read "_s + m_pages.page("/slow", "Slow page");
    m_pages.hold();
    m_composer->setText(text);
    m_composer->send();
    VELKANI_WAIT_EQ(m_pages.held(), 1u);
    advance(6s);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 1u);
    const Json sent = textsFor(m_peer.id)[0];
    EXPECT_FALSE(sent.contains("lp")) << "the text went alone after 6 s";
    EXPECT_TRUE(m_composer->text().isEmpty());

    m_pages.release(0);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "lp").size(), 1u);
    const Json ctl = controlsFor(m_peer.id, "lp")[0]["ctl"];
    EXPECT_EQ(ctl["target"], sent["mid"]);
    EXPECT_EQ(ctl["lp"]["t"], "Slow page");
    EXPECT_EQ(m_pages.fetchesOf("/slow"), 1);
}

} // namespace
} // namespace velkani::test
