// The conversation screen over a chat of 100,000 messages in the encrypted
// store against one of 100, printed side by side:
//   open       the screen created in a window until its first frame
//              (target 300 ms, at most 1.5 times the small chat's);
//   scroll     frame times while the list moves from the newest message
//              towards the oldest a step per frame, through the older pages
//              the list asks for on the way (reported against 16.7 ms and
//              50 ms; software rendering sets no pass mark).
//   conversation_bench [runs]   (default 3; medians; one warm-up open, not counted)
// Runs offscreen unless QT_QPA_PLATFORM says otherwise; for real frames:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb <build>/bench/screens/conversation_bench

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/db_thread.h"
#include "app/data/message_store.h"
#include "app/kit/kit_qml.h"
#include "app/l10n/lang_qml.h"
#include "app/media/view/media_view_qml.h"
#include "app/screens/screens_qml.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "bench/state/account_store_bench_env.h"
#include "bench/state/road_bench_common.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace velkani;
using velkani::bench::fail;
using velkani::bench::kPhrase;
using velkani::bench::median;
using velkani::bench::msSince;
using velkani::bench::settle;
using velkani::bench::Steady;

namespace {

constexpr int kLargeChat = 100000;
constexpr int kSmallChat = 100;
constexpr qint64 kEpochMs = 1767225600000;
constexpr int kScrollFrames = 1500;
constexpr double kScrollStepPx = 60;

const QString kLargeId = u"big"_s;
const QString kSmallId = u"small"_s;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p))];
}

// One chat of `n` texts a minute apart, every other one sent, the older
// half read; the lengths vary so rows differ in height.
Conversation chat(const QString& id, int n)
{
    static const QString texts[] = { u"see you at the station at eight"_s, u"ok"_s,
        u"the train was late again, so I walked the last part along the river and it was lovely"_s,
        u"did you bring the keys?"_s };
    QList<Message> messages;
    messages.reserve(n);
    for (int i = 0; i < n; ++i) {
        Message m(u"%1-m%2"_s.arg(id).arg(i), i % 2 == 0, texts[i % 4], kEpochMs + qint64(i) * 60000);
        m.setWireId(u"%1-w%2"_s.arg(id).arg(i));
        messages.append(std::move(m));
    }
    return Conversation(Contact(id, u"Chat "_s + id, id, false, u"acct-"_s + id), messages);
}

void waitFrame(QQuickWindow& window)
{
    bool drawn = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
    window.update();
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!drawn && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(connection);
    if (!drawn)
        fail("no frame was drawn");
}

class Screen {
public:
    explicit Screen(const QString& contactId)
    {
        m_engine.addImportPath(u"qrc:/qt/qml"_s);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Velkani.Screens\n"
                          "Window { width: 480; height: 860; visible: true\n"
                          "  property alias contactId: screen.contactId\n"
                          "  ConversationScreen { id: screen; anchors.fill: parent } }",
            QUrl(u"bench.qml"_s));
        const Steady::time_point start = Steady::now();
        QObject* made = component.beginCreate(m_engine.rootContext());
        if (!made)
            fail(component.errorString().toStdString());
        made->setProperty("contactId", contactId);
        component.completeCreate();
        m_window.reset(qobject_cast<QQuickWindow*>(made));
        if (!m_window)
            fail("the screen is not in a window");
        waitFrame(*m_window);
        m_openMs = msSince(start);
    }
    ~Screen()
    {
        m_window.reset();
        // Whatever the screen wrote (seen and read marks) lands before the next.
        databaseThread().drain();
        QCoreApplication::processEvents();
    }

    double openMs() const { return m_openMs; }

    // Frame intervals while the list moves a step per frame towards the
    // oldest message, with the list's rows before and after.
    std::vector<double> scroll(int& rowsBefore, int& rowsAfter)
    {
        QQuickItem* list = m_window->findChild<QQuickItem*>(u"message-list"_s);
        if (!list)
            fail("no message-list on the screen");
        rowsBefore = list->property("count").toInt();
        std::vector<double> frames;
        Steady::time_point last = Steady::now();
        for (int i = 0; i < kScrollFrames; ++i) {
            // Bottom to top: older rows lie above, towards the origin.
            const double origin = list->property("originY").toDouble();
            const double y = std::max(origin, list->property("contentY").toDouble() - kScrollStepPx);
            list->setProperty("contentY", y);
            waitFrame(*m_window);
            frames.push_back(msSince(last));
            last = Steady::now();
        }
        rowsAfter = list->property("count").toInt();
        return frames;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    double m_openMs = 0;
};

