// The quiet switch page over a quick-started account at the local relay,
// with the app's touch layer over the window turning real clicks into grid
// cells: the status sentence and buttons of each take, a second take in
// another order or count refused, an empty one asking again, a match saved
// as the check value the independent Python check computes, and only
// one-to-one chats other than the official account offered.

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/kit/covers/duress_touch_layer.h"
#include "app/screens/security/duress_screen.h"
#include "app/state/account/account_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/own_account/duress_switch.h"
#include "app/state/own_account/own_account_family.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/support/python_oracle.h"

#include <QQmlComponent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class DuressScreenTest : public AccountControlTest {
protected:
    DuressController* controller() const { return m_window->findChild<DuressController*>(); }
    // The page under the window-wide touch layer, wired as the app wires it.
    void open()
    {
        load(u"DuressScreen {}"_s, true);
        cover(m_window.get());
    }
    // The window-wide touch layer over `window`, wired as the app wires it.
    void cover(QQuickWindow* window)
    {
        // Parented after construction, so that it sees the window it joins.
        auto* layer = new DuressTouchLayer;
        layer->setParent(window);
        layer->setParentItem(window->contentItem());
        layer->setSize(window->contentItem()->size());
        layer->setAppState(&state());
        layer->setRecording(state().values().duressRecording);
        QObject::connect(layer, &DuressTouchLayer::tapped, &state(),
            [this](int column, int row) { state().ownAccount().duressTouch(column, row); });
        QObject::connect(&state(), &AppState::changed, layer,
            [this, layer] { layer->setRecording(state().values().duressRecording); });
    }
    // The app locked, and its lock screen in a window of its own under the touch layer.
    std::unique_ptr<QQuickWindow> lockScreen()
    {
        state().chats().lockNow();
        EXPECT_TRUE(waitUntil([this] { return state().locked(); }));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import Velkani.Screens
            Window {
                width: 480; height: 860; visible: true
                LockScreen { anchors.fill: parent }
            })",
            QUrl(u"lock.qml"_s));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window)
            return window;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        cover(window.get());
        return window;
    }
    // Quick clicks in the middle of grid cell (column, row) of the 4 by 7 grid.
    void tapCell(int column, int row, int times = 1, QQuickWindow* window = nullptr)
    {
        window = window ? window : m_window.get();
        const QPoint at(int((column + 0.5) * window->width() / 4), int((row + 0.5) * window->height() / 7));
        for (int k = 0; k < times; ++k)
            QTest::mouseClick(window, Qt::LeftButton, {}, at, 40);
    }
    // One take: "Record …" or "Repeat to confirm", the taps, then "Done" on the pill.
    void take(const QString& button, const std::vector<std::pair<int, int>>& cells)
    {
        tap(button);
        VELKANI_WAIT_TRUE(controller()->recording());
        EXPECT_TRUE(controller()->status().startsWith(u"Recording. Go anywhere in the app"_s));
        EXPECT_EQ(controller()->buttons(), QString());
        for (const auto& [cell, times] : cells)
            tapCell(cell % 4, cell / 4, times);
        state().ownAccount().duressStopRecording();
        VELKANI_WAIT_TRUE(!controller()->recording());
    }
    // Scrolls the page so that the item called `name` sits at the top.
    void scrollTo(const QString& name)
    {
        QQuickItem* item = shown(name);
        ASSERT_TRUE(item) << name.toStdString();
        QQuickItem* flickable = item->parentItem();
        while (flickable && !flickable->property("contentY").isValid())
            flickable = flickable->parentItem();
        ASSERT_TRUE(flickable);
        const QQuickItem* content = flickable->property("contentItem").value<QQuickItem*>();
        flickable->setProperty("contentY", item->mapToItem(content, QPointF(0, 0)).y() - 8);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const QVariant& row : controller()->candidates())
            out.push_back(row.toMap().value(u"name"_s).toString().toStdString());
        return out;
    }
};

