// PIN prompts: one page at a time, in the order asked; no navigator or a
// page closed without an answer means cancelled.
#include "app/main/pin_prompts.h"

#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Stands in for the navigator: notes the id of each page it is asked to show, or refuses when
// navigator is false.
struct PagesShown {
    bool navigator = true;
    QList<int> ids;
    PinPrompts::ShowPage show()
    {
        // The returned function keeps a pointer to this object, so the object must stay in place
        // for as long as the prompts may call it.
        return [this](int id, const PinAsk&) {
            if (navigator)
                ids.append(id);
            return navigator;
        };
    }
};

TEST(PinPrompts, shows_prompts_one_after_the_other)
{
    PagesShown pages;
    PinPrompts prompts(pages.show());
    std::vector<PinAnswer> answers;
    // The coroutine reaches answers and prompts through this lambda's captures, so the lambda has
    // to outlive both tasks; the ask itself is moved in by value.
    auto collect = [&](PinAsk ask) -> QCoro::Task<> { answers.push_back(co_await prompts.ask(std::move(ask))); };
    auto first = collect(PinAsk { PinAskKind::confirm });
    auto second = collect(PinAsk { PinAskKind::choose });
    // Gives the second prompt every chance to show its page too early.
    test::drainEvents();
    ASSERT_EQ(pages.ids.size(), 1); // the second waits for the first
    prompts.pageClosed(pages.ids[0], PinTyped { u"123456"_qs });
    VELKANI_WAIT_EQ(pages.ids.size(), 2);
    prompts.pageClosed(pages.ids[1], std::nullopt); // closed without an answer
    test::await(std::move(first));
    test::await(std::move(second));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], PinAnswer(PinTyped { u"123456"_qs }));
    EXPECT_EQ(answers[1], PinAnswer(PinCancelled {}));
}

TEST(PinPrompts, without_a_navigator_or_after_the_app_is_gone_prompts_are_cancelled)
{
    PagesShown pages;
    pages.navigator = false;
    PinPrompts prompts(pages.show());
    EXPECT_EQ(test::await(prompts.ask(PinAsk {})), PinAnswer(PinCancelled {}));
    // Asked twice, since a refused prompt must not leave the queue blocked for the next.
    EXPECT_EQ(test::await(prompts.ask(PinAsk {})), PinAnswer(PinCancelled {}));

    PagesShown shown;
    auto gone = std::make_unique<PinPrompts>(shown.show());
    auto open = gone->ask(PinAsk {});
    auto queued = gone->ask(PinAsk {});
    test::drainEvents();
    // Destroys the prompts with one page open and one ask still queued; both waiting tasks must
    // end as cancelled rather than hang.
    gone.reset();
    EXPECT_EQ(test::await(std::move(open)), PinAnswer(PinCancelled {}));
    EXPECT_EQ(test::await(std::move(queued)), PinAnswer(PinCancelled {}));
    // The queued ask was cancelled without its page having been shown.
    EXPECT_EQ(shown.ids.size(), 1);
}

} // namespace
