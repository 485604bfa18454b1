// The chat list at 5,000 conversations against 50, printed as ratios:
//   mount      the Chats page created in a window until its first frame;
//   recompute  one rebuild of the list's model after a state notification
//              that moves a chat to the top;
//   scroll     frame times of a scripted scroll of the page's list (reported
//              only: software rendering sets no pass mark).
//   chat_list_bench [runs]   (default 3; medians; one warm-up mount, not counted)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb).

#include "app/data/secure_backend.h"
#include "app/screens/chats/chat_list_model.h"
#include "app/state/chats/chats_family.h"
#include "bench/screens/screen_bench_common.h"
#include "tests/support/memory_secure_backend.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using namespace velkani::bench;

namespace {

constexpr int kScrollFrames = 240;
constexpr double kScrollStepPx = 36;

// Dated chats with one message each; every seventh unread, every tenth
// archived, every fifty-third blocked, a few requests (their block is one
// item of the list, drawn whole).
QList<Conversation> chats(int n)
{
    QList<Conversation> list;
    for (int i = 0; i < n; ++i) {
        const QString id = u"c%1"_s.arg(i);
        QList<Message> messages { Message(id + u"-m"_s, i % 3 == 0, u"see you at the station at eight"_s,
            kEpochMs + qint64((i * 7919) % n) * 60000) };
        list.append(Conversation(
            Contact(id, u"Chat %1"_s.arg(i), QString(), false, u"acct-%1"_s.arg(i)), messages, i % 7 == 0 ? 2 : 0));
    }
    return list;
}

void sortChats(AppState& state, int n)
{
    QSet<QString> archived, blocked, requests;
    for (int i = 0; i < n; ++i) {
        const QString account = u"acct-%1"_s.arg(i);
        if (i % 10 == 5)
            archived.insert(account);
        if (i % 53 == 17)
            blocked.insert(account);
        if (i % 997 == 4)
            requests.insert(account);
    }
    for (const QString& account : archived)
        state.chats().setArchived(account, true);
    state.placement().blocked = blocked;
    state.placement().pendingRequests = requests;
}

struct Figures {
    double mountMs = 0;
    double recomputeMs = 0;
    FrameFigures frames;
};

class Page {
public:
    Page()
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Velkani.Screens\n"
                          "Window { width: 420; height: 860; visible: true\n"
                          "  ChatsScreen { anchors.fill: parent } }",
            QUrl(u"bench.qml"_s));
        const Steady::time_point start = Steady::now();
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window)
            fail(component.errorString().toStdString());
        waitFrame(*m_window);
        m_mountMs = msSince(start);
    }

    double mountMs() const { return m_mountMs; }

    // Frame intervals while the list's content moves a step per frame.
    std::vector<double> scroll()
    {
        QQuickItem* list = childItem(*m_window, u"chats-list"_s);
        return frameTimes(
            *m_window, kScrollFrames, [list](int i) { list->setProperty("contentY", (i + 1) * kScrollStepPx); });
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    double m_mountMs = 0;
};

// One notification that moves another chat to the top, timed to the end of
// the list's rebuild (the model rebuilds synchronously on it).
double recompute(AppState& state, int runs)
{
    ChatListModel model;
    std::vector<double> times;
    QList<Conversation>& list = state.conversations();
    for (int r = 0; r < runs * 10; ++r) {
        Conversation& moved = list[(r * 37 + 11) % list.size()];
        moved.setListedAt(kEpochMs + qint64(list.size() + r + 1) * 60000);
        const Steady::time_point start = Steady::now();
        state.update([](AppStateValues&) {});
        times.push_back(msSince(start));
    }
    return percentile(times, 0.5);
}

Figures measure(int n, int runs)
{
    AppState state(StateRole::headless);
    state.setConversations(chats(n));
    sortChats(state, n);
    AppScope::instance().setState(&state);

    Figures f;
    std::vector<double> mounts;
    {
        Page warmUp;
    }
    for (int r = 0; r < runs; ++r) {
        Page page;
        mounts.push_back(page.mountMs());
    }
    f.mountMs = percentile(mounts, 0.5);
    f.recomputeMs = recompute(state, runs);
    {
        Page page;
        f.frames = frameFigures(page.scroll());
    }
    AppScope::instance().release(&state);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    screenProcessDefaults();
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    test::MemorySecureBackend backend;
    SecureBackend::setInstance(&backend);
    registerAppQmlTypes();

    const Figures small = measure(50, runs);
    const Figures large = measure(5000, runs);
    std::printf("chat list, %s, medians of %d runs\n", qPrintable(QGuiApplication::platformName()), runs);
    std::printf("%-22s %11s %11s %8s\n", "", "50 chats", "5000", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("%-22s %9.3fms %9.3fms %7.1fx\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("mount to first frame", small.mountMs, large.mountMs);
    row("recompute", small.recomputeMs, large.recomputeMs);
    row("scroll frame median", small.frames.median, large.frames.median);
    row("scroll frame p95", small.frames.p95, large.frames.p95);
    row("scroll frame max", small.frames.longest, large.frames.longest);
    SecureBackend::setInstance(nullptr);
    return 0;
}
