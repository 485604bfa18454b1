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

// These tests drive switching, updating and removing language packs through the preferences and
// compare the outcome in the active translation, the stored locale, the pack store, the log and
// the origin's fetch counts. They steer the origin by editing its files or taking its index down.
// An operation answers with a sentence for the user or with nothing, and nothing can mean success,
// a quiet failure or a refusal while busy, so the tests look at side effects too. The origin and
// the active pack are shared by the whole process, so set-up resets the one and tear-down drops
// the other.
class LanguageSwitchTest : public test::LoadTest {
protected:
    void SetUp() override
    {
        test::LoadTest::SetUp();
        // The reference members below were bound at construction, before this call, so the reset
        // has to act on the same origin object they point into.
        test::LangOrigin::get().reset();
        m_state = std::make_unique<AppState>(StateRole::headless);
    }
    void TearDown() override { Lang::instance().use(nullptr); }

    // The app's own pack store, as the switch makes it.
    std::shared_ptr<LangStore> store() const { return std::make_shared<LangStore>(m_client); }
    std::optional<QString> use(const QString& code, bool quiet = false)
    {
        // Blocks until the switch has finished, so the checks that follow see its final state.
        return test::await(m_state->prefs().useLanguage(code, quiet));
    }
    // German installed and active, as by an earlier switch.
    void installGerman()
    {
        ASSERT_EQ(use(u"de"_s), std::nullopt);
        // Later tests compare with this count of one to tell whether a pack was downloaded again.
        ASSERT_EQ(m_fetches[u"de.vlkpack"_s], 1);
    }

    LanguageSwitch& languages() { return m_state->prefs().languages(); }
    std::optional<QString> update(const QString& code) { return test::await(languages().updateLanguagePack(code)); }
    // The index now lists the newer German pack under "de".
    void publishNewerGerman()
    {
        // Only the index entry changes; the old pack file stays served. The app learns of the
        // newer pack at its next index refresh.
        Json index = Json::parse(m_files[u"index.json"_s].toStdString());
        for (Json& entry : index["langs"]) {
            if (entry["code"] == "de") {
                entry["file"] = "de_v2.vlkpack";
                // Checksum and size are taken from the file actually served, so the download
                // passes its check unless a test alters that file afterwards.
                entry["sha256"] = LangStore::shaHex(m_files[u"de_v2.vlkpack"_s]).toStdString();
                entry["bytes"] = m_files[u"de_v2.vlkpack"_s].size();
            }
        }
        m_files[u"index.json"_s] = QByteArray::fromStdString(index.dump());
    }
    // Counts the change signals sent until the step returns, so a step must await its operation
    // for the count to be complete.
    int changesDuring(const std::function<void()>& step)
    {
        int changes = 0;
        const QMetaObject::Connection counting
            = QObject::connect(m_state.get(), &ChangeNotifier::changed, [&changes] { ++changes; });
        step();
        // The lambda holds a reference to the local counter, so the connection must not outlive
        // this call.
        QObject::disconnect(counting);
        return changes;
    }

    // Mutable so that the const store() can hand it to a new LangStore.
    mutable HttpClient m_client { std::make_shared<DirectConnectionFactory>(Resolver::system()) };
    // References rather than copies, so that an edit in a test reaches what the origin serves.
    std::map<QString, QByteArray>& m_files = test::LangOrigin::get().files;
    std::map<QString, int>& m_fetches = test::LangOrigin::get().fetches;
    bool& m_indexUp = test::LangOrigin::get().indexUp;
};

TEST_F(LanguageSwitchTest, a_published_pack_is_installed_used_and_remembered)
{
    installGerman();
    EXPECT_EQ(Lang::instance().t(u"Chats"_s), u"Unterhaltungen");
    EXPECT_EQ(stored(u"velkani.locale"_s), u"de");
    // store() builds a new LangStore each time, so the marker must have been saved outside the
    // object that made the switch.
    EXPECT_EQ(store()->activeCode(), u"de");
    EXPECT_TRUE(m_state->prefs().languages().installed().contains(u"de"_s));
    EXPECT_EQ(m_state->values().uiLocale, u"de");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
}

TEST_F(LanguageSwitchTest, a_code_neither_installed_nor_published_is_not_published_yet)
{
    EXPECT_EQ(use(u"it"_s), u"This language is not published yet.");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
    // The same failure as above, but the quiet flag withholds the sentence. The checks below show
    // that nothing was switched.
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
    // The German install has logged its own use before, so only the last line belongs to this
    // switch.
    EXPECT_EQ(logged(u"lang"_s, u"use").back(), R"({"code":"en"})");
}

TEST_F(LanguageSwitchTest, an_unreachable_index_keeps_an_installed_pack_without_a_word)
{
    installGerman();
    // Takes the pack out of use but leaves it installed, so the next switch can bring it back with
    // no download.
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
    // The published checksum is unchanged, so the second switch uses the installed pack and the
    // count stays at one.
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 1);
    // The index now lists another file for German: its checksum differs.
    Json index = Json::parse(m_files[u"index.json"_s].toStdString());
    for (Json& entry : index["langs"]) {
        if (entry["code"] == "de" && entry["name"] == "Deutsch") {
            // The entry still names the German file but carries the French file's checksum and
            // size, which forces a download that can't match.
            entry["sha256"] = LangStore::shaHex(m_files[u"fr.vlkpack"_s]).toStdString();
            entry["bytes"] = m_files[u"fr.vlkpack"_s].size();
        }
    }
    m_files[u"index.json"_s] = QByteArray::fromStdString(index.dump());
    // The download is checked against the entry, so a mismatching pack is
    // refused: either way it was fetched again.
    EXPECT_NE(use(u"de"_s), std::nullopt);
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 2);
    // The refused download leaves the earlier German pack in use.
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    EXPECT_FALSE(m_state->prefs().languages().busyCode());
}