TEST_F(DuressScreenTest, each_take_shows_its_sentence_and_a_matched_pattern_is_saved_as_its_check)
{
    AppState& s = ready();
    for (const auto& [id, name, account] : std::vector<std::tuple<QString, QString, QString>> {
             { u"c-ben"_s, u"ben"_s, u"acc-ben"_s }, { u"g:crew"_s, u"Crew"_s, QString() },
             { u"c-velkani"_s, u"Velkani"_s, OfficialAccount::accountId() }, { u"c-ana"_s, u"Ana"_s, u"acc-ana"_s } })
        s.conversations().append(Conversation(Contact(id, name, name, false, account), {}));
    s.update([](AppStateValues&) {});
    open();
    EXPECT_EQ(names(), (std::vector<std::string> { "Ana", "ben" })) << "no group, no official account";
    EXPECT_EQ(controller()->status(), u"Nothing recorded yet."_s);
    EXPECT_EQ(controller()->buttons(), u"record"_s);

    // Cells are numbered row by row: 9 is column 1 of row 2, 13 the one under it.
    take(u"duress.record"_s, { { 9, 1 } });
    EXPECT_EQ(controller()->status(), u"That was one tap. Use at least 3."_s);
    EXPECT_TRUE(shown(u"duress.record"_s));
    EXPECT_EQ(shown(u"duress.record"_s)->property("label").toString(), u"Record again"_s);
    EXPECT_FALSE(shown(u"duress.repeat"_s));
    saveScreenShots(m_window.get(), u"duress-one-tap"_s);

    take(u"duress.record"_s, { { 9, 3 } });
    EXPECT_EQ(controller()->status(), u"Recorded: 3 taps on 1 spot. Now repeat it exactly, to confirm."_s);
    EXPECT_TRUE(shown(u"duress.repeat"_s));
    EXPECT_TRUE(shown(u"duress.start-over"_s));
    take(u"duress.repeat"_s, {});
    EXPECT_EQ(controller()->status(), u"Repeat the pattern to confirm."_s);
    EXPECT_EQ(shown(u"duress.record"_s)->property("label").toString(), u"Record pattern"_s);

    // The same spots in another order, then another count: no match.
    take(u"duress.record"_s, { { 9, 2 }, { 13, 1 } });
    EXPECT_EQ(controller()->status(), u"Recorded: 3 taps on 2 spots. Now repeat it exactly, to confirm."_s);
    take(u"duress.repeat"_s, { { 13, 1 }, { 9, 2 } });
    EXPECT_EQ(controller()->status(), u"The two takes did not match. Record it again from the start."_s);
    EXPECT_EQ(shown(u"duress.record"_s)->property("label").toString(), u"Record again"_s);
    take(u"duress.record"_s, { { 9, 2 }, { 13, 1 } });
    take(u"duress.repeat"_s, { { 9, 3 }, { 13, 1 } });
    EXPECT_EQ(controller()->status(), u"The two takes did not match. Record it again from the start."_s);

    take(u"duress.record"_s, { { 9, 2 }, { 13, 1 } });
    take(u"duress.repeat"_s, { { 9, 2 }, { 13, 1 } });
    EXPECT_EQ(controller()->status(), u"Both takes match. Save it."_s);
    saveScreenShots(m_window.get(), u"duress-match"_s);
    Json steps = Json::array();
    for (const DuressStep& step : *s.ownAccount().duressSwitch().firstRecording())
        steps.push_back(Json::array({ step.surface.toStdString(), step.col, step.row, step.taps }));
    tap(u"duress.save"_s);
    VELKANI_WAIT_TRUE(controller()->saved());
    EXPECT_TRUE(shown(u"duress.saved"_s));
    EXPECT_EQ(controller()->status(), u"Nothing recorded yet."_s) << "both takes cleared";
    EXPECT_EQ(shown(u"duress.record"_s)->property("label").toString(), u"Record pattern"_s);
    saveScreenShots(m_window.get(), u"duress-saved"_s);

    const OracleRun oracle = runPythonOracle(u"tests/state/oracle/duress_check_oracle.py"_s,
        Json { { "salt", stored(u"velkani.duress_salt"_s).value_or(QString()).toStdString() }, { "steps", steps } });
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    EXPECT_EQ(
        stored(u"velkani.duress_check"_s).value_or(QString()).toStdString(), oracle.output["check"].get<std::string>());
}

