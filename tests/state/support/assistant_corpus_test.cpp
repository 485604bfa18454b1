// The assistant's corpus from the local relay: fetched when the live channel
// joins, at most every six hours after a fetch that brought news, laid over
// the built-in answers only where written against the same text, and saved
// in the form the next start reads; an answer without news changes nothing.

#include "app/assistant/velkani_assistant.h"
#include "app/state/support/support_family.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

const QString kCorpusPath = u"/api/corpus"_s;

class AssistantCorpusTest : public RelayStateTest {
protected:
    void SetUp() override
    {
        RelayStateTest::SetUp();
        VelkaniAssistant::clearOverlay();
        m_e2eeBase = VelkaniAssistant::fnv1a64Hex(answerTo(u"e2ee"_s)).toStdString();
    }
    void TearDown() override { VelkaniAssistant::clearOverlay(); }

    // The assistant's answer to a question.
    static QString answerTo(const QString& question) { return VelkaniAssistant::answer(question).text; }

    // The relay publishes version 5: one usable correction, one written
    // against an older text and one for an answer the app does not have.
    void publish()
    {
        const Json book { { "version", 5 },
            { "book",
                { { "entries",
                    Json::array({ { { "id", "e2ee" }, { "answer", "Sealed on your device." }, { "base", m_e2eeBase } },
                        { { "id", "what_is" }, { "answer", "Old words" }, { "base", "0123456789abcdef" } },
                        { { "id", "no_such_id" }, { "answer", "Unknown" }, { "base", m_e2eeBase } } }) } } } };
        relay().server->addHook([book](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path != kCorpusPath)
                return std::nullopt;
            return relay::HookAction::answer(relay::RelayResponse::json(200, book));
        });
    }

    size_t corpusAsks() const { return statuses("GET", kCorpusPath).size(); }

    std::string m_e2eeBase; // the fingerprint of the built-in encryption answer
};

TEST_F(AssistantCorpusTest, a_join_lays_the_published_answers_over_the_built_in_ones_and_saves_them)
{
    publish();
    const QString builtInWhatIs = answerTo(u"what is velkani"_s);
    connectLive();
    VELKANI_WAIT_EQ(count(u"corpus"_s, u"applied"), 1u);
    EXPECT_EQ(logged(u"corpus"_s, u"applied"), std::vector<std::string> { R"({"v":5,"published":3,"took":1})" });
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 5);
    EXPECT_EQ(answerTo(u"e2ee"_s), u"Sealed on your device."_s);
    EXPECT_EQ(answerTo(u"what is velkani"_s), builtInWhatIs) << "a stale base is not used";

    const Json saved = Json::parse(stored(u"velkani.corpus"_s).value_or(u"null"_s).toStdString());
    EXPECT_EQ(saved["version"], 5);
    ASSERT_EQ(saved["entries"].size(), 3u);
    EXPECT_EQ(saved["entries"]["e2ee"], (Json { { "answer", "Sealed on your device." }, { "base", m_e2eeBase } }))
        << "the built-in text the entry was written against, not the overlay";
    EXPECT_EQ(saved["entries"]["what_is"]["base"], "0123456789abcdef");

    rejoin();
    settle();
    EXPECT_EQ(corpusAsks(), 1u) << "two joins within six hours ask once";
}

TEST_F(AssistantCorpusTest, six_hours_after_a_fetch_with_news_the_relay_is_asked_again)
{
    publish();
    await(state().support().refreshCorpus());
    ASSERT_EQ(corpusAsks(), 1u);
    advance(AssistantCorpus::kRefreshEvery - std::chrono::milliseconds(1));
    await(state().support().refreshCorpus());
    EXPECT_EQ(corpusAsks(), 1u);
    advance(std::chrono::milliseconds(1));
    await(state().support().refreshCorpus());
    EXPECT_EQ(corpusAsks(), 2u);
}

TEST_F(AssistantCorpusTest, an_unchanged_answer_keeps_the_overlay_and_the_saved_corpus_and_the_next_join_asks_again)
{
    ASSERT_EQ(VelkaniAssistant::applyOverlay(
                  4, { { u"e2ee"_s, CorpusEntry { u"Held answer."_s, QString::fromStdString(m_e2eeBase) } } }),
        1);
    put(u"velkani.corpus"_s, u"saved before"_s);
    // The relay's own corpus is version 0: it answers "unchanged".
    await(state().support().refreshCorpus());
    EXPECT_EQ(logged(u"corpus"_s, u"refresh_skip"), std::vector<std::string> { R"({"have":4})" });
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 4);
    EXPECT_EQ(answerTo(u"e2ee"_s), u"Held answer."_s);
    EXPECT_EQ(stored(u"velkani.corpus"_s), u"saved before"_s);
    EXPECT_EQ(count(u"corpus"_s, u"applied"), 0u);

    await(state().support().refreshCorpus());
    EXPECT_EQ(corpusAsks(), 2u) << "no news sets no time";
}

} // namespace
} // namespace velkani::test
