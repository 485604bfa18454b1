// The reduced load of a second state over the same data root, as a
// background run builds it: the inbox with one message per chat, the backup
// settings without the tick, and a run that reaches the app's place; no
// phrase or no onboarding gives false.

#include "app/state/backup/backup_family.h"
#include "tests/state/store_fixture.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class HeadlessLoadTest : public test::StoreTest {
protected:
    void account(bool onboarded = true)
    {
        putPhrase();
        put(u"velkani.account_id"_s, u"0b5e7c2a-1f3d-4e6a-9b8c-7d6e5f4a3b2c"_s);
        put(u"velkani.onboarded"_s, onboarded ? u"1"_s : u"0"_s);
    }
    static Conversation chat(const QString& id, const QString& peer, int messages)
    {
        QList<Message> list;
        for (int i = 0; i < messages; ++i)
            list.append(Message(id + QString::number(i), i % 2 == 0, u"text "_s + QString::number(i), 1000 + i));
        return Conversation(Contact(id, id, id, false, peer), list);
    }
    // A second state as a background run builds it; its database closed at the end.
    bool loadsForBackup()
    {
        m_headless = std::make_unique<AppState>(StateRole::headless);
        return test::await(m_headless->backup().loadForBackup());
    }
    void TearDown() override
    {
        if (m_headless)
            test::await(m_headless->messageStore().close());
        m_headless.reset();
        test::StoreTest::TearDown();
    }

    std::unique_ptr<AppState> m_headless;
    QTemporaryDir m_folder;
};

TEST_F(HeadlessLoadTest, a_second_state_loads_one_message_per_chat_never_ticks_and_runs_to_the_apps_place)
{
    account();
    test::await(state().initStore());
    VelkaniStorage::instance().init(false);
    test::await(state().messageStore().seedAll({ chat(u"c1"_s, u"aaaaaaaa-1111-4222-8333-555555555555"_s, 3),
        chat(u"c2"_s, u"bbbbbbbb-1111-4222-8333-555555555555"_s, 2) }));
    AppState& app = restart();
    test::await(app.loadSettings());
    ASSERT_TRUE(test::waitUntil([&] { return app.values().dataReady && app.loadedConversations(); }));
    test::await(app.backup().addBackupPlace(u"folder"_s, { { u"path"_s, m_folder.path() } }, std::nullopt));
    test::await(app.backup().setBackupPlan(BackupPlan {}.copyWith({ .freq = BackupFrequency::weekly })));
    ASSERT_TRUE(app.backup().scheduleArmed());

    ASSERT_TRUE(loadsForBackup());
    AppState& headless = *m_headless;
    const QList<Conversation>* chats = headless.loadedConversations();
    ASSERT_TRUE(chats);
    // The two seeded chats and the official chat the app's start added.
    const qsizetype convos = app.loadedConversations()->size();
    ASSERT_EQ(chats->size(), convos);
    ASSERT_GE(convos, 2);
    for (const Conversation& c : *chats)
        EXPECT_EQ(c.messages().size(), 1) << c.contact().id().toStdString();
    const std::vector<std::string> ready { Json { { "convos", convos } }.dump() };
    EXPECT_EQ(logged(u"backup"_s, u"headless_ready"), ready);
    EXPECT_FALSE(headless.backup().scheduleArmed()) << "a headless state never ticks";
    EXPECT_EQ(headless.backup().places().size(), 1u);
    EXPECT_EQ(headless.backup().plan().freq, BackupFrequency::weekly);

    // The run collects every message from the database, not the loaded window.
    EXPECT_TRUE(test::await(headless.backup().backupNow(true)));
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(count(u"backup"_s, u"headless_db_fail"), 0u);
}

struct Refusal {
    const char* name;
    bool phrase;
    bool onboarded;
};

class HeadlessRefusalTest : public HeadlessLoadTest, public ::testing::WithParamInterface<Refusal> { };

TEST_P(HeadlessRefusalTest, gives_false_before_opening_the_database)
{
    const Refusal& c = GetParam();
    if (c.phrase)
        account(c.onboarded);
    else
        put(u"velkani.onboarded"_s, u"1"_s);
    EXPECT_FALSE(loadsForBackup());
    EXPECT_FALSE(m_headless->messageStore().isOpen());
    EXPECT_FALSE(m_headless->loadedConversations());
    EXPECT_EQ(count(u"backup"_s, u"headless_ready"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessRefusalTest,
    ::testing::Values(Refusal { "no_phrase", false, true }, Refusal { "not_onboarded", true, false }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace velkani
