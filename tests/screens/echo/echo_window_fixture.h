#pragma once

// The joined state over the local relay's Echo service with an Echo E1
// attuned, and a window whose content item is the page sheets open over.

#include "app/kit/sheets/route_result.h"
#include "app/state/app_scope.h"
#include "tests/screens/screen_window.h"
#include "tests/state/social/public_echo_fixture.h"

namespace velkani::test {

class EchoWindowTest : public PublicEchoTest {
protected:
    static void SetUpTestSuite() { registerScreenWindowTypes(); }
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
        m_window = showInlineWindow(m_engine, "import QtQuick\nWindow { width: 900; height: 900 }");
        ASSERT_TRUE(m_window);
    }

    QQuickItem* page() const { return m_window->contentItem(); }
    template <typename T> T* first() const
    {
        for (QObject* object : m_window->findChildren<QObject*>())
            if (auto* found = qobject_cast<T*>(object))
                return found;
        return nullptr;
    }
    // The visible item called `name`, in the window or any route over it.
    QQuickItem* shown(const QString& name) const { return shownInWindow(*m_window, name); }
    void tap(const QString& name)
    {
        tapWhenSteady(
            *m_window, [&] { return shown(name); }, name, false, std::chrono::seconds(5));
    }
    bool drawFrame() { return drawWindowFrame(*m_window, std::chrono::seconds(5)); }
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
    QString noticeText() const { return noticeEnglish(); }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

} // namespace velkani::test