TEST_F(DuressScreenTest, the_visible_chats_and_the_alert_contact_are_stored_as_chosen)
{
    AppState& s = ready();
    s.conversations().append(Conversation(Contact(u"c-ana"_s, u"Ana"_s, u"ana"_s, false, u"acc-ana"_s), {}));
    s.update([](AppStateValues&) {});
    open();
    scrollTo(u"duress.visible.c-ana"_s);
    tap(u"duress.visible.c-ana"_s);
    VELKANI_WAIT_TRUE(s.storeBacked().duressVisible.contains(u"c-ana"_s));
    tap(u"radio-c-ana"_s);
    VELKANI_WAIT_EQ(s.storeBacked().duressContact, u"c-ana"_s);
    EXPECT_EQ(stored(u"velkani.duress_contact"_s), u"c-ana"_s);
    tap(u"radio-"_s);
    VELKANI_WAIT_EQ(s.storeBacked().duressContact, QString());
}

TEST_F(DuressScreenTest, a_pattern_recorded_on_the_lock_screen_opens_there_the_decoy_with_only_the_visible_chats)
{
    AppState& s = ready();
    std::vector<Contact> contacts;
    for (const auto& [id, name, account] : std::vector<std::tuple<QString, QString, QString>> {
             { u"c-ben"_s, u"ben"_s, u"acc-ben"_s }, { u"g:crew"_s, u"Crew"_s, QString() },
             { u"c-velkani"_s, u"Velkani"_s, OfficialAccount::accountId() }, { u"c-ana"_s, u"Ana"_s, u"acc-ana"_s } }) {
        contacts.emplace_back(id, name, name, false, account);
        s.conversations().append(Conversation(contacts.back(), {}));
    }
    s.update([](AppStateValues&) {});
    ASSERT_EQ(await(s.account().setAppPin(kPin)), std::nullopt);
    await(s.ownAccount().setAppLockEnabled(true));
    open();
    EXPECT_EQ(names(), (std::vector<std::string> { "Ana", "ben" })) << "no group, no official account";
    scrollTo(u"duress.visible.c-ana"_s);
    tap(u"duress.visible.c-ana"_s);
    VELKANI_WAIT_TRUE(s.messageStore().isMirrorOpen());
    // Each chat's row is written and a message arrives in it: the second
    // store keeps the visible one's.
    for (const Contact& contact : contacts) {
        ASSERT_TRUE(await(s.messageStore().upsertContact(contact)));
        const Message message(u"m-"_s + contact.id(), false, u"hello"_s, m_clock.nowMs());
        ASSERT_TRUE(await(s.messageStore().insertMessage(contact.id(), message)));
    }
    scrollTo(u"duress.record"_s);

    // Each take: the button, then the app locked while it records, the taps
    // on the lock screen (row 1, clear of the pill and the keypad), "Done",
    // and the PIN that opens the app again.
    const auto lockedTake = [&](const QString& button) {
        tap(button);
        VELKANI_WAIT_TRUE(controller()->recording());
        std::unique_ptr<QQuickWindow> lock = lockScreen();
        ASSERT_TRUE(lock);
        tapCell(1, 1, 2, lock.get());
        tapCell(2, 1, 1, lock.get());
        saveScreenShots(lock.get(), u"duress-lock-take"_s);
        s.ownAccount().duressStopRecording();
        VELKANI_WAIT_TRUE(!controller()->recording());
        ASSERT_TRUE(await(s.ownAccount().tryUnlockWithPin(kPin)));
    };
    lockedTake(u"duress.record"_s);
    EXPECT_EQ(controller()->status(), u"Recorded: 3 taps on 2 spots. Now repeat it exactly, to confirm."_s);
    for (const DuressStep& step : s.ownAccount().duressSwitch().recorded())
        EXPECT_EQ(step.surface, u"lock"_s);
    lockedTake(u"duress.repeat"_s);
    EXPECT_EQ(controller()->status(), u"Both takes match. Save it."_s);
    tap(u"duress.save"_s);
    VELKANI_WAIT_TRUE(controller()->saved());

    // Later, past the gap that starts the taps' window anew, the same
    // pattern on the lock screen.
    advance(std::chrono::seconds(10));
    std::unique_ptr<QQuickWindow> lock = lockScreen();
    ASSERT_TRUE(lock);
    tapCell(1, 1, 2, lock.get());
    tapCell(2, 1, 1, lock.get());
    VELKANI_WAIT_TRUE(s.values().duressActive);
    VELKANI_WAIT_TRUE(!s.values().locked);
    const auto chats = [&s] {
        QStringList ids;
        for (const Conversation& conversation : s.conversations())
            ids.append(conversation.contact().id());
        return ids;
    };
    VELKANI_WAIT_EQ(chats(), QStringList { u"c-ana"_s });
}

} // namespace
} // namespace velkani::test
