// The root, the app widget and its layers as the window shows them: a real
// QML engine on an offscreen window, the secure store in memory.
#include "app/data/account_slots.h"
#include "app/data/memory_secure_backend.h"
#include "app/l10n/lang_qml.h"
#include "app/main/boot_hint.h"
#include "app/main/deep_links.h"
#include "app/main/velkani_app.h"
#include "app/main/velkani_root.h"
#include "app/theme/theme_qml.h"

#include "shell_fixture.h"
#include "tests/support/await.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

using namespace velkani;
using velkani::test::await;

namespace {

class ShellTest : public test::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        SecureBackend::setInstance(&m_backend);
        static const bool registered = [] {
            registerL10nQmlTypes();
            registerThemeQmlTypes();
            return true;
        }();
        Q_UNUSED(registered);
        m_engine.addImportPath(u"qrc:/qt/qml"_qs);
        await(AccountSlots::load());
        BootHint::onboarded = BootHint::appLock = false;
        DeepLinks::instance().setLaunchArguments({});
        m_window.resize(800, 600);
    }
    void TearDown() override
    {
        m_root.reset();
        LinkParsers::invite = [](const QString&) { return std::optional<InviteLink>(); };
        SecureBackend::setInstance(nullptr);
    }
    void mount()
    {
        m_root = std::make_unique<VelkaniRoot>(&m_engine);
        ASSERT_TRUE(m_root->mount(m_window.contentItem()));
        m_root->item()->setSize(QSizeF(800, 600));
    }
    // The app item's children that stand for screens and layers, bottom to top.
    QStringList stack() const
    {
        QStringList names;
        for (QQuickItem* child : m_root->appItem()->childItems())
            if (child->isVisible() && (child->objectName().startsWith(u"layer.") || child->objectName().startsWith(u"screen.")))
                names.append(child->objectName());
        return names;
    }
    void waitReady() { QTRY_VERIFY(m_root->app()->state().values().dataReady); }

    MemorySecureBackend m_backend;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<VelkaniRoot> m_root;
};

TEST_F(ShellTest, boot_hint_chooses_home_before_the_state_is_ready)
{
    BootHint::onboarded = true;
    mount();
    ASSERT_FALSE(m_root->app()->bootReady());
    EXPECT_EQ(stack(), (QStringList{u"screen.HomeScreen"_qs, u"layer.LaunchOverlay"_qs}));
    waitReady();
    // Without an account yet: the first-run screen, the launch overlay faded.
    EXPECT_EQ(stack(), QStringList{u"screen.EulaScreen"_qs});
}

TEST_F(ShellTest, two_layers_stand_in_order_over_the_first_screen)
{
    mount();
    waitReady();
    m_root->app()->state().update([](AppStateValues& v) {
        v.onboarded = v.appLock = v.locked = true;
        v.answerOverLock = true;
        v.callPhase = CallPhase::incoming;
    });
    EXPECT_EQ(stack(), (QStringList{u"screen.HomeScreen"_qs, u"layer.LockScreen"_qs, u"layer.CallHost"_qs}));
    // The last child is drawn on top: the call answered over the lock.
    QQuickItem* top = m_root->appItem()->childAt(400, 300);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->objectName(), u"layer.CallHost"_qs);
    m_root->app()->state().update([](AppStateValues& v) { v.answerOverLock = false; });
    EXPECT_EQ(stack(), (QStringList{u"screen.HomeScreen"_qs, u"layer.CallHost"_qs, u"layer.LockScreen"_qs}));
    EXPECT_EQ(m_root->appItem()->childAt(400, 300)->objectName(), u"layer.LockScreen"_qs);
}

