#pragma once

// What the screen benchmarks share, on top of the state benchmarks' timing:
// the process's set-up, the app's QML types, the home, a page and the
// conversation screen in a window, waiting for a condition or a drawn frame, a scripted scroll timed frame by
// frame and its figures, chats of texts a minute apart, seeding and closing
// the encrypted store, and the process's memory figures.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db/db_thread.h"
#include "app/data/message_store.h"
#include "app/data/secure_backend.h"
#include "app/main/qml_types.h"
#include "app/models/conversation.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "app/util/qml_engine_mode.h"
#include "bench/state/road_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace velkani::bench {

inline constexpr qint64 kEpochMs = 1767225600000;

// Before the application is made: offscreen unless QT_QPA_PLATFORM says
// otherwise, and QML in the interpreter the app's window runs it in (the
// JIT's collector crashes this Qt in long scripted runs).
inline void screenProcessDefaults()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    preferQmlInterpreter();
}

// A screen benchmark's process, made first in main: the application as
// `screenProcessDefaults` sets it, a data home of its own, the settings held
// in memory, and the app's QML types.
class ScreenBenchProcess {
public:
    ScreenBenchProcess(int& argc, char** argv) : m_app(argc, argv)
    {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        SecureBackend::setInstance(&m_backend);
        registerAppQmlTypes();
    }
    ~ScreenBenchProcess() { SecureBackend::setInstance(nullptr); }
    ScreenBenchProcess(const ScreenBenchProcess&) = delete;
    ScreenBenchProcess& operator=(const ScreenBenchProcess&) = delete;

    QString homePath() const { return m_home.path(); }

private:
    struct Defaults {
        Defaults() { screenProcessDefaults(); }
    };
    Defaults m_defaults;
    QGuiApplication m_app;
    QTemporaryDir m_home;
    test::MemorySecureBackend m_backend;
};

// Runs the event loop until `holds`; a minute without it ends the run with `what`.
template <typename Predicate> void waitFor(Predicate holds, const char* what)
{
    const QDeadlineTimer deadline(std::chrono::seconds(60));
    while (!holds()) {
        if (deadline.hasExpired())
            fail(what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // The app's event loop deletes what was let go (the rows' delegates
        // among them); processEvents outside a running loop does not.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline void waitFrame(QQuickWindow& window)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
    window.update();
    waitFor([&] { return drawn; }, "no frame was drawn");
    QObject::disconnect(connection);
}

// Milliseconds from making `page` (a type of Velkani.Screens) as the first
// page of a navigator in a 720 x 900 window of its own to its first frame;
// the window is gone again on return.
inline double pageFirstFrameMs(QQmlEngine& engine, const char* page)
{
    using namespace Qt::StringLiterals;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velkani.Screens\n"
                                 "Window { width: 720; height: 900; visible: true\n"
                                 "  StackView { anchors.fill: parent; initialItem: ")
            + page + " {} } }",
        QUrl(u"bench-page.qml"_s));
    const Steady::time_point start = Steady::now();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    waitFrame(*window);
    const double ms = msSince(start);
    window.reset();
    QCoreApplication::processEvents();
    return ms;
}

// With `dir` set, the window in the light and the dark theme as
// DIR/<name>-light.png and -dark.png, each after the theme's colour fades
// and any pictures still decoding have settled.
inline void saveThemeShots(QQuickWindow& window, const QString& dir, const QString& name)
{
    if (dir.isEmpty())
        return;
    for (const bool dark : { false, true }) {
        ThemeQml::instance()->setDark(dark);
        const QDeadlineTimer settled(800);
        while (!settled.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const QString path = dir + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        if (!window.grabWindow().save(path))
            fail("could not write " + path.toStdString());
    }
    ThemeQml::instance()->setDark(false);
}

// The intervals of `frames` frames, `step(i)` moving the screen before each.
template <typename Step> std::vector<double> frameTimes(QQuickWindow& window, int frames, Step step)
{
    std::vector<double> times;
    times.reserve(size_t(frames));
    Steady::time_point last = Steady::now();
    for (int i = 0; i < frames; ++i) {
        step(i);
        waitFrame(window);
        times.push_back(msSince(last));
        last = Steady::now();
    }
    return times;
}

struct FrameFigures {
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double longest = 0;
};

inline FrameFigures frameFigures(const std::vector<double>& frames)
{
    return { percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 0.99),
        *std::max_element(frames.begin(), frames.end()) };
}

inline QQuickItem* childItem(QQuickWindow& window, const QString& name)
{
    QQuickItem* item = window.findChild<QQuickItem*>(name);
    if (!item)
        fail("no " + name.toStdString() + " on the screen");
    return item;
}

