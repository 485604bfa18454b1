// The offline assistant: its table, scoring, fallback, overlay and hashes.
#include "app/assistant/assistant_table.h"
#include "app/assistant/velkani_assistant.h"
#include "app/net/transport/deployment.h"
#include "tests/support/python_oracle.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The assistant is called through static functions, so its overlay and counters are shared by the
// tests of one process. Clearing in TearDown also covers a test that an assertion ended early, so
// the next one sees the built-in answers.
class AssistantTest : public ::testing::Test {
protected:
    void TearDown() override { VelkaniAssistant::clearOverlay(); }

    static QString origin() { return Deployment::current().webOrigin; }
    // The hash an overlay for the e2ee entry must name as its base. Read it before applying an
    // overlay; afterwards it would hash the replacement text.
    static QString e2eeBase() { return VelkaniAssistant::fnv1a64Hex(VelkaniAssistant::answer(u"e2ee"_s).text); }
};

TEST_F(AssistantTest, table_holds_every_id_in_order_with_usable_keywords)
{
    // Order counts: the lists are compared as a whole at the end, so adding, removing or moving a
    // table entry needs the same change here.
    const std::vector<std::string> ids {
        "features",
        "what_is",
        "e2ee",
        "phrase",
        "phrase_custom",
        "data",
        "relay",
        "pq",
        "delete_account",
        "disappearing",
        "viewonce",
        "edit_message",
        "delete_message",
        "delete_edit",
        "reactions",
        "reply_forward",
        "quick_actions",
        "typing",
        "pins_archive",
        "search",
        "polls",
        "contactshare",
        "location",
        "note_links",
        "offline",
        "media",
        "voicenotes",
        "stickers",
        "camera",
        "protect_content",
        "screenshots",
        "stories",
        "lastseen",
        "readreceipts",
        "calls",
        "caller_privacy",
        "ringtones",
        "noise",
        "call_history",
        "groups",
        "echoes",
        "blocking",
        "requests",
        "abuse",
        "panic",
        "opsec",
        "applock",
        "not_me",
        "verified",
        "notifications",
        "notif_avatar",
        "notif_centre",
        "backup",
        "linking",
        "rename",
        "profile_pic",
        "invite",
        "upi",
        "official",
        "calm",
        "theme",
        "language",
        "platforms",
        "diagnostics",
        "censorship",
        "saved_messages",
        "status_line",
        "circles",
        "avatar_views",
        "storage_space",
        "sticker_packs",
        "undo_delete",
        "send_later",
        "blocked_or_down",
        "updates",
        "why_no_phone",
        "ratchet",
        "quantum",
        "metadata",
        "zero_knowledge",
        "relay_hacked",
        "court",
        "relay_down",
        "why_trust",
        "backdoor",
        "handle_why",
        "servers_where",
        "previews",
        "blank_envelope",
        "push_privacy",
        "builder",
        "are_you_ai",
        "name_meaning",
        "mission",
        "ai_reading",
        "compare",
        "stolen_phone",
        "wipe",
        "notif_ios",
        "notif_android",
        "msg_stuck",
        "restore_how",
        "group_caps",
        "export_what",
        "bug_report",
        "roadmap_next",
        "docs",
        "settings_where",
        "hello",
        "help",
        "get_started",
        "account_id",
        "qr",
        "add_contact",
        "send_message",
        "copy_message",
        "clear_chat",
        "mute",
        "open_source",
        "franking",
        "bot_gate",
        "tour",
        "videos",
        "legal",
        "company",
        "call_recording",
        "screen_share",
        "transcripts",
        "call_trouble",
        "my_name",
        "version",
        "data_hub",
        "web_version",
        "two_factor",
        "multiple_accounts",
        "battery",
        "permissions",
        "age",
        "install_android",
        "install_iphone",
        "install_mac",
        "install_windows",
        "update_how",
        "desktop_app",
        "beta",
        "beta_to_launch",
        "save_phrase",
        "ways_back",
        "recovery_code",
        "trusted_contacts",
        "passkey_recovery",
        "faceid_return",
        "uninstall",
        "phone_to_phone",
        "device_sync",
        "what_we_see",
        "nothing_to_hide",
        "findable_number",
        "find_me",
        "spam",
        "check_yourself",
        "think_twice",
        "hide_switcher",
        "protect_default",
        "contact_page",
        "mentions",
        "pings",
        "stars_view",
        "message_info",
        "albums",
        "forward_many",
        "scroll_to",
        "labels",
        "share_into",
        "retention",
        "media_settings",
        "group_manage",
        "group_privacy",
        "call_privacy",
        "call_not_ringing",
        "call_controls",
        "never_record",
        "group_call_how",
        "delivery_health",
        "battery_saver",
        "support_ticket",
        "reviews",
        "ideas",
        "security_report",
        "vuvaruzovu",
        "my_packs",
        "custom_themes",
        "sample_chats",
    };
    std::vector<std::string> table;
    // Lower-case ASCII words or digits parted by single spaces: "end to end" passes, "end-to-end"
    // and "E2EE" do not. Questions are normalised before matching, so a keyword in another form
    // could go unmatched.
    static const QRegularExpression keywordForm(u"^[a-z0-9]+( [a-z0-9]+)*$"_s);
    for (const AssistantEntry& entry : assistantTable()) {
        SCOPED_TRACE(entry.id);
        table.push_back(entry.id);
        EXPECT_FALSE(entry.keywords.empty());
        EXPECT_FALSE(QString::fromUtf8(entry.answer).trimmed().isEmpty());
        for (const auto& [keyword, weight] : entry.keywords) {
            EXPECT_TRUE(keywordForm.match(QString::fromLatin1(keyword)).hasMatch()) << keyword;
            EXPECT_GT(weight, 0) << keyword;
        }
    }
    EXPECT_EQ(table, ids);
}

