#pragma once

// The support ticket and review forms in a window over the real state,
// connected to the local relay as the maker's support board (its gates send
// their codes down the live channel), each opened through the home's page
// table.

#include "app/screens/home/home_controller.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_window.h"
#include "tests/state/relay_fixture.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace velkani::test {

inline const bool kAboutBoardServed = (LocalRelay::serveBoard = true);

class AboutFormsTest : public RelayStateTest {
protected:
    static inline const QString kStartPath = QStringLiteral("/api/board/gate/start");
    static inline const QString kPostPath = QStringLiteral("/api/board/post");
    static inline const QString kLogPath = QStringLiteral("/api/board/log");
    static inline const QString kReviewPath = QStringLiteral("/api/board/review");

    static void SetUpTestSuite() { registerScreenWindowTypes(); }

    void SetUp() override
    {
        ASSERT_TRUE(kAboutBoardServed);
        RelayStateTest::SetUp();
        ASSERT_TRUE(relay().boardPosts);
        relay().gates->options().waitMs = 0;
        relay().boardPosts->options() = relay::BoardPostOptions {};
        m_ticketMark = relay().boardPosts->tickets().size();
        m_reviewMark = relay().boardPosts->reviews().size();
        AppScope::instance().setState(&state());
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    ~AboutFormsTest() override
    {
        m_window.reset();
        if (m_state)
            AppScope::instance().release(m_state.get());
    }

    // Opens the page the home's page table names so, as the first page.
    void open(const char* name)
    {
        const QUrl source = HomeController::builtPageSource(QString::fromUtf8(name));
        ASSERT_TRUE(source.isValid()) << name << " is not in the page table";
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls.Basic\nWindow {\n"
                               "  width: 420; height: 760\n"
                               "  property alias stack: stack\n"
                               "  StackView { id: stack; anchors.fill: parent; initialItem: \""
            + source.toString().toUtf8() + "\" }\n}\n";
        m_window = showInlineWindow(m_engine, qml);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(page()) << name << " did not open";
    }
    // Closes the page and its window, as closing the app's page drops the form.
    void close() { m_window.reset(); }

    QQuickItem* page() const
    {
        return m_window->property("stack").value<QQuickItem*>()->property("currentItem").value<QQuickItem*>();
    }
    QObject* controller() const { return page()->property("controller").value<QObject*>(); }
    QVariant prop(const char* name) const { return controller()->property(name); }
    QString error() const { return prop("error").toString(); }

    QQuickItem* shown(const char* name) const { return shownNamed(m_window->contentItem(), QString::fromUtf8(name)); }
    // Taps the middle of the shown item called `name`.
    void tap(const char* name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = shown(name)); })) << name << " is not shown";
        clickDrawn(*m_window, item);
    }
    bool drawFrame() { return drawWindowFrame(*m_window); }
    void shoot(const char* name)
    {
        drawFrame();
        saveScreenShots(m_window.get(), QString::fromUtf8(name));
    }

    // The board answers `path` so from now on.
    void answer(const QString& path, int status, QByteArray body)
    {
        relay().server->addHook([path, status, body](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path != path)
                return std::nullopt;
            return relay::HookAction::answer(relay::RelayResponse::text(status, body, "application/json"));
        });
    }
    size_t posts(const QString& path) const { return statuses("POST", path).size(); }
    // What the board took in this test.
    std::vector<relay::FiledTicket> tickets() const
    {
        const auto& all = LocalRelay::get().boardPosts->tickets();
        return { all.begin() + qsizetype(m_ticketMark), all.end() };
    }
    std::vector<relay::TakenReview> reviews() const
    {
        const auto& all = LocalRelay::get().boardPosts->reviews();
        return { all.begin() + qsizetype(m_reviewMark), all.end() };
    }
    // Taps the button called `name` and waits until the form is no longer busy.
    void sendAndSettle(const char* name)
    {
        tap(name);
        VELKANI_WAIT_TRUE(!prop("busy").toBool());
    }

    size_t m_ticketMark = 0;
    size_t m_reviewMark = 0;

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
