// The interface-language switch against a local HTTPS origin: the relay
// test server with a throw-away CA serves the index and packs that
// tests/l10n/make_lang_origin.py signs with a throw-away key for each run.

#include "app/l10n/lang.h"
#include "app/net/transport/connection_factory.h"
#include "app/net/transport/http_client.h"
#include "app/net/transport/resolver.h"
#include "app/state/app_state.h"
#include "app/state/prefs/prefs_family.h"
#include "relay/relay_server.h"
#include "tests/l10n/lang_origin.h"
#include "tests/relay/test_certs.h"
#include "tests/state/load_fixture.h"
#include "tests/support/wait.h"

#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class LanguageSwitchTest : public test::LoadTest {
protected:
    void SetUp() override
    {
        test::LoadTest::SetUp();
        const auto& origin = test::LangOriginFiles::get();
        ASSERT_NE(origin.publisher, PublicKey32 {}) << "make_lang_origin.py gave no key";
        for (const QString& name : { u"index.json"_s, u"de.vlkpack"_s, u"fr.vlkpack"_s }) {
            m_server.route("GET", u"/downloads/packs/lang/"_s + name, [this, name](const relay::RelayRequest&) {
                ++m_fetches[name];
                return m_indexUp || name != u"index.json"
                    ? relay::RelayResponse::text(200, m_files[name], "application/octet-stream")
                    : relay::RelayResponse::empty(503);
            });
            m_files[name] = origin.file(name);
        }
        m_port = m_server.listen(QHostAddress::LocalHost, 0, test::TestCerts::get().relay);
        ASSERT_NE(m_port, 0);
        m_resolver.set(u"relay.test"_s, { QHostAddress::LocalHost });
        m_client = std::make_unique<HttpClient>(
            std::make_shared<DirectConnectionFactory>(m_resolver, TlsTrust { { test::TestCerts::get().ca } }));
        m_state = std::make_unique<AppState>(StateRole::headless);
        m_state->prefs().languages().setStoreMaker([this] { return store(); });
    }
    void TearDown() override { Lang::instance().use(nullptr); }

    std::shared_ptr<LangStore> store() const
    {
        return std::make_shared<LangStore>(*m_client,
            LangStore::Settings { m_home.filePath(u"lang"_s), u"https://relay.test:"_s + QString::number(m_port),
                test::LangOriginFiles::get().publisher });
    }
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

    relay::RelayServer m_server;
    StaticResolver m_resolver;
    std::unique_ptr<HttpClient> m_client;
    std::map<QString, QByteArray> m_files;
    std::map<QString, int> m_fetches;
    bool m_indexUp = true;
    quint16 m_port = 0;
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
    EXPECT_EQ(use(u"fr"_s), u"relay.test answered 503");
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