TEST_F(ShellTest, restart_for_another_slot_rebuilds_with_a_fresh_state_and_that_slots_hint)
{
    await(VelkaniRoot::restart()); // before mounting: nothing happens
    mount();
    waitReady();
    QPointer<VelkaniApp> first = m_root->app();
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-0"_qs);

    await(AccountSlots::setActive(u"a23abcd"_qs, true));
    QDir().mkpath(appSupport());
    QFile other(BootHint::filePath(appSupport(), u"a23abcd"_qs));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("o=1;l=1");
    other.close();

    await(VelkaniRoot::restart());
    EXPECT_EQ(m_root->counter(), 1);
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-1"_qs);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(m_root->app()->bootReady() && m_root->app()->state().values().onboarded);
    EXPECT_EQ(AccountSlots::current(), u"a23abcd"_qs);
    EXPECT_TRUE(BootHint::onboarded);
    EXPECT_TRUE(BootHint::appLock);
    await(VelkaniRoot::restart());
    EXPECT_EQ(m_root->appItem()->objectName(), u"boot-2"_qs);
    await(AccountSlots::setActive(QString(), true));
    await(AccountSlots::load());
}

TEST_F(ShellTest, share_link_at_launch_and_while_running_reach_the_app)
{
    DeepLinks::instance().setLaunchArguments({u"--verbose"_qs, u"velkani://share"_qs});
    mount();
    QTRY_COMPARE(m_root->app()->state().shareInPolls(), 1);
    DeepLinks::instance().deliver(QUrl(u"VELKANI://SHARE"_qs));
    QTRY_COMPARE(m_root->app()->state().shareInPolls(), 2);
    DeepLinks::instance().deliver(QUrl(u"file:///tmp/x"_qs));
    QTest::qWait(10);
    EXPECT_EQ(m_root->app()->state().shareInPolls(), 2);
}

TEST_F(ShellTest, invite_links_are_deferred_until_ready_and_name_the_contact)
{
    LinkParsers::invite = [](const QString& text) -> std::optional<InviteLink> {
        if (text.contains(u"bob"))
            return InviteLink{u"acct-bob"_qs, u"bob"_qs};
        if (text.contains(u"anon"))
            return InviteLink{u"acct-anon"_qs, std::nullopt};
        if (text.contains(u"me"))
            return InviteLink{u"acct-me"_qs, std::nullopt};
        return std::nullopt;
    };
    mount();
    VelkaniApp* app = m_root->app();
    QStringList notices;
    QObject::connect(app, &VelkaniApp::noticeShown, [&](const QString& text, const QString&) { notices.append(text); });
    // Before the data is ready the newest link waits and is handled once.
    await(app->handleUri(QUrl(u"https://velkani.example/i/anon"_qs)));
    await(app->handleUri(QUrl(u"https://velkani.example/i/bob"_qs)));
    waitReady();
    // Not onboarded yet: the invite waits in the state, no notice.
    QTRY_VERIFY(app->state().values().pendingInvite.has_value());
    EXPECT_TRUE(app->state().values().pendingInvite->contains(u"bob"));
    EXPECT_TRUE(notices.isEmpty());

    app->state().update([](AppStateValues& v) {
        v.onboarded = true;
        v.accountId = u"acct-me"_qs;
    });
    await(app->handleUri(QUrl(u"https://velkani.example/i/me"_qs)));
    await(app->handleUri(QUrl(u"https://velkani.example/i/anon"_qs)));
    await(app->handleUri(QUrl(u"https://velkani.example/i/anon"_qs)));
    await(app->handleUri(QUrl(u"https://velkani.example/i/nothing"_qs)));
    EXPECT_EQ(notices, (QStringList{u"That's your own invite link — share it with a friend instead."_qs,
                                    u"Added this contact — say hello"_qs,
                                    u"You already have a chat with this contact."_qs}));
}

TEST_F(ShellTest, lifecycle_changes_are_recorded_with_the_time_since_the_last)
{
    mount();
    VelkaniApp* app = m_root->app();
    app->lifecycleChanged(Qt::ApplicationSuspended);
    app->lifecycleChanged(Qt::ApplicationActive);
    const auto events = eventsSince(u"lifecycle");
    std::vector<DiagEvent> changes;
    for (const auto& e : events)
        if (e.action == u"paused" || e.action == u"resumed")
            changes.push_back(e);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].data.has_value());
    EXPECT_EQ(changes[1].data->value("was", std::string()), "paused");
    EXPECT_TRUE(changes[1].data->contains("after_s"));
    EXPECT_FALSE(app->state().paused());
}

} // namespace
