// Key lines of a transcript: sentence and clause cutting, scoring and order.
#include "app/safety/extractive_summary.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

TEST(ExtractiveSummary, four_sentences_or_fewer_come_back_whole)
{
    const QString transcript
        = u"We moved the launch to Friday.\nThe budget stays the same!\r\nMaria will call the printer? Then we wrap up today."_s;
    EXPECT_EQ(ExtractiveSummary::keyLines(transcript),
        QStringList({ u"We moved the launch to Friday."_s, u"The budget stays the same!"_s,
            u"Maria will call the printer?"_s, u"Then we wrap up today."_s }));
}

TEST(ExtractiveSummary, short_pieces_join_the_sentence_before)
{
    EXPECT_EQ(ExtractiveSummary::keyLines(u"OK. Sure. Fine."_s), QStringList { u"OK. Sure. Fine."_s });
}

TEST(ExtractiveSummary, long_sentence_is_cut_at_22_words_and_short_tail_rejoins)
{
    QStringList words;
    for (int i = 1; i <= 23; ++i)
        words.append(u"word"_s + QString::number(i));
    // Runs of blanks between the words come back as single blanks.
    EXPECT_EQ(ExtractiveSummary::keyLines(words.join(u"   "_s)), QStringList { words.join(u' ') });
    const QString exact = words.mid(0, 22).join(u"  "_s);
    EXPECT_EQ(ExtractiveSummary::keyLines(exact), QStringList { exact }); // unchanged
}

TEST(ExtractiveSummary, stop_words_alone_give_no_key_lines)
{
    EXPECT_TRUE(ExtractiveSummary::keyLines(
        u"It is what it is. So we do it now. Ok then we can go. Yes we will be there. No it was not him. "
        u"Um uh hmm ok then."_s)
                    .isEmpty());
}

TEST(ExtractiveSummary, best_four_of_ten_come_back_in_transcript_order)
{
    const QStringList sentences {
        u"Weather looked gloomy outside today."_s,
        u"Budget review needs budget approval."_s, // scores high: "budget" is everywhere
        u"Coffee machine broke again yesterday."_s,
        u"Budget numbers match the budget plan."_s,
        u"Parking spots remain scarce downtown."_s,
        u"Budget meeting moves into budget week."_s,
        u"Lunch options were rather limited."_s,
        u"Budget owner signs the budget sheet."_s,
        u"Printer jams happen far too often."_s,
        u"Elevator music sounded oddly cheerful."_s,
    };
    EXPECT_EQ(ExtractiveSummary::keyLines(sentences.join(u' ')),
        QStringList({ sentences[1], sentences[3], sentences[5], sentences[7] }));
}

TEST(ExtractiveSummary, clause_breaks_after_comma_or_conjunction_from_the_eighth_word)
{
    const QString sentence = u"one two three four five six seven eight, nine ten eleven twelve thirteen fourteen "
                             u"fifteen sixteen and seventeen eighteen nineteen twenty twentyone twentytwo"_s;
    // Three clauses: cut after "eight," and after "and"; the tail of six words stands alone.
    EXPECT_EQ(ExtractiveSummary::keyLines(sentence),
        QStringList({ u"one two three four five six seven eight,"_s,
            u"nine ten eleven twelve thirteen fourteen fifteen sixteen and"_s,
            u"seventeen eighteen nineteen twenty twentyone twentytwo"_s }));
}

} // namespace