// Only the fallback is ruled out, not a different entry: two entries may share a phrase, and the
// better scoring one then answers.
TEST_F(AssistantTest, every_entry_answers_its_strongest_keyword)
{
    for (const AssistantEntry& entry : assistantTable()) {
        SCOPED_TRACE(entry.id);
        // max_element returns the first of equal weights: e2ee asks "see my messages" (7), while
        // what_is has three keywords of weight 6 and asks "what does velkani do".
        const auto strongest = std::max_element(entry.keywords.begin(), entry.keywords.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_NE(VelkaniAssistant::answer(QString::fromLatin1(strongest->first)).hit, u"fallback"_s);
    }
}

TEST_F(AssistantTest, telling_rows_are_exactly_as_published)
{
    const auto row = [](const char* id) {
        return *std::find_if(assistantTable().begin(), assistantTable().end(),
            [id](const AssistantEntry& e) { return std::string_view(e.id) == id; });
    };
    using Keywords = std::vector<std::pair<std::string, int>>;
    // Pairs of std::string compare by characters and the vector keeps the order, so a changed
    // spelling, weight or position fails.
    const auto keywordsOf = [](const AssistantEntry& e) { return Keywords(e.keywords.begin(), e.keywords.end()); };
    EXPECT_EQ(keywordsOf(row("what_is")),
        (Keywords { { "what is velkani", 5 }, { "velkani", 1 }, { "about", 2 }, { "who are you", 4 },
            { "what does velkani do", 6 }, { "what is this app", 6 }, { "this app", 3 }, { "explain velkani", 5 },
            { "tell me about velkani", 6 }, { "what is it", 3 } }));
    // Overlays are accepted only against the hash of the built-in text, so rewording an answer
    // also turns away overlays published for the old wording.
    EXPECT_EQ(QString::fromUtf8(row("what_is").answer),
        u"Velkani is a private messenger that never asks who you are \u2014 no phone number, no email, no name. "
        u"Your recovery phrase IS your account, every chat is end-to-end encrypted, and even our own relay cannot "
        u"read a word you send. That is not a setting; it is the architecture."_s);
    EXPECT_EQ(keywordsOf(row("e2ee")),
        (Keywords { { "encrypted", 4 }, { "encryption", 4 }, { "e2ee", 5 }, { "read my messages", 5 }, { "secure", 4 },
            { "private", 2 }, { "end to end", 5 }, { "see my messages", 7 }, { "read messages", 5 },
            { "my messages", 4 }, { "my chats", 4 }, { "padlock", 5 }, { "lock icon", 6 }, { "lock in the chat", 6 },
            { "encrypted banner", 5 }, { "safe", 4 }, { "is it safe", 5 }, { "is velkani safe", 6 },
            { "is velkani secure", 6 }, { "private chat", 4 }, { "is my chat private", 6 }, { "read my chat", 5 },
            { "hackers", 4 }, { "hacker", 4 }, { "security", 5 }, { "how secure", 6 }, { "security features", 6 },
            { "protected", 3 }, { "protection", 3 } }));
}

TEST_F(AssistantTest, questions_find_their_entry_or_the_fallback)
{
    // Capitals and question marks do not keep the lower-case keywords from matching. "private" is
    // an e2ee keyword of weight 2, too little alone for an answer, whereas "safe" and "is velkani
    // safe" both count in the first row and outweigh the "velkani" of what_is.
    const std::vector<std::pair<QString, QString>> rows {
        { u"Is Velkani safe?"_s, u"e2ee"_s }, // 16 against what_is's 1
        { u"hackers?"_s, u"e2ee"_s },
        { u"padlocks"_s, u"e2ee"_s }, // only the plural of "padlock" matches
        { u"What is Velkani?"_s, u"what_is"_s },
        { u"?!… ¿¡"_s, u"fallback"_s }, // normalises to nothing
        { u"private"_s, u"fallback"_s }, // best score 2
        { u"zzz qqq"_s, u"fallback"_s },
    };
    for (const auto& [question, hit] : rows) {
        SCOPED_TRACE(question.toStdString());
        EXPECT_EQ(VelkaniAssistant::answer(question).hit, hit);
    }
}

TEST_F(AssistantTest, counters_and_fallback_text)
{
    // The counters keep running across the tests of a process, so the test measures from their
    // values at the start.
    const qint64 answered = VelkaniAssistant::answeredCount();
    const qint64 missed = VelkaniAssistant::missedCount();
    // Punctuation alone leaves no words to match, so this raises only the missed count, and
    // "encryption" below only the answered count.
    const AssistantAnswer miss = VelkaniAssistant::answer(u"!!!"_s);
    VelkaniAssistant::answer(u"encryption"_s);
    EXPECT_EQ(VelkaniAssistant::answeredCount(), answered + 1);
    EXPECT_EQ(VelkaniAssistant::missedCount(), missed + 1);
    EXPECT_EQ(miss.text,
        u"That one isn\u2019t in my on-device knowledge. The full, always-current guide lives at "_s + origin()
            + u"/userguide.html, and support@velkani.app always reaches the engineers who build Velkani."_s);
}

TEST_F(AssistantTest, official_name_becomes_this_editions_account)
{
    const QString text = VelkaniAssistant::answer(u"official account"_s).text;
    // The colon and comma fix both ends of the name: ":Velkani_Beta2," would not match.
    EXPECT_TRUE(text.contains(u":Velkani_Beta,"_s)) << text.toStdString();
}

TEST_F(AssistantTest, overlay_applies_only_against_the_current_built_in_text)
{
    const QString base = e2eeBase();
    // The first entry has a known id and the current base, the second a base that does not match
    // its built-in text, the third a real hash under an id the table lacks. Just the first is
    // applied, hence the count of 1.
    const std::map<QString, CorpusEntry> corpus {
        { u"e2ee"_s, { u"Sealed. See ${kWebOrigin}/faq"_s, base } },
        { u"what_is"_s, { u"Stale text"_s, u"0123456789abcdef"_s } },
        { u"no_such_id"_s, { u"Unknown"_s, base } },
    };
    EXPECT_EQ(VelkaniAssistant::applyOverlay(7, corpus), 1);
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 7);
    EXPECT_EQ(VelkaniAssistant::answer(u"encryption"_s).text, u"Sealed. See "_s + origin() + u"/faq"_s);
    EXPECT_NE(VelkaniAssistant::answer(u"what is velkani"_s).text, u"Stale text"_s);

    // The base is right in these three, so the refusal comes from the answer: a placeholder other
    // than the web origin, bare or in braces, or nothing but spaces.
    for (const QString& answer : { u"Hi $userName"_s, u"Hi ${other}"_s, u"   "_s }) {
        SCOPED_TRACE(answer.toStdString());
        EXPECT_EQ(VelkaniAssistant::applyOverlay(8, { { u"e2ee"_s, { answer, base } } }), 0);
    }
    // An empty corpus applies nothing, yet its version is recorded. The hash check below shows
    // that the text from version 7 is gone too: later calls replace the earlier overlay instead of
    // adding to it.
    EXPECT_EQ(VelkaniAssistant::applyOverlay(9, {}), 0);
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 9);
    EXPECT_EQ(VelkaniAssistant::fnv1a64Hex(VelkaniAssistant::answer(u"encryption"_s).text), base);
    VelkaniAssistant::clearOverlay();
    EXPECT_EQ(VelkaniAssistant::overlayVersion(), 0);
}

