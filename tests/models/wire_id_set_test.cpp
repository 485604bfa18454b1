// The wire-id set of a chat's unloaded history: answers and copies exactly as
// a set of the strings does.
#include "app/models/wire_id_set.h"
#include "tests/models/model_test_support.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace velkani;
using test::s;

namespace {

// Ids may be added in any order and more than once; the finished set comes from take().
WireIdSet setOf(const QStringList& ids)
{
    WireIdSet::Builder builder;
    for (const QString& id : ids)
        builder.add(id);
    return builder.take();
}

} // namespace

TEST(WireIdSet, answers_membership_as_a_set_of_the_strings_does)
{
    // A lone surrogate has no UTF-8 form and usually converts to U+FFFD. The stored list holds "w"
    // followed by that very character, so a set comparing converted bytes would wrongly claim to
    // contain this id.
    const QString lone = s("w") + QChar(0xD800);
    const QStringList stored = { s("w1"), s("w10"), s("w1"), s("c0-w4999"), s(""), s("réponse"), s("🙂-7"),
        s("w\xEF\xBF\xBD"), s("f1a2b3c4-0000-4000-8000-00000000abcd") };
    const QStringList asked
        = stored + QStringList { s("w"), s("w100"), s("w1 "), s("W1"), s("reponse"), s("🙂-"), lone, s("c0-w499") };
    // A QSet of the same strings gives the expected answers. "w1" is stored twice, so the nine
    // entries count as eight.
    const QSet<QString> oracle(stored.cbegin(), stored.cend());
    const WireIdSet set = setOf(stored);
    EXPECT_EQ(set.size(), oracle.size());
    for (const QString& id : asked) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(set.contains(id), oracle.contains(id));
    }
    EXPECT_FALSE(WireIdSet().contains(s("w1")));
    EXPECT_TRUE(WireIdSet().isEmpty());
}

TEST(WireIdSet, a_union_holds_both_and_leaves_copies_as_they_were)
{
    WireIdSet first = setOf({ s("w3"), s("w1") });
    const WireIdSet copy = first;
    // "w3" is in both sets and must be held once. The copy was taken before, so it must still have
    // two ids afterwards.
    first.unite(setOf({ s("w2"), s("w3") }));
    EXPECT_EQ(first, setOf({ s("w1"), s("w2"), s("w3") }));
    EXPECT_EQ(copy.size(), 2);
    EXPECT_FALSE(copy.contains(s("w2")));

    WireIdSet empty;
    empty.unite(copy);
    EXPECT_EQ(empty, copy);
    empty.unite(WireIdSet());
    EXPECT_EQ(empty, copy);
}
