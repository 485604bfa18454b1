/*
 * Checks that failures from different places end as error events in the event log: slots, event
 * handlers, detached coroutines, QML, Qt messages and threads. Each test provokes one failure,
 * lets the event loop run where the report arrives later, then reads the events logged since the
 * fixture's mark. The action field tells the routes apart, and the data field carries the error
 * text or the place.
 */
#include "app/main/error_routes.h"

#include "app/util/clock.h"
#include "host/event_guard.h"
#include "shell_fixture.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtTest/QTest>

#include <stdexcept>
#include <thread>

using namespace velkani;

namespace {

class ErrorRoutesTest : public test::ShellFixture {
protected:
    // Only errors of one action, so a test's own prints don't count.
    std::vector<DiagEvent> errors(QStringView action) const
    {
        std::vector<DiagEvent> found;
        for (auto& e : eventsSince(u"error"))
            if (e.action == action)
                found.push_back(e);
        return found;
    }
};

TEST_F(ErrorRoutesTest, exception_escaping_a_slot_is_one_uncaught_error_and_the_loop_goes_on)
{
    bool after = false;
    QTimer::singleShot(0, guarded([] { throw std::runtime_error("slot broke"); }));
    // Queued behind the throwing slot, so this flag can turn true only if the event loop survived
    // the exception.
    QTimer::singleShot(0, [&] { after = true; });
    VELKANI_WAIT_TRUE(after);
    const auto found = errors(u"uncaught");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].data->value("err", std::string()).find("slot broke"), std::string::npos);
}

TEST_F(ErrorRoutesTest, exception_escaping_an_event_handler_is_reported_by_the_host_and_counts_as_unhandled)
{
    const bool handled
        = host::deliverCatching([]() -> bool { throw std::out_of_range("handler broke"); }, &velkani_report_uncaught);
    EXPECT_FALSE(handled);
    const auto found = errors(u"uncaught");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].data->value("err", std::string()).find("handler broke"), std::string::npos);
    // Without an exception the handler's own result is passed through.
    EXPECT_TRUE(host::deliverCatching([] { return true; }, &velkani_report_uncaught));
}

TEST_F(ErrorRoutesTest, failed_detached_task_is_one_uncaught_error)
{
    auto failing = []() -> QCoro::Task<> {
        // The wait suspends the coroutine, so it throws from the event loop, after startDetached
        // has returned and no caller is left to catch it.
        co_await delayFor(std::chrono::milliseconds(1));
        throw std::logic_error("task broke");
    };
    startDetached(failing());
    VELKANI_WAIT_EQ(errors(u"uncaught").size(), 1u);
    EXPECT_NE(errors(u"uncaught")[0].data->value("err", std::string()).find("task broke"), std::string::npos);
}

TEST_F(ErrorRoutesTest, qml_error_is_one_error_with_library_and_place)
{
    QQmlEngine engine;
    routeQmlErrors(&engine);
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject { property int n: undefinedName + 1 }", QUrl(u"file:///broken.qml"_qs));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object);
    const auto found = errors(u"qml");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data->value("lib", std::string()), "qml");
    EXPECT_EQ(found[0].data->value("ctx", std::string()), "broken.qml:2");
}

TEST_F(ErrorRoutesTest, qt_critical_message_is_recorded_and_still_passed_on)
{
    installErrorRoutes();
    qCritical("critical from a test");
    const auto found = errors(u"qt");
    ASSERT_EQ(found.size(), 1u);
    // A plain qCritical belongs to Qt's category named "default", which is recorded as the
    // library.
    EXPECT_EQ(found[0].data->value("lib", std::string()), "default");
}

TEST_F(ErrorRoutesTest, exception_on_a_thread_is_recorded_on_the_main_thread)
{
    // An exception leaving a thread's function would end the process, so the wrapper must catch
    // it. After the join the worker is gone, and the wait runs the main thread's loop until the
    // event is there.
    std::thread worker(guardedThread([] { throw std::runtime_error("thread broke"); }));
    worker.join();
    VELKANI_WAIT_EQ(errors(u"thread").size(), 1u);
}

} // namespace
