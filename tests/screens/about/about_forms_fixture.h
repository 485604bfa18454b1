#pragma once

// The support ticket and review forms in a window over the real state,
// connected to the local relay as the maker's support board (its gates send
// their codes down the live channel), each opened through the home's page
// table.

#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/screens/home/home_controller.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/theme/theme_qml.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

namespace velkani::test {

inline const bool kAboutBoardServed = (LocalRelay::serveBoard = true);

class AboutFormsTest : public RelayStateTest {
protected:
    static inline const QString kStartPath = QStringLiteral("/api/board/gate/start");
    static inline const QString kPostPath = QStringLiteral("/api/board/post");
    static inline const QString kLogPath = QStringLiteral("/api/board/log");
    static inline const QString kReviewPath = QStringLiteral("/api/board/review");

    static void SetUpTestSuite()
    {
        registerL10nQmlTypes();
        registerThemeQmlTypes();
        registerKitQmlTypes();
        registerScreensQmlTypes();
        static const int registered = qmlRegisterSingletonType<AppScope>(
            "Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
                QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
                return &AppScope::instance();
            });
        Q_UNUSED(registered);
    }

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
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("inline.qml")));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        ASSERT_TRUE(page()) << component.errorString().toStdString();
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
        drawFrame();
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    }
    bool drawFrame()
    {
        bool drawn = false;
        const auto connection
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { drawn = true; });
        m_window->update();
        const bool settled = waitUntil([&] { return drawn; });
        QObject::disconnect(connection);
        return settled;
    }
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
