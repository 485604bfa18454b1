#pragma once

// Screen tests: a headless application state in scope (the secure store in
// memory, a private folder, conversations made in memory) under an offscreen
// window of inline QML with the app's modules, the screens' included.

#include "app/data/secure_backend.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "tests/kit/kit_qml_fixture.h"
#include "tests/screens/screen_window.h"
#include "tests/support/memory_secure_backend.h"

#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace velkani::test {

class ScreenTest : public QmlWindowTest {
protected:
    static void SetUpTestSuite() { registerScreenWindowTypes(); }

    ScreenTest()
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        SecureBackend::setInstance(&m_backend);
        m_state = std::make_unique<AppState>(StateRole::headless);
        m_state->setConversations({});
        AppScope::instance().setState(m_state.get());
    }
    ~ScreenTest() override
    {
        m_window.reset();
        AppScope::instance().release(m_state.get());
        m_state.reset();
        SecureBackend::setInstance(nullptr);
    }

    AppState& state() { return *m_state; }
    // Appends the chat to the state's list and notifies.
    Conversation& addChat(Conversation conversation)
    {
        QList<Conversation>& list = m_state->conversations();
        list.append(std::move(conversation));
        m_state->update([](AppStateValues&) {});
        return list.last();
    }

    // For a window whose `stack` StackView takes sheets: the window's
    // `function` pushes one with `props`; taps land where it rests once the
    // push has moved it in.
    QQuickItem* stack() const { return m_window->property("stack").value<QQuickItem*>(); }
    int depth() const { return stack()->property("depth").toInt(); }
    bool stackBusy() const { return stack()->property("busy").toBool(); }
    void pushSheet(const char* function, const QVariantMap& props)
    {
        QMetaObject::invokeMethod(m_window.get(), function, Q_ARG(QVariant, props));
        VELKANI_WAIT_EQ(depth(), 2);
        VELKANI_WAIT_TRUE(!stackBusy());
        settle();
    }

    static QQuickItem* shownNamed(QQuickItem* root, const QString& name) { return test::shownNamed(root, name); }
    // Taps the shown item called `name` once two frames running have drawn
    // it in one place.
    void tapShown(const char* name)
    {
        const QString named = QString::fromUtf8(name);
        tapWhenSteady(
            *m_window, [&] { return shownNamed(m_window->contentItem(), named); }, named);
    }
    QQuickItem* visibleNamed(const QString& name) const { return shownInWindow(*m_window, name); }
    static QString noticeText() { return noticeEnglish(); }

    QTemporaryDir m_home;
    MemorySecureBackend m_backend;
    std::unique_ptr<AppState> m_state;
};

} // namespace velkani::test