// The first item called `name` in the item tree under `root` (itself
// included), depth first; it finds the rows of views and the pages of
// navigators, which are no QObject children of the window. Null when none.
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// The conversation screen of `contactId` in a 480 x 860 window, drawn once;
// `openMs`, when given, gets the time from its creation to that frame.
inline std::unique_ptr<QQuickWindow> openConversationScreen(
    QQmlEngine& engine, const QString& contactId, double* openMs = nullptr)
{
    using namespace Qt::StringLiterals;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velkani.Screens\n"
                      "Window { width: 480; height: 860; visible: true\n"
                      "  property alias contactId: screen.contactId\n"
                      "  ConversationScreen { id: screen; anchors.fill: parent } }",
        QUrl(u"bench.qml"_s));
    const Steady::time_point start = Steady::now();
    QObject* made = component.beginCreate(engine.rootContext());
    if (!made)
        fail(component.errorString().toStdString());
    made->setProperty("contactId", contactId);
    component.completeCreate();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(made));
    if (!window)
        fail("the screen is not in a window");
    waitFrame(*window);
    if (openMs)
        *openMs = msSince(start);
    return window;
}

// The app's home as the first page of a root navigator, in a `width` x
// `height` window that is shown but not yet drawn.
inline std::unique_ptr<QQuickWindow> openHomeWindow(QQmlEngine& engine, int width, int height)
{
    using namespace Qt::StringLiterals;
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Velkani.Screens\n"
                      "Window { visible: true\n"
                      "  StackView { id: nav; objectName: \"navigator\"; anchors.fill: parent\n"
                      "    initialItem: HomeScreen { rootNavigator: nav } } }",
        QUrl(u"bench-home.qml"_s));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window)
        fail(component.errorString().toStdString());
    window->resize(width, height);
    return window;
}

// A "<field>: <n> kB" line of /proc/self/status (VmRSS, VmHWM) in MiB.
inline double processMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        fail("no /proc/self/status");
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    fail(std::string("no ") + field + " in /proc/self/status");
}

// Closes a conversation screen; whatever it wrote (seen and read marks)
// lands before the next.
inline void closeConversationScreen(std::unique_ptr<QQuickWindow>& window)
{
    window.reset();
    databaseThread().drain();
    QCoreApplication::processEvents();
}

inline const QString& rotatingText(int i)
{
    using namespace Qt::StringLiterals;
    static const QString texts[] = { u"see you at the station at eight"_s, u"ok"_s,
        u"the train was late again, so I walked the last part along the river and it was lovely"_s,
        u"did you bring the keys?"_s };
    return texts[i % 4];
}

// `n` texts a minute apart from kEpochMs, every other one sent, with ids
// "<prefix>m<i>" and wire ids "<prefix>w<i>"; `textAt(i)` gives a text.
template <typename TextAt> QList<Message> textMessages(int n, const QString& prefix, TextAt textAt)
{
    using namespace Qt::StringLiterals;
    QList<Message> messages;
    messages.reserve(n);
    for (int i = 0; i < n; ++i) {
        Message m(u"%1m%2"_s.arg(prefix).arg(i), i % 2 == 0, textAt(i), kEpochMs + qint64(i) * 60000);
        m.setWireId(u"%1w%2"_s.arg(prefix).arg(i));
        messages.append(std::move(m));
    }
    return messages;
}

// The chat `id` with the contact "Chat <id>" of account "acct-<id>".
inline Conversation benchChat(const QString& id, QList<Message> messages)
{
    using namespace Qt::StringLiterals;
    return Conversation(Contact(id, u"Chat "_s + id, id, false, u"acct-"_s + id), std::move(messages));
}

// Writes `chats` to the account's encrypted store and closes it again; the
// milliseconds the writing took.
inline double seedStore(QList<Conversation> chats)
{
    MessageStore seeding;
    settle(seeding.open(VelkaniIdentity::deriveDbKey(kPhrase)));
    const Steady::time_point start = Steady::now();
    settle(seeding.seedAll(std::move(chats)));
    const double ms = msSince(start);
    settle(seeding.close());
    return ms;
}

// The state over the account's store, behind the QML scope, with the app's
// QML types registered.
inline void openState(AppState& state)
{
    settle(state.initStore());
    AppScope::instance().setState(&state);
    registerAppQmlTypes();
}

// The end of a run over the store: the scope let go, writes landed, the store closed.
inline void closeState(AppState& state)
{
    AppScope::instance().release(&state);
    databaseThread().drain();
    settle(state.messageStore().close());
}

} // namespace velkani::bench
