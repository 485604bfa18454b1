// The findability screen over the real state and the local relay's
// discovery interface: the slots a choice maps to, the first-run and
// normal forms, what each save asks of the state and tells the user, and
// a refusal that keeps the screen open with the choices as they were.

#include "app/data/account_slots.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/route_result.h"
#include "app/screens/discovery/discovery_choice.h"
#include "app/screens/discovery/discovery_screen.h"
#include "app/screens/screens_qml.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/app_scope.h"
#include "app/state/chats/chats_family.h"
#include "app/state/social/findable_numbers.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_window.h"
#include "tests/state/road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Tests findability from the mapping of numbers to two slots up to the saved result at the relay.
// The plain tests call DiscoveryChoice alone; the screen tests make numbers findable through the
// state, open the screen on a stack, then act through its controller or by a click. A save that is
// accepted closes the screen, reports true to the RouteResult and may leave a notice, while a
// refusal leaves the screen open with an error. Numbers are made findable before the screen opens,
// since its ticks start from them.
const QString kA = u"+4930901820"_s;
const QString kB = u"+16502530000"_s;
const QString kC = u"+442079460000"_s;

using Slots = DiscoveryChoice::Slots;

TEST(DiscoveryChoiceTest, slots_keep_staying_numbers_in_place_and_fill_the_empty_ones_in_order)
{
    const struct {
        const char* name;
        // The slots as they are before the save; an empty one is std::nullopt, so a slot keeps its
        // position when the other is emptied.
        Slots current;
        // The order counts for new numbers only: two empty slots with B, A chosen become B, A,
        // while A and B already in place stay so when chosen as B, A. With A, B in place and C, B
        // chosen, B stays second and C takes the slot A left.
        QList<QString> chosen;
        Slots expected;
    } rows[] = {
        { "A unticked of [A, B]", { kA, kB }, { kB }, { std::nullopt, kB } },
        { "B unticked of [A, B]", { kA, kB }, { kA }, { kA, std::nullopt } },
        { "both stay", { kA, kB }, { kB, kA }, { kA, kB } },
        { "a staying number keeps slot 1", { std::nullopt, kB }, { kA, kB }, { kA, kB } },
        { "new numbers fill the empty slots in order", { std::nullopt, std::nullopt }, { kB, kA }, { kB, kA } },
        { "a new number takes the slot left free", { kA, kB }, { kC, kB }, { kC, kB } },
        { "beyond two, the first two count", { std::nullopt, std::nullopt }, { kA, kB, kC }, { kA, kB } },
        { "a third chosen number never pushes out a staying one", { std::nullopt, kC }, { kA, kB, kC }, { kA, kB } },
        { "nothing chosen empties both", { kA, kB }, {}, { std::nullopt, std::nullopt } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DiscoveryChoice::slotsFor(row.current, row.chosen), row.expected);
    }
}

TEST(DiscoveryChoiceTest, options_are_the_filled_slots_once_each_in_slot_order)
{
    const QList<FindableOption> two = DiscoveryChoice::options({ kB, kA });
    ASSERT_EQ(two.size(), 2);
    // The id is "saved:" and the number, and the screen tests use it to toggle a row and to find
    // it by name. The last two fields stay empty for a number known only from a slot.
    EXPECT_EQ(two[0], (FindableOption { u"saved:"_s + kB, u"Findable now"_s, kB, std::nullopt, std::nullopt }));
    EXPECT_EQ(two[1].id, u"saved:"_s + kA);
    EXPECT_EQ(DiscoveryChoice::options({ std::nullopt, kA }).size(), 1);
    // The same number in both slots gives one option, so no two rows share an id.
    EXPECT_EQ(DiscoveryChoice::options({ kA, kA }).size(), 1);
    EXPECT_TRUE(DiscoveryChoice::options({ std::nullopt, std::nullopt }).isEmpty());
}

// The plain item at the bottom gives the stack something to return to, so depth 2 means the screen
// is open and depth 1 that it has closed. The push is immediate, so no transition has to be waited
// for.
constexpr char kWindow[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 420; height: 900
        property alias stack: stack
        function open(props) { stack.push(screen, props, StackView.Immediate) }
        StackView {
            id: stack
            objectName: "navigator"
            anchors.fill: parent
            initialItem: Item { objectName: "below" }
        }
        Component { id: screen; DiscoveryScreen {} }
    })";