struct Figures {
    double openMs = 0;
    double frameMedianMs = 0;
    double frameP95Ms = 0;
    double frameP99Ms = 0;
    double frameMaxMs = 0;
    int rowsAtStart = 0;
    int rowsAtEnd = 0;
};

Figures measure(const QString& contactId, int runs)
{
    Figures f;
    {
        Screen warmUp(contactId);
    }
    std::vector<double> opens;
    for (int r = 0; r < runs; ++r) {
        Screen screen(contactId);
        opens.push_back(screen.openMs());
    }
    f.openMs = median(opens);
    Screen screen(contactId);
    const std::vector<double> frames = screen.scroll(f.rowsAtStart, f.rowsAtEnd);
    f.frameMedianMs = percentile(frames, 0.5);
    f.frameP95Ms = percentile(frames, 0.95);
    f.frameP99Ms = percentile(frames, 0.99);
    f.frameMaxMs = *std::max_element(frames.begin(), frames.end());
    return f;
}

void registerQml()
{
    registerL10nQmlTypes();
    registerThemeQmlTypes();
    registerKitQmlTypes();
    registerScreensQmlTypes();
    registerMediaViewQmlTypes();
    qmlRegisterSingletonType<AppScope>("Velkani.State", 1, 0, "AppScope", [](QQmlEngine*, QJSEngine*) -> QObject* {
        QJSEngine::setObjectOwnership(&AppScope::instance(), QJSEngine::CppOwnership);
        return &AppScope::instance();
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bench::AccountStoreBenchEnv account(CONVERSATION_BENCH_DBCIPHER);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    {
        MessageStore seeding;
        settle(seeding.open(VelkaniIdentity::deriveDbKey(kPhrase)));
        const Steady::time_point start = Steady::now();
        settle(seeding.seedAll({ chat(kLargeId, kLargeChat), chat(kSmallId, kSmallChat) }));
        std::printf("seeded %d + %d messages in %.0f ms\n", kLargeChat, kSmallChat, msSince(start));
        settle(seeding.close());
    }

    AppState state(StateRole::headless);
    settle(state.initStore());
    AppScope::instance().setState(&state);
    registerQml();

    const Figures small = measure(kSmallId, runs);
    const Figures large = measure(kLargeId, runs);

    std::printf("conversation screen, %s, opens: medians of %d runs; scroll: %d frames of %.0f px\n",
        qPrintable(QGuiApplication::platformName()), runs, kScrollFrames, kScrollStepPx);
    std::printf("%-24s %11s %11s %8s\n", "", "100 msgs", "100,000", "ratio");
    const auto row = [](const char* name, double a, double b) {
        std::printf("%-24s %9.3fms %9.3fms %7.2fx\n", name, a, b, a > 0 ? b / a : 0.0);
    };
    row("open to first frame", small.openMs, large.openMs);
    row("scroll frame median", small.frameMedianMs, large.frameMedianMs);
    row("scroll frame p95", small.frameP95Ms, large.frameP95Ms);
    row("scroll frame p99", small.frameP99Ms, large.frameP99Ms);
    row("scroll frame longest", small.frameMaxMs, large.frameMaxMs);
    std::printf("%-24s %6d->%-4d %6d->%-4d\n", "rows before->after scroll", small.rowsAtStart, small.rowsAtEnd,
        large.rowsAtStart, large.rowsAtEnd);
    std::printf("open target 300 ms and at most 1.5x: %s; frames against 16.7 ms (p95) and 50 ms (longest)\n",
        large.openMs <= 300 && large.openMs <= 1.5 * small.openMs ? "met" : "not met");

    AppScope::instance().release(&state);
    databaseThread().drain();
    settle(state.messageStore().close());
    return 0;
}
