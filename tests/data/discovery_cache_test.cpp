// The discovery token cache's stored JSON form.
#include "app/data/discovery_cache.h"

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Each row first loads good content and then the unusable text into the same cache, so the empty
// result shows that a failed loadJson also drops what was held before.
TEST(DiscoveryTokenCache, unusable_text_leaves_the_cache_empty_never_half_loaded)
{
    // The last row has well-formed maps and only its key is a number, yet tags and boxes must come
    // out empty too.
    const std::vector<std::pair<const char*, QString>> rows {
        { "null_text", QString() },
        { "empty_text", u""_s },
        { "not_json", u"{\"k\":"_s },
        { "array", u"[{\"k\":\"key\"}]"_s },
        { "numeric_key", u"{\"k\":7,\"t\":{\"+1\":\"tag\"},\"b\":{\"+1\":\"box\"}}"_s },
    };
    for (const auto& [name, text] : rows) {
        SCOPED_TRACE(name);
        DiscoveryTokenCache cache;
        cache.loadJson(u"{\"k\":\"old\",\"t\":{\"+9\":\"x\"},\"b\":{\"+9\":\"y\"}}"_s);
        ASSERT_EQ(cache.key(), u"old"_s);
        cache.loadJson(text);
        EXPECT_EQ(cache.key(), std::nullopt);
        EXPECT_TRUE(cache.tags().empty());
        EXPECT_TRUE(cache.boxes().empty());
    }
}

// A null key counts as no key and does not reject the rest, unlike a numeric key. Filtering is per
// entry: "+2" is dropped for its number while "+1" stays, and an array in place of "b" gives an
// empty map.
TEST(DiscoveryTokenCache, only_text_to_text_entries_are_kept)
{
    DiscoveryTokenCache cache;
    cache.loadJson(u"{\"k\":null,\"t\":{\"+1\":\"tag1\",\"+2\":5},\"b\":[\"x\"]}"_s);
    EXPECT_EQ(cache.key(), std::nullopt);
    EXPECT_EQ(cache.tags(), (DiscoveryTokenCache::TextMap { { u"+1"_s, u"tag1"_s } }));
    EXPECT_TRUE(cache.boxes().empty());
}

TEST(DiscoveryTokenCache, json_form_round_trips_in_key_order)
{
    DiscoveryTokenCache fresh;
    EXPECT_EQ(fresh.toJson(), u"{\"k\":null,\"t\":{},\"b\":{}}"_s);
    DiscoveryTokenCache again;
    again.loadJson(fresh.toJson());
    EXPECT_EQ(again.toJson(), fresh.toJson());

    DiscoveryTokenCache filled;
    filled.setKey(u"key text"_s);
    filled.tags()[u"+15550001"_s] = u"tag"_s;
    filled.boxes()[u"+15550001"_s] = u"Ym94"_s;
    const QString text = filled.toJson();
    // Texts are compared whole, so the member order k, t, b and the absence of blanks are part of
    // the stored form.
    EXPECT_EQ(text, u"{\"k\":\"key text\",\"t\":{\"+15550001\":\"tag\"},\"b\":{\"+15550001\":\"Ym94\"}}"_s);
    DiscoveryTokenCache loaded;
    loaded.loadJson(text);
    EXPECT_EQ(loaded.toJson(), text);
}

} // namespace
