/*
 * Checks how a language pack is parsed and how Lang translates texts with it. Lang is shared by
 * the whole process: use() puts a pack in place, and t() looks for an exact string, then a
 * template with numbered slots, then translates the pieces between separators, and otherwise
 * returns the English text. Results other than exact strings are cached until another pack comes
 * into use. The fixture takes the pack away after each test, so that no test sees another one's
 * language.
 */
#include "app/l10n/l10n_errors.h"
#include "app/l10n/lang.h"
#include "app/l10n/lang_pack.h"
#include "app/util/json.h"

#include <gtest/gtest.h>

using namespace velkani;

namespace {

// Both values go into one arg() call, which fills the markers in a single pass; with two chained
// calls, a "%" and digit inside the strings could be taken for a marker.
std::shared_ptr<const LangPack> packOf(const char* strings, const char* code = "de")
{
    return LangPack::parse(
        QStringLiteral("{\"code\":\"%1\",\"strings\":%2}").arg(QString::fromUtf8(code), QString::fromUtf8(strings)),
        QStringLiteral("ab"));
}

// Every test starts and ends in English, as the process does.
class Translator : public ::testing::Test {
protected:
    void TearDown() override { Lang::instance().use(nullptr); }
    QString t(const char* text) { return Lang::instance().t(QString::fromUtf8(text)); }
};

} // namespace

TEST_F(Translator, texts_stay_english_without_a_pack_or_when_empty)
{
    EXPECT_EQ(t("12 members"), u"12 members");
    Lang::instance().use(packOf(R"({"{0} members":"{0} Mitglieder"})"));
    EXPECT_EQ(t(""), u"");
    // plural() picks the first form for 1 and the second otherwise, then translates the chosen
    // text.
    EXPECT_EQ(plural(1, QStringLiteral("1 view"), QStringLiteral("1 views")), u"1 view");
}

TEST_F(Translator, template_fills_slots_and_needs_its_literal_text)
{
    Lang::instance().use(packOf(R"({"{0} members":"{0} Mitglieder"})"));
    EXPECT_EQ(t("12 members"), u"12 Mitglieder");
    // The template's literal part is " members" with its space, which this text lacks.
    EXPECT_EQ(t("members"), u"members");
    EXPECT_EQ(plural(0, QStringLiteral("0 member"), QStringLiteral("0 members")), u"0 Mitglieder");
}

TEST_F(Translator, slots_are_filled_by_number_not_position)
{
    Lang::instance().use(packOf(R"({"{1} sent {0}":"{0} von {1}","a photo":"ein Foto"})"));
    // Slot 0 holds "a file" and slot 1 "Ann", so "{0} von {1}" turns their order around.
    EXPECT_EQ(t("Ann sent a file"), u"a file von Ann");
    // A capture that is itself an exact string is replaced by its translation.
    EXPECT_EQ(t("Ann sent a photo"), u"ein Foto von Ann");
}

TEST_F(Translator, longer_template_wins_over_a_shorter_one)
{
    Lang::instance().use(packOf(R"({"{0} members":"{0} Mitglieder","{0} members online":"{0} Mitglieder online"})"));
    EXPECT_EQ(t("3 members online"), u"3 Mitglieder online");
    EXPECT_EQ(t("3 members"), u"3 Mitglieder");
}

TEST_F(Translator, segments_join_translated_pieces_with_the_same_separator)
{
    Lang::instance().use(packOf(R"({"Photo":"Foto","{0} items":"{0} Elemente","Video":"Video!"})"));
    // The template alone would capture "Photo · 3"; it is refused at the top level.
    EXPECT_EQ(t("Photo \u00B7 3 items"), u"Foto \u00B7 3 Elemente");
    // Pieces split at " · " are split again at " — " and then ", ".
    EXPECT_EQ(t("Photo \u00B7 Video \u2014 x, 2 items"), u"Foto \u00B7 Video! \u2014 x, 2 Elemente");
    // When no piece has a translation, the text comes back unchanged.
    EXPECT_EQ(t("nothing \u00B7 known"), u"nothing \u00B7 known");
}

TEST_F(Translator, capture_touching_a_separator_refuses_the_template)
{
    Lang::instance().use(packOf(R"({"{0} items":"{0} Elemente"})"));
    // Asks the pack directly, because t() would go on to translate the pieces and hide that the
    // template was refused.
    const auto pack = Lang::instance().pack();
    EXPECT_FALSE(pack->match(QStringLiteral("a \u00B7 3 items")).has_value());
    EXPECT_FALSE(pack->match(QStringLiteral("3 \u00B7 items")).has_value()); // ends with " ·"
    EXPECT_FALSE(pack->match(QStringLiteral("\u00B7 3 items")).has_value()); // begins with "· "
    EXPECT_EQ(pack->match(QStringLiteral("3 items")), u"3 Elemente");
}

