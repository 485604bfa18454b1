// The rarely set fields of a message, kept apart and shared between copies:
// copies and comparisons behave as if each message held them itself.
#include "app/models/message.h"
#include "tests/models/model_test_support.h"

#include <gtest/gtest.h>

using namespace velkani;
using test::s;

TEST(MessageRareFields, a_copy_changed_leaves_the_original_and_compares_by_value)
{
    Message original(s("m1"), true, s("hi"), 100);
    original.setBlobId(s("blob"));
    Message copy = original;
    copy.setBlobId(s("other"));
    copy.setMediaPath(s("media/x.enc"));
    EXPECT_EQ(original.blobId(), s("blob"));
    EXPECT_FALSE(original.mediaPath());
    EXPECT_NE(copy, original);

    Message plain(s("m2"), false, s("hi"), 100);
    Message cleared = plain;
    cleared.setReplyToText(s("quoted"));
    cleared.setMediaGone(true);
    EXPECT_NE(cleared, plain);
    cleared.setReplyToText(std::nullopt);
    cleared.setMediaGone(false);
    EXPECT_EQ(cleared, plain) << "fields set back to their defaults are equal to never set";

    Message empty = plain;
    empty.setEchoTag(QString());
    EXPECT_TRUE(empty.echoTag().has_value()) << "an empty text is present, not absent";
    EXPECT_NE(empty, plain);
}