TEST_F(LanguageSwitchTest, the_start_switches_to_a_stored_code_whose_pack_is_not_in_use)
{
    put(u"velkani.locale"_s, u"de"_s);
    test::await(m_state->loadSettings());
    // The switch may still be running when the load returns, so the test waits for both the pack
    // and the end of the busy state.
    VELKANI_WAIT_TRUE(Lang::instance().pack() && !m_state->prefs().languages().busyCode());
    EXPECT_EQ(Lang::instance().pack()->code(), u"de");
    EXPECT_EQ(count(u"lang"_s, u"use"), 1u);
}

TEST_F(LanguageSwitchTest, a_code_the_index_does_not_list_is_not_published_right_now)
{
    const QString sentence = u"This language is not published right now."_s;
    // German is published, yet updating doesn't fetch the index by itself: before the first
    // refresh no code is listed. The refusal also sends no change signal.
    EXPECT_EQ(changesDuring([&] { EXPECT_EQ(update(u"de"_s), sentence) << "no index yet"; }), 0);
    test::await(languages().refreshIndex());
    EXPECT_EQ(changesDuring([&] { EXPECT_EQ(update(u"it"_s), sentence); }), 0);
    EXPECT_FALSE(languages().busyCode());
    EXPECT_EQ(m_fetches[u"de.vlkpack"_s], 0);
}

TEST_F(LanguageSwitchTest, updating_the_active_pack_renders_it_at_once_and_leaves_the_updates)
{
    installGerman();
    EXPECT_TRUE(languages().langUpdates().isEmpty());
    publishNewerGerman();
    test::await(languages().refreshIndex());
    // The newer pack shows up as an update only once the refreshed index has been read.
    EXPECT_EQ(languages().langUpdates(), QStringList { u"de"_s });

    // Kept without awaiting, so the update is still under way for the calls below. The busy code
    // is already set when this returns.
    auto running = languages().updateLanguagePack(u"de"_s);
    EXPECT_EQ(languages().busyCode(), u"de");
    // Another update, or a switch, while one runs answers nothing and waits for nothing.
    EXPECT_EQ(update(u"fr"_s), std::nullopt);
    EXPECT_EQ(use(u"fr"_s), std::nullopt);
    // Success would answer nothing as well; the zero count shows that the French calls were turned
    // away.
    EXPECT_EQ(m_fetches[u"fr.vlkpack"_s], 0);
    EXPECT_EQ(test::await(std::move(running)), std::nullopt);

    // The new wording appears without another switch to German.
    EXPECT_EQ(Lang::instance().t(u"Chats"_s), u"Gespräche");
    EXPECT_TRUE(languages().langUpdates().isEmpty());
    EXPECT_FALSE(languages().busyCode());
    EXPECT_EQ(logged(u"packs"_s, u"lang_updated"), std::vector<std::string> { R"({"code":"de"})" });
}

TEST_F(LanguageSwitchTest, a_pack_that_fails_its_check_keeps_the_old_one)
{
    installGerman();
    publishNewerGerman();
    test::await(languages().refreshIndex());
    // Flips one bit after the index entry was computed: the size still fits, but the checksum no
    // longer does.
    m_files[u"de_v2.vlkpack"_s][200] ^= 1;
    EXPECT_TRUE(update(u"de"_s).has_value());
    EXPECT_EQ(Lang::instance().t(u"Chats"_s), u"Unterhaltungen");
    // The update stays on offer after the failure, so it can be tried again.
    EXPECT_EQ(languages().langUpdates(), QStringList { u"de"_s });
    EXPECT_FALSE(languages().busyCode());
}

TEST_F(LanguageSwitchTest, english_and_the_pack_in_use_are_never_removed)
{
    // French goes first so that it ends up installed but not in use, the one state here in which a
    // pack may be removed.
    ASSERT_EQ(use(u"fr"_s), std::nullopt);
    installGerman();
    for (const QString& code : { u"en"_s, u"de"_s }) {
        SCOPED_TRACE(code.toStdString());
        // Both refusals are silent: no change signal, and no log line as checked below.
        EXPECT_EQ(changesDuring([&] { test::await(languages().removeLanguagePack(code)); }), 0);
    }
    EXPECT_TRUE(store()->installed().contains(u"de"_s));
    EXPECT_TRUE(logged(u"packs"_s, u"lang_removed").empty());

    EXPECT_EQ(changesDuring([&] { test::await(languages().removeLanguagePack(u"fr"_s)); }), 1);
    // Checked in a new store and in the switch's own list, which must agree after the removal.
    EXPECT_FALSE(store()->installed().contains(u"fr"_s));
    EXPECT_FALSE(languages().installed().contains(u"fr"_s));
    EXPECT_EQ(logged(u"packs"_s, u"lang_removed"), std::vector<std::string> { R"({"code":"fr"})" });
}

TEST_F(LanguageSwitchTest, a_failed_refresh_keeps_the_last_index_and_says_why)
{
    test::await(languages().refreshIndex());
    const size_t published = languages().index().size();
    // With an empty index the comparison after the failed refresh would hold even if the entries
    // had been dropped.
    ASSERT_GT(published, 0u);
    m_indexUp = false;
    test::await(languages().refreshIndex());
    EXPECT_EQ(languages().indexError(), u"127.0.0.1 answered 503");
    EXPECT_EQ(languages().index().size(), published);
    m_indexUp = true;
    test::await(languages().refreshIndex());
    // A successful refresh clears the error left by the failed one.
    EXPECT_FALSE(languages().indexError());
}

} // namespace
} // namespace velkani