TEST_F(Translator, lazy_captures_and_literal_metacharacters)
{
    // The raw string needs its own delimiter J, since the text contains a closing parenthesis
    // followed by a quote.
    Lang::instance().use(packOf(R"J({"{0} and {1} (x+y)":"{1} und {0} {2}","{0} okay?":"{0} gut"})J"));
    // Slot 0 takes as little as it can, "a", which leaves "b and c" to slot 1. Slot 2 has no
    // capture and stays in the output as written.
    EXPECT_EQ(t("a and b and c (x+y)"), u"b and c und a {2}");
    EXPECT_EQ(t("3 okayy"), u"3 okayy");
    // The end anchor takes no trailing line break.
    EXPECT_EQ(t("3 okay?\n"), u"3 okay?\n");
    // A slot may span a line break.
    EXPECT_EQ(t("line\nbreak okay?"), u"line\nbreak gut");
}

TEST_F(Translator, keys_with_too_few_letters_or_empty_translations_are_ignored)
{
    const auto pack = packOf(R"({"{0}%":"{0} %","{0} / {1}":"{0} von {1}","{0} %":"x","Empty":"","{0} gone":"",
                                 "ok":7,"Kept":"Behalten","{2}{2} abc":"{2}-"})");
    // The two that remain are the exact string "Kept" and the template "{2}{2} abc". Keys without
    // enough letters, empty translations and the number 7 are dropped without refusing the pack.
    EXPECT_EQ(pack->size(), 2);
    EXPECT_EQ(pack->exact().size(), 1);
    Lang::instance().use(pack);
    EXPECT_EQ(t("50%"), u"50%");
    EXPECT_EQ(t("1 / 2"), u"1 / 2");
    EXPECT_EQ(t("Empty"), u"Empty");
    EXPECT_EQ(t("xy abc"), u"y-"); // a repeated slot keeps its last capture
}

TEST_F(Translator, cache_is_bounded_first_in_first_out_and_emptied_by_another_pack)
{
    const auto pack = packOf(R"({"{0} members":"{0} Mitglieder","Exact":"Genau"})");
    Lang& lang = Lang::instance();
    lang.use(pack);
    t("Exact");
    EXPECT_EQ(lang.cacheSize(), 0); // exact strings are not cached
    // The cache holds at most 6000 entries.
    for (int i = 0; i < 6000; ++i)
        lang.t(QStringLiteral("untranslated %1").arg(i));
    // Texts without a translation are cached too, so these 6000 misses fill the cache.
    EXPECT_EQ(lang.cacheSize(), 6000);
    t("untranslated 0"); // a hit does not refresh the entry
    lang.t(QStringLiteral("untranslated 6000"));
    EXPECT_EQ(lang.cacheSize(), 6000);
    // Entry 0 was the first one in, so it makes room for number 6000 although it was read just
    // before.
    EXPECT_FALSE(lang.isCached(QStringLiteral("untranslated 0")));
    EXPECT_TRUE(lang.isCached(QStringLiteral("untranslated 1")));

    // Using the pack that is already in use changes nothing; a different pack raises the revision
    // by one and drops the cached German results.
    const int revision = lang.revision();
    lang.use(pack);
    EXPECT_EQ(lang.revision(), revision);
    EXPECT_EQ(lang.cacheSize(), 6000);
    lang.use(packOf(R"({"{0} members":"{0} membres"})", "fr"));
    EXPECT_EQ(lang.revision(), revision + 1);
    EXPECT_EQ(lang.cacheSize(), 0);
    EXPECT_EQ(t("2 members"), u"2 membres");
}

TEST(LangPackParse, bad_documents_are_refused_as_not_a_pack)
{
    // The code must match in full: capitals, a lowercase region and a trailing space are refused,
    // as are a missing or wrongly typed code or strings table.
    const char* refused[] = {
        R"({"code":"DE","strings":{}})",
        R"({"code":"deu-de","strings":{}})",
        R"({"code":"de"})",
        R"({"code":"de","strings":[]})",
        R"({"strings":{}})",
        R"({"code":5,"strings":{}})",
        R"(["de"])",
        R"({"code":"de ","strings":{}})",
    };
    for (const char* doc : refused) {
        SCOPED_TRACE(doc);
        try {
            LangPack::parse(QString::fromUtf8(doc), {});
            ADD_FAILURE() << "accepted";
        } catch (const LangFormatError& e) {
            EXPECT_STREQ(e.what(), "Not a Velkani language pack");
        }
    }
    // Text that is not JSON at all leaves parse() as the JSON library's own exception, so a caller
    // has to expect both types.
    EXPECT_THROW(LangPack::parse(QStringLiteral("{nope"), {}), Json::parse_error);
}

TEST(LangPackParse, names_default_to_the_code_and_codes_take_the_region_form)
{
    // An empty name and a name of the wrong type both fall back to the code and do not refuse the
    // pack.
    const auto plain = LangPack::parse(
        QStringLiteral(R"({"code":"pt-BR","name":"","english":3,"strings":{}})"), QStringLiteral("00ff"));
    EXPECT_EQ(plain->code(), u"pt-BR");
    EXPECT_EQ(plain->name(), u"pt-BR");
    EXPECT_EQ(plain->english(), u"pt-BR");
    EXPECT_EQ(plain->sha256(), u"00ff");
    const auto named = LangPack::parse(
        QStringLiteral(R"({"code":"deu","name":"Deutsch","english":"German","rtl":false,"strings":{}})"), {});
    EXPECT_EQ(named->name(), u"Deutsch");
    EXPECT_EQ(named->english(), u"German");
}