class DiscoveryScreenTest : public RoadTest {
protected:
    static void SetUpTestSuite() { registerScreenWindowTypes(); }

    void SetUp() override
    {
        RoadTest::SetUp();
        // The relay is shared and the tests count all the beacons it hands out, so those of an
        // earlier test have to go first.
        relay().discovery->clear();
        boot();
        // The QML side finds the state through AppScope, so it is set after the boot and before a
        // window opens.
        AppScope::instance().setState(&state());
    }
    ~DiscoveryScreenTest() override
    {
        // The window goes first, because its items may still use the state; only then is the state
        // released from the scope. The state is missing if the boot did not get that far.
        m_window.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    FindableNumbers& numbers() { return state().discovery(); }
    // As a phone would: the numbers made findable through the state.
    void findable(std::optional<QString> first, std::optional<QString> second)
    {
        // std::nullopt means there was no error, so a refused setup fails here and not in a later
        // check.
        ASSERT_EQ(await(numbers().setDiscoveryNumbers({ first, second })), std::nullopt);
    }
    // The beacons the relay hands out, this account's among them.
    size_t beaconsAtRelay()
    {
        // Asks the relay directly with the account's token, so the count shows what was really
        // published and not what the state believes.
        const DiscoveryApi api(LocalRelay::get().mainUrl());
        return await(api.beacons(*stored(u"velkani.token"_s), 0)).rows.size();
    }

    void open(bool firstRun)
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData(kWindow, QUrl(u"inline.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Made anew for each opening, so a result from an earlier one cannot count. The old window
        // is already gone here and no longer points at the old outcome.
        m_outcome = std::make_unique<RouteResult>();
        // The call runs on the window's own thread and is therefore direct: the pushed screen is
        // the current item when it returns.
        QMetaObject::invokeMethod(m_window.get(), "open",
            Q_ARG(QVariant,
                QVariantMap({ { u"firstRun"_s, firstRun },
                    { u"outcome"_s, QVariant::fromValue<QObject*>(m_outcome.get()) } })));
        QQuickItem* stack = m_window->property("stack").value<QQuickItem*>();
        m_screen = stack->property("currentItem").value<QQuickItem*>();
        ASSERT_TRUE(m_screen && m_screen->objectName() == u"discovery-screen"_s);
        m_controller = m_screen->property("controller").value<DiscoveryScreenController*>();
        ASSERT_NE(m_controller, nullptr);
    }
    int depth() const { return m_window->property("stack").value<QQuickItem*>()->property("depth").toInt(); }
    // The shown item called `name`, walking the items as drawn (a
    // repeater's rows are no object children of the screen).
    QQuickItem* shown(const QString& name) const { return test::shownNamed(m_window->contentItem(), name); }
    void tap(const QString& name)
    {
        // Drawing a frame first brings the layout up to date; without it the click could go to
        // where the item was before.
        ASSERT_TRUE(drawFrame());
        QQuickItem* item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    bool drawFrame()
    {
        bool drawn = false;
        // The window is the context object, so the lambda runs on its thread even if the signal
        // comes from a render thread.
        const auto connection
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { drawn = true; });
        // An idle window draws nothing by itself, so a frame is asked for.
        m_window->update();
        const bool settled = waitUntil([&] { return drawn; });
        // The lambda refers to a local variable and must not outlive this call, also when the wait
        // ran out of time.
        QObject::disconnect(connection);
        return settled;
    }
    // The ticks of the rows, in order.
    QList<bool> ticks() const
    {
        QList<bool> out;
        for (const QVariant& row : m_controller->optionRows())
            out.append(row.toMap().value(u"ticked"_s).toBool());
        return out;
    }
    void save()
    {
        m_controller->_save(m_screen);
        // The wait ends on either result: a refusal ends the saving with the screen still open,
        // and an accepted save brings the stack back to depth 1.
        VELKANI_WAIT_TRUE(!m_controller->saving() || depth() == 1);
    }
    // Closing alone is not enough; the screen must also have reported, and reported true.
    bool closedWithTrue() const { return depth() == 1 && m_outcome->reported() && m_outcome->value() == true; }
    static QString noticeText()
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }
    void shot(const QString& name) { saveScreenShots(m_window.get(), name); }

    // Declared before the window, so it is destroyed after it: items must not outlive their
    // engine.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<RouteResult> m_outcome;
    QQuickItem* m_screen = nullptr;
    DiscoveryScreenController* m_controller = nullptr;
};

TEST_F(DiscoveryScreenTest, first_run_with_nothing_findable_asks_once_by_either_button)
{
    for (const char* button : { "ok", "not now" }) {
        SCOPED_TRACE(button);
        open(true);
        // The first-run form starts switched on although nothing is findable; the normal form in
        // the next test starts off.
        EXPECT_TRUE(m_controller->on());
        EXPECT_EQ(m_controller->primaryLabel(), u"OK"_s);
        EXPECT_NE(shown(u"discovery-skip"_s), nullptr);
        EXPECT_NE(shown(u"discovery-why"_s), nullptr);
        // Compared as a string_view, since == on two char pointers would compare addresses and not
        // text.
        if (button == std::string_view("ok")) {
            shot(u"discovery-first-run"_s);
            save();
        } else {
            m_controller->_skip(m_screen);
        }
        EXPECT_TRUE(closedWithTrue());
        EXPECT_TRUE(state().chats().discoveryAsked());
        EXPECT_EQ(noticeText(), QString()) << "nothing was made findable";
    }
    EXPECT_EQ(beaconsAtRelay(), 0u);
}

TEST_F(DiscoveryScreenTest, switched_off_with_nothing_findable_continues_and_tells_discovery_is_off)
{
    open(false);
    EXPECT_FALSE(m_controller->on()) << "the normal form starts off with nothing findable";
    EXPECT_EQ(m_controller->primaryLabel(), u"Continue"_s);
    EXPECT_EQ(shown(u"discovery-numbers"_s), nullptr);
    EXPECT_EQ(shown(u"discovery-skip"_s), nullptr);
    // Continuing with the switch off counts as an answer too: it marks the question as asked and
    // shows the notice, although there was no number to withdraw.
    save();
    EXPECT_TRUE(closedWithTrue());
    EXPECT_TRUE(state().chats().discoveryAsked());
    EXPECT_EQ(noticeText(), u"Discovery is off — the fingerprint is gone"_s);
}

TEST_F(DiscoveryScreenTest, every_row_unticked_asks_for_a_tick_and_a_new_tick_clears_it)
{
    findable(kA, std::nullopt);
    open(false);
    EXPECT_TRUE(m_controller->on());
    EXPECT_EQ(m_controller->primaryLabel(), u"Save"_s);
    EXPECT_EQ(m_controller->listHeading(), u"The number people can find you by"_s);
    EXPECT_EQ(ticks(), QList<bool> { true });
    m_controller->_toggle(u"saved:"_s + kA);
    // The switch is on but no row is ticked. This is not taken as turning off: the screen stays
    // open and asks for a choice.
    save();
    EXPECT_EQ(m_controller->errorText(), u"Tick a number to make findable, or turn the switch off."_s);
    EXPECT_NE(shown(u"discovery-error"_s), nullptr);
    EXPECT_EQ(depth(), 2);
    m_controller->_toggle(u"saved:"_s + kA);
    // The new tick alone clears the error, before another save.
    EXPECT_EQ(m_controller->errorText(), QString());
    EXPECT_EQ(numbers().discoveryOwnNumbers(), QStringList { kA });
}

TEST_F(DiscoveryScreenTest, saves_tell_how_many_numbers_are_findable_and_unticking_slot_0_keeps_slot_1)
{
    findable(kA, kB);
    open(false);
    EXPECT_EQ(m_controller->listHeading(), u"Which numbers should people be able to find you by?"_s);
    EXPECT_EQ(ticks(), (QList<bool> { true, true }));
    const QVariantMap first = m_controller->optionRows().at(0).toMap();
    EXPECT_EQ(first.value(u"line"_s).toString(), kA + u" · not on a SIM in this device — untick to remove it"_s);
    EXPECT_NE(shown(u"findable-saved:"_s + kA), nullptr);
    shot(u"discovery-normal"_s);
    save();
    EXPECT_TRUE(closedWithTrue());
    EXPECT_EQ(noticeText(), u"People who have either of your numbers can find you"_s);
    // One beacon for each findable number; the relay was emptied in SetUp, so no others are
    // counted.
    EXPECT_EQ(beaconsAtRelay(), 2u);

    // Opened a second time, the screen reads its ticks from the saved numbers again.
    open(false);
    tap(u"findable-saved:"_s + kA);
    EXPECT_EQ(ticks(), (QList<bool> { false, true }));
    tap(u"discovery-save"_s);
    // This save came from a click and not through save(), so the closing is waited for here.
    VELKANI_WAIT_TRUE(depth() == 1);
    EXPECT_TRUE(closedWithTrue());
    EXPECT_EQ(noticeText(), u"People who have your number can find you"_s);
    // Taking away the first number leaves its slot empty; the second does not move up.
    EXPECT_EQ(state().settings().discovery.numbers, (Slots { std::nullopt, kB }));
    EXPECT_EQ(beaconsAtRelay(), 1u);
}

TEST_F(DiscoveryScreenTest, turning_off_withdraws_every_beacon)
{
    findable(kA, std::nullopt);
    open(false);
    m_controller->setOn(false);
    // The label follows what the save would do: "Turn off" while a number is still findable,
    // "Continue" when there is none to withdraw.
    EXPECT_EQ(m_controller->primaryLabel(), u"Turn off"_s);
    EXPECT_EQ(shown(u"discovery-numbers"_s), nullptr);
    save();
    EXPECT_TRUE(closedWithTrue());
    EXPECT_EQ(noticeText(), u"Discovery is off — the fingerprint is gone"_s);
    EXPECT_TRUE(numbers().discoveryOwnNumbers().isEmpty());
    EXPECT_EQ(beaconsAtRelay(), 0u);
}

TEST_F(DiscoveryScreenTest, a_refusal_stays_as_the_error_with_the_screen_open_and_the_choices_as_they_were)
{
    findable(kA, kB);
    // Set after the numbers were made findable, because with no allowance left that setup would
    // itself be refused.
    relay().discovery->setDailyAllowance(0);
    open(false);
    m_controller->_toggle(u"saved:"_s + kB);
    save();
    EXPECT_EQ(m_controller->errorText(), u"Daily limit reached — try again tomorrow."_s);
    EXPECT_EQ(depth(), 2);
    EXPECT_FALSE(m_outcome->reported());
    EXPECT_TRUE(m_controller->on());
    // The ticks keep the user's unsaved choice, while the numbers in the state below are still
    // both there: the refused save changed neither.
    EXPECT_EQ(ticks(), (QList<bool> { true, false }));
    EXPECT_EQ(m_controller->primaryLabel(), u"Save"_s);
    EXPECT_EQ(numbers().discoveryOwnNumbers(), (QStringList { kA, kB }));
}

TEST_F(DiscoveryScreenTest, the_per_account_note_shows_only_with_two_accounts)
{
    open(false);
    EXPECT_EQ(shown(u"discovery-per-account"_s), nullptr);
    // The entries are kept outside this screen's state, so their number is noted to check that the
    // test leaves none behind.
    const QList<AccountEntry> before = AccountSlots::entries();
    await(AccountSlots::remember(u"q1"_s, u"one"_s, u"acct-1"_s));
    await(AccountSlots::remember(u"q2"_s, u"two"_s, u"acct-2"_s));
    // Opens a new screen, so that the two accounts just remembered are there from its start.
    open(false);
    EXPECT_NE(shown(u"discovery-per-account"_s), nullptr);
    await(AccountSlots::forget(u"q1"_s));
    await(AccountSlots::forget(u"q2"_s));
    EXPECT_EQ(AccountSlots::entries().size(), before.size());
}

} // namespace
} // namespace velkani::test
