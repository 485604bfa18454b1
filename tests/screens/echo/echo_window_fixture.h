#pragma once

// The joined state over the local relay's Echo service with an Echo E1
// attuned, and a window whose content item is the page sheets open over.

#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/route_result.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {

class EchoWindowTest : public PublicEchoTest {
protected:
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
    void TearDown() override
    {
        m_window.reset();
        AppScope::instance().release(&state());
        relay().server->clearHooks();
        PublicEchoTest::TearDown();
    }

    // Echo E1 in `review` mode, the user its Conductor unless `conductor` is
    // given, attuned with `posts`; the window opened over the state.
    void attuneAndOpen(const char* review, std::optional<QString> conductor = std::nullopt, Json posts = Json::array(),
        Json extra = Json::object())
    {
        joinOpen(relay().mainUrl());
        echoes()._pnPair(u"E1"_s);
        Json description { { "id", "E1" }, { "handle", "waves" }, { "title", "T" }, { "review", review },
            { "conductor", conductor.value_or(*echoes().posterKey(u"E1"_s)) } };
        description.update(extra);
        relay().echoes->createEcho(description);
        relay().echoes->seedPosts(u"E1"_s, posts);
        ASSERT_EQ(await(echoes().attunePublic(*PublicEcho::fromJson(Json { { "id", "E1" }, { "handle", "waves" } }))),
            std::nullopt);
        showWindow();
    }

    // The window over the state.
    void showWindow()
    {
        AppScope::instance().setState(&state());
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nWindow { width: 900; height: 900 }", QUrl(u"inline.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(m_window) << component.errorString().toStdString();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QQuickItem* page() const { return m_window->contentItem(); }
    template <typename T> T* first() const
    {
        for (QObject* object : m_window->findChildren<QObject*>())
            if (auto* found = qobject_cast<T*>(object))
                return found;
        return nullptr;
    }
    // The visible item called `name`, in the window or any route over it
    // (popups and list delegates lie outside the QObject tree).
    QQuickItem* shown(const QString& name) const
    {
        for (QQuickItem* item : m_window->findChildren<QQuickItem*>(name))
            if (item->isVisible())
                return item;
        return shownNamed(m_window->contentItem(), name);
    }
    // Taps the item called `name` once two frames running drew it in one
    // place: a sheet still coming in would take the tap elsewhere.
    void tap(const QString& name)
    {
        QQuickItem* item = nullptr;
        std::optional<QPoint> drawnAt;
        QPoint centre;
        const bool steady = waitUntil([&] {
            if (!drawFrame())
                return false;
            item = shown(name);
            if (!item) {
                drawnAt.reset();
                return false;
            }
            centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
            return std::exchange(drawnAt, centre) == centre;
        });
        ASSERT_TRUE(steady) << name.toStdString() << (item ? " kept moving" : " was never shown");
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    }
    bool drawFrame()
    {
        bool drawn = false;
        const auto connection
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { drawn = true; });
        m_window->update();
        const bool settled = waitUntil([&] { return drawn; }, std::chrono::seconds(5));
        QObject::disconnect(connection);
        return settled;
    }
    // The system's file dialog that has not answered yet, or null.
    QObject* openFileDialog() const
    {
        for (QObject* object : m_window->findChildren<QObject*>())
            if (QByteArray(object->metaObject()->className()).contains("FileDialog"))
                if (auto* outcome = object->property("outcome").value<RouteResult*>(); outcome && !outcome->reported())
                    return object;
        return nullptr;
    }
    // Answers the file dialog as the user choosing `answer` does.
    void chooseInFileDialog(const QVariant& answer)
    {
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = openFileDialog()) != nullptr; })) << "no file dialog";
        dialog->property("outcome").value<RouteResult*>()->report(answer);
        QMetaObject::invokeMethod(dialog, "close");
    }
    QString noticeText() const
    {
        QQuickItem* notice = NoticeSlot::instance()->current();
        return notice ? notice->property("english").toString() : QString();
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
