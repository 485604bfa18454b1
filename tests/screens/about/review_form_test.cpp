// The review form against the local relay as the support board: no star,
// a bare rating that needs no pass (and works with the relay disconnected),
// a written review that needs one, the board's refusals and the stars.

#include "tests/screens/about/about_forms_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class ReviewFormTest : public AboutFormsTest {
protected:
    // Which stars show filled, "+" for filled and "-" for outlined.
    std::string stars() const
    {
        std::string out;
        for (int n = 1; n <= 5; ++n) {
            // A star that is not shown counts as outlined, so a missing row of stars reads
            // "-----". The name's UTF-8 copy is a temporary that lives until the end of this
            // statement, long enough for the lookup.
            const QQuickItem* star = shown(QStringLiteral("review.star-%1").arg(n).toUtf8().constData());
            out += star && star->property("filled").toBool() ? '+' : '-';
        }
        return out;
    }
};

TEST_F(ReviewFormTest, no_star_asks_for_one_and_the_third_star_fills_one_to_three)
{
    open("ReviewScreen");
    // With the text filled in, the missing star is the only thing left to refuse. The form finds
    // that itself, so the board gets no request.
    controller()->setProperty("text", u"Lovely"_s);
    tap("review-submit");
    EXPECT_EQ(error(), u"Pick a star rating first."_s);
    shoot("review-no-star");
    EXPECT_EQ(stars(), "-----");
    tap("review.star-3");
    VELKANI_WAIT_EQ(prop("rating").toInt(), 3);
    EXPECT_EQ(stars(), "+++--");
    EXPECT_EQ(error(), QString()) << "a star clears the sentence";
    shoot("review-three-stars");
    EXPECT_EQ(posts(kReviewPath), 0u);
}

TEST_F(ReviewFormTest, a_bare_rating_asks_no_pass_and_goes_with_the_relay_disconnected)
{
    ASSERT_FALSE(state().channelLive());
    open("ReviewScreen");
    tap("review.star-5");
    // Text of spaces alone counts as no review. The rating goes without feedback and without a
    // pass, which is why the gate is not asked and the dead channel does not matter.
    controller()->setProperty("text", u"   "_s);
    sendAndSettle("review-submit");
    EXPECT_EQ(error(), QString());
    EXPECT_TRUE(prop("done").toBool());
    ASSERT_EQ(reviews().size(), 1u);
    const relay::TakenReview taken = reviews()[0];
    EXPECT_EQ(taken.rating, 5);
    EXPECT_FALSE(taken.feedback);
    EXPECT_FALSE(taken.withPass);
    EXPECT_EQ(taken.platform, u"linux"_s);
    EXPECT_EQ(taken.appBuild, u"Velkani 1.0.0 :B397 - Linux"_s);
    EXPECT_EQ(posts(kStartPath), 0u);
    ASSERT_TRUE(shown("review-done"));
    shoot("review-thanks");
}

TEST_F(ReviewFormTest, a_written_review_needs_the_pass)
{
    open("ReviewScreen");
    tap("review.star-4");
    // The spaces at both ends are trimmed before sending, as the feedback below shows.
    controller()->setProperty("text", u"  Calls are clear.  "_s);
    sendAndSettle("review-submit");
    EXPECT_EQ(error(),
        u"Velkani is not connected right now, so it cannot confirm this ticket comes from you. Connect to the "_s
        u"internet, wait a moment for Velkani to connect, then tap Send again."_s);
    EXPECT_EQ(posts(kReviewPath), 0u);

    // The refused attempt leaves stars and text in the form, so the second send needs only the
    // connection.
    connectLive();
    sendAndSettle("review-submit");
    EXPECT_EQ(error(), QString());
    ASSERT_EQ(reviews().size(), 1u);
    EXPECT_EQ(reviews()[0].feedback, u"Calls are clear."_s);
    EXPECT_TRUE(reviews()[0].withPass);
}

TEST_F(ReviewFormTest, the_boards_refusals_are_their_sentences)
{
    // The last code has no sentence of its own and falls to the general one, which carries the
    // code in brackets.
    const struct {
        const char* code;
        QString sentence;
    } rows[] = {
        { "feedback_too_long", u"That review is too long — 1000 characters maximum."_s },
        { "bad_rating", u"Pick a star rating first."_s },
        { "pow_required", u"The board asked for a proof-of-work and this device could not produce one. Try again."_s },
        { "closed", u"The board refused this (closed)."_s },
    };
    open("ReviewScreen");
    // No text is entered, so the form sends a bare rating and reaches the board without the live
    // channel.
    tap("review.star-2");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Each round removes the previous answer first, so only one hook speaks for the path at a
        // time.
        relay().server->clearHooks();
        answer(kReviewPath, 400, QByteArray(R"({"error":")") + row.code + "\"}");
        sendAndSettle("review-submit");
        EXPECT_EQ(error(), row.sentence);
    }
    relay().server->clearHooks();
    // Here the connection is dropped with no answer at all, which the form has to tell apart from
    // a refusal that carries a code.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        return r.path == kReviewPath ? std::optional(relay::HookAction::drop()) : std::nullopt;
    });
    sendAndSettle("review-submit");
    EXPECT_EQ(error(), u"Could not reach the board. Check the connection and try again."_s);
    EXPECT_FALSE(prop("done").toBool());
}

} // namespace
} // namespace velkani::test