TEST_F(AssistantTest, base_hash_writes_the_web_origin_as_its_placeholder)
{
    // The docs entry holds the web origin; its overlay is published against "$kWebOrigin".
    const QString published = u"The full user guide lives at $kWebOrigin/userguide.html."_s;
    // A count of 1 means the built-in text was hashed with the placeholder in place of the origin,
    // so one published base fits deployments with different origins. The spelling matters:
    // "${kWebOrigin}" would give another hash, and the entry would be refused.
    EXPECT_EQ(VelkaniAssistant::applyOverlay(
                  1, { { u"docs"_s, { u"New guide"_s, VelkaniAssistant::fnv1a64Hex(published) } } }),
        1);
    EXPECT_EQ(VelkaniAssistant::answer(u"user guide"_s).text, u"New guide"_s);
}

TEST_F(AssistantTest, corpus_entries_need_a_text_answer_and_a_base)
{
    EXPECT_FALSE(CorpusEntry::fromJson(Json { { "answer", "x" }, { "base", "" } }));
    EXPECT_FALSE(CorpusEntry::fromJson(Json { { "answer", 5 }, { "base", "b" } }));
    // A bad entry is dropped by itself: "b" has no base and "c" is no object, but "a" is kept.
    const auto map
        = CorpusEntry::mapFromJson(Json::parse(R"({"a":{"answer":"x","base":"b"},"b":{"answer":"y"},"c":3})"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(u"a"_s).toJson().dump(), R"({"answer":"x","base":"b"})");
    EXPECT_TRUE(CorpusEntry::mapFromJson(Json::array({ 1 })).empty());
}

TEST_F(AssistantTest, fnv1a64_matches_the_independent_computation)
{
    // Chosen for length and encoding. Hashing UTF-16 units instead of UTF-8 bytes on one side
    // would show in the fourth text, whose accented, emoji and Cyrillic characters take several
    // bytes each.
    const std::vector<QString> texts { u""_s, u"a"_s, u"Velkani"_s, u"émoji 🔑 ключ"_s, QString(300, u'z') };
    Json input = Json::array();
    for (const QString& text : texts)
        input.push_back(text);
    const test::OracleRun run = test::runPythonOracle(u"tests/assistant/fnv_oracle.py"_s, input);
    // This check and the next end the test before the loop, which indexes the output by the
    // position of the text.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    ASSERT_EQ(run.output.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VelkaniAssistant::fnv1a64Hex(texts[i]), run.output[i].get<QString>());
    }
    // With no byte to mix in, FNV-1a returns its 64-bit offset basis, a published constant that
    // does not depend on the script.
    EXPECT_EQ(VelkaniAssistant::fnv1a64Hex(u""_s), u"cbf29ce484222325"_s);
}

TEST_F(AssistantTest, placeholders_other_than_the_web_origin_are_refused)
{
    // Both spellings expand; "$5" stays as it is, because a digit does not start a placeholder
    // name.
    EXPECT_EQ(VelkaniAssistant::expandPlaceholders(u"$kWebOrigin/a ${kWebOrigin}/b costs $5"_s),
        origin() + u"/a "_s + origin() + u"/b costs $5"_s);
    // An underscore does start a name, so this is an unknown placeholder, and it refuses the whole
    // text instead of being left in place.
    EXPECT_EQ(VelkaniAssistant::expandPlaceholders(u"$_x"_s), std::nullopt);
}

} // namespace
