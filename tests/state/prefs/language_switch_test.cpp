// The interface-language switch against the program's local pack origin,
// which serves the index and packs that tests/l10n/make_lang_origin.py signs
// with a throw-away key for each run.

#include "app/l10n/lang.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/l10n/lang_origin.h"
#include "tests/state/load_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class LanguageSwitchTest : public test::LoadTest {
protected:
    void SetUp() override
    {
        test::LoadTest::SetUp();
        test::LangOrigin::get().reset();
        m_state = std::make_unique<AppState>(StateRole::headless);
    }
    void TearDown() override { Lang::instance().use(nullptr); }

    // The app's own pack store, as the switch makes it.
    std::shared_ptr<LangStore> store() const { return std::make_shared<LangStore>(m_client); }
    std::optional<QString> use(const QString& code, bool quiet = false)
    {
        return test::await(m_state->prefs().useLanguage(code, quiet));
    }
    // German installed and active, as by an earlier switch.
    void installGerman()
    {
        ASSERT_EQ(use(u"de"_s), std::nullopt);
        ASSERT_EQ(m_fetches[u"de.vlkpack"_s], 1);
    }

    mutable HttpClient m_client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
    std::map<QString, QByteArray>& m_files = test::LangOrigin::get().files;
    std::map<QString, int>& m_fetches = test::LangOrigin::get().fetches;
    bool& m_indexUp = test::LangOrigin::get().indexUp;
};

TEST_F(LanguageSwitchTest, a_published_pack_is_installed_used_and_remembered)
{
    installGerman();
    EXPECT_EQ(Lang::instance().t(u"Chats"_s), u"Unterhaltungen");
    EXPECT_EQ(stored(u"velkani.locale"_s), u"de");
    EXPECT_EQ(store()->activeCode(), u"de");
    EXPECT_TRUE(m_state->prefs().languages().installed().contains(u"de"_s));
    EXPECT_EQ(m_state->values().uiLocale, u"de");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
}

TEST_F(LanguageSwitchTest, a_code_neither_installed_nor_published_is_not_published_yet)
{
    EXPECT_EQ(use(u"it"_s), u"This language is not published yet.");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
    EXPECT_EQ(use(u"it"_s, true), std::nullopt);
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
    EXPECT_FALSE(Lang::instance().pack());
    EXPECT_FALSE(stored(u"velkani.locale"_s));
}

TEST_F(LanguageSwitchTest, english_clears_the_marker_and_deletes_the_locale)
{
    installGerman();
    EXPECT_EQ(use(u"en"_s), std::nullopt);
    EXPECT_FALSE(Lang::instance().pack());
    EXPECT_FALSE(store()->activeCode());
    EXPECT_FALSE(stored(u"velkani.locale"_s));
    EXPECT_EQ(m_state->values().uiLocale, u"en");
    EXPECT_EQ(logged(u"lang"_s, u"use").back(), R"({"code":"en"})");
}

TEST_F(LanguageSwitchTest, an_unreachable_index_keeps_an_installed_pack_without_a_word)
{
    installGerman();
    Lang::instance().use(nullptr);
    m_indexUp = false;
    EXPECT_EQ(use(u"de"_s), std::nullopt);
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 1);
    // Without an installed pack the index's failure is the sentence.
    EXPECT_EQ(use(u"fr"_s), u"127.0.0.1 answered 503");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
}

TEST_F(LanguageSwitchTest, a_changed_published_checksum_downloads_the_pack_again)
{
    installGerman();
    EXPECT_EQ(use(u"de"_s), std::nullopt);
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 1);
    // The index now lists another file for German: its checksum differs.
    Json index = Json::parse(m_files[u"index.json"_s].toStdString());
    for (Json& entry : index["langs"]) {
        if (entry["code"] == "de" && entry["name"] == "Deutsch") {
            entry["sha256"] = LangStore::shaHex(m_files[u"fr.vlkpack"_s]).toStdString();
            entry["bytes"] = m_files[u"fr.vlkpack"_s].size();
        }
    }
    m_files[u"index.json"_s] = QByteArray::fromStdString(index.dump());
    // The download is checked against the entry, so a mismatching pack is
    // refused: either way it was fetched again.
    EXPECT_NE(use(u"de"_s), std::nullopt);
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 2);
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
}

TEST_F(LanguageSwitchTest, the_start_switches_to_a_stored_code_whose_pack_is_not_in_use)
{
    put(u"velkani.locale"_s, u"de"_s);
    test::await(m_state->loadSettings());
    VELKANI_WAIT_TRUE(Lang::instance().pack() && !m_state->prefs().languages().busyCode());
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    EXPECT_EQ(count(u"lang"_s, u"use"), 1u);
}

} // namespace
} // namespace velkani
