/*
 * Answers a test's JSON requests by driving one real Qt Quick window. A request first makes the
 * window, from QML text over the peer's state or through the whole app, and is answered after a
 * first frame. Later requests find items by objectName in the scene tree, judge whether they show,
 * and send input events or read text and pixels. Input and pictures depend on drawn(), which runs
 * the event loop until a new frame is swapped. Items can be destroyed during such a wait, so a
 * pointer held across one needs a QPointer.
 */
#include "tests/e2e/peer_window_ops.h"

#include "app/main/overlay_stack.h"
#include "app/main/qml_types.h"
#include "app/models/conversation.h"
#include "app/screens/home/home_routes.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/theme/theme_qml.h"
#include "app/util/clock.h"
#include "app/util/qml_engine_mode.h"
#include "tests/e2e/peer_app_host.h"
#include "tests/e2e/peer_json.h"
#include "tests/e2e/peer_net.h"
#include "tests/e2e/peer_window_host.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

// One limit shared by the waits for exposure, activation, a frame, a settled page and an item that
// stays put. The last two call drawn() inside their condition, so one check can itself take this
// long.
constexpr auto kDrawWait = 30s;

// The screen as the home pane shows it, on the page colour, alone in its
// window as the first page of its navigator, which takes the pages it pushes.
constexpr char kWindowQml[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Screens

Window {
    id: host
    required property string contactId
    // Whether the app's layers hold the group call's pill (set from the state).
    property bool groupCallPill: false
    title: "Velkani Beta"
    color: Theme.tokens.page
    function openPage(source, properties) {
        navigator.push(source, properties)
    }
    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialItem: ConversationScreen {
            contactId: host.contactId
        }
    }
    // The minimised group call's pill across the top, opening its screen on
    // the navigator, as the app's shell lays it.
    Loader {
        active: host.groupCallPill
        width: parent.width
        sourceComponent: GroupCallPill {
            onTapped: navigator.push(groupCallScreen, { callName: callName })
        }
    }
    Component {
        id: groupCallScreen
        GroupCallScreen {}
    }
}
)";

// The app's home as its root navigator shows it: the two-pane layout once
// the window is wide enough, with the pages it pushes on that navigator.
constexpr char kHomeWindowQml[] = R"(
import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Screens

Window {
    title: "Velkani Beta"
    color: Theme.tokens.page
    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        initialItem: HomeScreen { rootNavigator: navigator }
    }
}
)";

// Every item under `root` (itself included), depth first, until `visit` says stop.
bool walk(QQuickItem* root, const std::function<bool(QQuickItem*)>& visit)
{
    // False means go on, into the children as well, so a visitor cannot skip a subtree. Searches
    // return true at their match; collectors return false throughout. The visitor must not destroy
    // items, as the loop below holds plain pointers to them.
    if (visit(root))
        return true;
    for (QQuickItem* child : root->childItems()) {
        if (walk(child, visit))
            return true;
    }
    return false;
}

// Takes the first match in tree order, hidden or not, and gives null without one. findShown() is
// the search that passes over hidden copies.
QQuickItem* findNamed(QQuickItem* root, const QString& name)
{
    QQuickItem* found = nullptr;
    walk(root, [&](QQuickItem* item) {
        if (item->objectName() != name)
            return false;
        found = item;
        return true;
    });
    return found;
}

// The key a typed character is, as a keyboard sends it: letters by their
// upper-case code, other printable ASCII by its own, anything else unknown.
Qt::Key keyOf(QChar c)
{
    // For example 'a' (0x61) becomes 0x41, which is Qt::Key_A, and '1' (0x31) stays Qt::Key_1.
    if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
        return Qt::Key(c.toUpper().unicode());
    return Qt::Key_unknown;
}

} // namespace

PeerWindowOps::PeerWindowOps(AppState& state) : m_state(&state)
{
}

// The order matters: the host points at the window, the app was built on the window and must
// outlast it, and QML objects have to go before their engine. The state is held weakly, because
// the caller may have shut it down already, and then there is nothing to release.
PeerWindowOps::~PeerWindowOps()
{
    m_host.reset();
    m_window.reset();
    m_app.reset();
    m_engine.reset();
    if (m_state)
        AppScope::instance().release(m_state.data());
}

// Keep this list in step with answer(): a name added here without a branch there would end up in
// shot(). Opening the whole app is not listed, since openApp() is a call of its own.
bool PeerWindowOps::handles(const std::string& op)
{
    return op == "window" || op == "activate" || op == "click" || op == "keys" || op == "key" || op == "shown"
        || op == "textShown" || op == "texts" || op == "bubbles" || op == "page" || op == "shot" || op == "watchText"
        || op == "drawnAt" || op == "frameTimes" || op == "picture" || handlesAction(op);
}

Json PeerWindowOps::answer(const Json& request, const Conversation* chat)
{
    const std::string op = request.value("op", "");
    if (op == "window") {
        // The home needs no conversation, so this comes before the check of the chat.
        if (request.value("home", false))
            return open(request, kHomeWindowQml, {});
        if (!chat)
            return failure(u"no such conversation"_s);
        return open(request, kWindowQml, { { u"contactId"_s, chat->contact().id() } });
    }
    // The branches below use the window without checking it again.
    if (!m_window)
        return failure(u"no window is open"_s);
    if (op == "activate")
        return activate();
    if (op == "click")
        return click(qstr(request.value("name", "")));
    if (op == "keys")
        return keys(qstr(request.value("text", "")));
    if (op == "key")
        return key(request.value("key", ""));
    if (op == "shown")
        return shown(request);
    if (op == "textShown")
        return textShown(request);
    if (op == "texts")
        return texts(qstr(request.value("name", "")));
    if (op == "bubbles")
        return bubbles();
    if (op == "watchText")
        return watchText(request);
    if (op == "drawnAt")
        return drawnAt(qstr(request.value("text", "")));
    if (op == "frameTimes")
        return frameTimes(request.value("frames", 0));
    if (op == "picture")
        return picture(request);
    if (op == "page") {
        // As the home shell opens a page for a settings entry.
        QVariantMap properties;
        // Booleans stay booleans and other values are read as strings, so a page gets properties
        // of these two types.
        const Json given = request.value("properties", Json::object());
        for (const auto& [name, value] : given.items())
            properties.insert(qstr(name),
                value.is_boolean() ? QVariant(value.get<bool>()) : QVariant(qstr(value.get<std::string>())));
        HomeRoutes::instance()->pushPage(m_window->contentItem(), qstr(request.value("name", "")), properties);
        // Answered once the page is in place: the navigator takes no input while it moves one in.
        QQuickItem* navigator = findNamed(m_window->contentItem(), u"navigator"_s);
        // Drawing inside the condition keeps frames coming, which lets the page's transition run
        // to its end. Without a navigator the request fails at once.
        const bool settled = navigator
            && waitUntil(
                [&] {
                    drawn();
                    return !navigator->property("busy").toBool();
                },
                kDrawWait);
        return settled ? Json { { "ok", true } } : failure(u"the page never settled"_s);
    }
    if (handlesAction(op))
        return action(request);
    // What is left of the names handles() lists is "shot".
    return shot(qstr(request.value("path", "")));
}

Json PeerWindowOps::open(const Json& request, const char* qml, const QVariantMap& properties)
{
    // One object opens one window in its life; it is let go in the destructor.
    if (m_window)
        return failure(u"a window is open already"_s);
    if (QGuiApplication::platformName() == u"offscreen")
        return failure(u"the program runs on the offscreen platform, not on a display"_s);
    // A virtual display draws no GL frames that read back: the scene graph
    // paints in software, as it does on a machine without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The QML text imports the app's modules, so types have to be registered before the component
    // is compiled below.
    registerAppQmlTypes();
    // As the app applies a chosen theme mode; without one the window keeps the theme it has.
    if (const std::string theme = request.value("theme", ""); !theme.empty())
        ThemeQml::instance()->setDark(theme == "dark");
    // Set before any QML object is created, so that the screens find the state as they are built.
    // The destructor releases it.
    AppScope::instance().setState(m_state.data());
    preferQmlInterpreter();
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(u"qrc:/qt/qml"_s);
    configurePeerQmlNet(*m_engine);
    QQmlComponent component(m_engine.get());
    // The text is compiled from memory; the URL names it in error messages.
    component.setData(qml, QUrl(u"peer-window.qml"_s));
    if (!component.isReady())
        return failure(u"the window did not load: "_s + component.errorString());
    // The properties are given at creation because contactId is a required property: set
    // afterwards, it would come too late and creation would fail.
    QObject* made = component.createWithInitialProperties(properties);
    m_window.reset(qobject_cast<QQuickWindow*>(made));
    if (!m_window) {
        // If the root object is not a window, the cast gives null and nothing owns the object, so
        // it is deleted by hand. Deleting null, after a failed creation, does nothing.
        delete made;
        return failure(u"the window did not load: "_s + component.errorString());
    }
    // The home pushes its pages on its own navigator.
    m_host = std::make_unique<PeerWindowHost>(*m_window, qml == kWindowQml);
    // This compares addresses, not text, and works because answer() passes the constant itself. A
    // copy of the string would count as the home window.
    if (qml == kWindowQml) {
        // The shell's rule for the pill, over the state's values as they change.
        auto layPill = [this] {
            const QList<OverlayLayer> layers = overlayLayers(m_state->values(), {});
            m_window->setProperty("groupCallPill",
                std::any_of(layers.begin(), layers.end(),
                    [](const OverlayLayer& layer) { return layer.name == u"GroupCallPill"_s; }));
        };
        // With the window as context the connection ends when the window does, so the lambda does
        // not write to a window that is gone.
        QObject::connect(m_state.data(), &AppState::changed, m_window.get(), layPill);
        // The signal tells of later changes only, so a call already running when the window opens
        // needs this first run.
        layPill();
    }
    return show(request);
}

// Makes a bare window and hands it to the app's host, which fills it. No engine or page host is
// made here, and holdsApp() is true from the moment the app host exists.
Json PeerWindowOps::openApp(const Json& request)
{
    if (m_window)
        return failure(u"a window is open already"_s);
    if (QGuiApplication::platformName() == u"offscreen")
        return failure(u"the program runs on the offscreen platform, not on a display"_s);
    // Has to be chosen before the first Qt Quick window is made; later calls have no effect on it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_window = std::make_unique<QQuickWindow>();
    m_window->setTitle(u"Velkani Beta"_s);
    m_app = std::make_unique<PeerAppHost>(*m_window);
    if (const int code = m_app->start(); code != 0)
        return failure(u"the app did not start (%1)"_s.arg(code));
    return show(request);
}

Json PeerWindowOps::show(const Json& request)
{
    // Placed before it is shown, so the first frame already has the size asked for: 720 by 760 at
    // the origin unless the request says otherwise.
    m_window->setGeometry(
        request.value("x", 0), request.value("y", 0), request.value("width", 720), request.value("height", 760));
    m_window->show();
    // Exposure means the window system shows the window, not that anything is painted yet, hence
    // the wait for a frame after it.
    if (!QTest::qWaitForWindowExposed(m_window.get(), int(std::chrono::milliseconds(kDrawWait).count())))
        return failure(u"the window was never exposed"_s);
    if (!drawn())
        return failure(u"the window drew no frame"_s);
    return Json { { "ok", true } };
}

Json PeerWindowOps::activate()
{
    // This is a request which the window system may refuse. A refusal is answered as "active":
    // false after the wait, not as a failure.
    m_window->requestActivate();
    const bool active = waitUntil(
        [this] { return m_window->isActive() && QGuiApplication::applicationState() == Qt::ApplicationActive; },
        kDrawWait);
    return Json { { "active", active && drawn() } };
}

Json PeerWindowOps::click(const QString& name)
{
    // Of several items of one name (a page's "close" and a hidden sheet's), the one that shows.
    QQuickItem* target = findShown(m_window->contentItem(), name);
    if (!target)
        return failure(u"nothing called "_s + name + u" shows"_s);
    // The item may go while clickAt() waits; the answer is ok in that case too.
    clickAt(*target);
    return Json { { "ok", true } };
}

void PeerWindowOps::clickAt(QQuickItem& target, Qt::MouseButton button)
{
    // Sheets and dialogs move in, and a navigator takes no input while it
    // moves a page in or out: the click waits until the item stays put and
    // no navigator above it is busy.
    const auto navigatorBusy = [&] {
        // All ancestors are looked at, since navigators can be nested. The class is private to Qt,
        // so it is matched by name and read through its property.
        for (QQuickItem* above = target.parentItem(); above; above = above->parentItem())
            if (above->inherits("QQuickStackView") && above->property("busy").toBool())
                return true;
        return false;
    };
    // The page the item is on may go while the click waits (a sheet that
    // closes, a page popped): then nothing is clicked.
    const QPointer<QQuickItem> alive(&target);
    // Starts as an empty rectangle, so an item with a size needs two equal looks with a frame
    // between them. An item seen at x 300, 180, 120 and 120 is clicked after the fourth look.
    QRectF last;
    waitUntil(
        [&] {
            // This runs the event loop, in which the page can be destroyed, so the pointer is
            // checked after it and before the item is touched.
            drawn();
            if (!alive)
                return true;
            const QRectF now = target.mapRectToScene(QRectF(0, 0, target.width(), target.height()));
            const bool still = now == last && !navigatorBusy();
            last = now;
            return still;
        },
        kDrawWait);
    if (!alive)
        return;
    // Worked out after the wait, from where the item came to rest: one of 100 by 40 at (20, 60) is
    // clicked at (70, 80).
    const QPointF centre = target.mapToScene(QPointF(target.width() / 2, target.height() / 2));
    QTest::mouseClick(m_window.get(), button, Qt::NoModifier, centre.toPoint());
    // The next request then sees what the click changed.
    drawn();
}

Json PeerWindowOps::keys(const QString& text)
{
    // The window passes each key to the item that has focus. The event carries the character as
    // its text, so one without a known key code can still be typed, and capitals need no Shift.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, m_window.get(), keyOf(c), QString(c), Qt::NoModifier);
    drawn();
    return Json { { "ok", true } };
}

Json PeerWindowOps::key(const std::string& name)
{
    // Names are matched exactly, case and all; a further key needs an entry here.
    static const std::map<std::string, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys {
        { "Return", { Qt::Key_Return, Qt::NoModifier } }, { "Escape", { Qt::Key_Escape, Qt::NoModifier } },
        { "Alt+Left", { Qt::Key_Left, Qt::AltModifier } }
    };
    const auto found = keys.find(name);
    if (found == keys.end())
        return failure(u"not a key this program presses"_s);
    QTest::keyClick(m_window.get(), found->second.first, found->second.second);
    drawn();
    return Json { { "ok", true } };
}

QQuickItem* PeerWindowOps::searchRoot(const Json& request) const
{
    if (!request.contains("under"))
        return m_window->contentItem();
    // The first item of that name decides: if it is hidden, the result is null, even when a later
    // one shows.
    QQuickItem* root = item(qstr(request.value("under", "")));
    return root && shows(*root) ? root : nullptr;
}

Json PeerWindowOps::shown(const Json& request) const
{
    QQuickItem* root = searchRoot(request);
    // A root that does not show gives an empty list rather than a failure, so a test can ask again
    // until something appears.
    if (!root)
        return Json { { "shown", Json::array() } };
    Json names = Json::array();
    for (const Json& name : request.value("names", Json::array())) {
        // A name shows when any item of it does, as a click finds it: a
        // hidden copy (the full stage's card) stands before the one shown.
        if (name.is_string() && findShown(root, qstr(name.get<std::string>())))
            names.push_back(name);
    }
    return Json { { "shown", std::move(names) } };
}

Json PeerWindowOps::textShown(const Json& request) const
{
    QQuickItem* root = searchRoot(request);
    // Matches part of a text, so "ell" is found in "Hello"; an empty text matches nothing.
    return Json { { "shown", root && drawing(root, qstr(request.value("text", ""))) } };
}

Json PeerWindowOps::texts(const QString& name) const
{
    Json out = Json::array();
    QQuickItem* root = item(name);
    if (!root || !shows(*root))
        return Json { { "texts", out } };
    // An item without a text property yields an invalid variant, whose type is not a string, and
    // drops out. A control and the label inside it are both listed when each has a text and shows.
    walk(root, [&](QQuickItem* candidate) {
        const QVariant drawnText = candidate->property("text");
        if (drawnText.metaType() == QMetaType::fromType<QString>() && shows(*candidate))
            out.push_back(drawnText.toString().toStdString());
        return false;
    });
    return Json { { "texts", out } };
}

Json PeerWindowOps::watchText(const Json& request)
{
    const QString text = qstr(request.value("text", ""));
    if (text.isEmpty())
        return failure(u"no text to watch for"_s);
    // Watching a text again starts afresh: the time noted before is dropped and the new place to
    // look replaces the old.
    m_watched[text] = Watched { qstr(request.value("under", "")), std::nullopt };
    // One connection serves all watched texts, so it is made at the first request and kept.
    if (!m_watching)
        m_watching
            = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this] { checkWatched(); });
    return Json { { "ok", true } };
}

void PeerWindowOps::checkWatched()
{
    // The frame's time on the clock the event log keeps, taken before the
    // items are searched.
    const qint64 now = Clock::instance().nowMs();
    for (auto& [text, watched] : m_watched) {
        // A time once noted stays, which makes it the first frame's and spares later frames the
        // search.
        if (watched.at)
            continue;
        QQuickItem* root = watched.under.isEmpty() ? m_window->contentItem() : item(watched.under);
        if (root && shows(*root) && drawing(root, text))
            watched.at = now;
    }
}

Json PeerWindowOps::drawnAt(const QString& text) const
{
    const auto watched = m_watched.find(text);
    if (watched == m_watched.end())
        return failure(u"that text is not watched"_s);
    // Null means watched but not drawn so far; a text that was not watched is the failure above.
    return Json { { "at", watched->second.at ? Json(*watched->second.at) : Json() } };
}

Json PeerWindowOps::frameTimes(int frames)
{
    Json times = Json::array();
    QElapsedTimer clock;
    clock.start();
    // The first time runs from just before the first frame is asked for. Zero or fewer frames give
    // an empty list, and one missed frame fails the whole request.
    for (int i = 0; i < frames; ++i) {
        if (!drawn())
            return failure(u"no frame was drawn"_s);
        // Nanoseconds to milliseconds: 16,700,000 becomes 16.7.
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    }
    return Json { { "times", std::move(times) } };
}

Json PeerWindowOps::bubbles() const
{
    QQuickItem* list = item(u"message-list"_s);
    // Each bubble is kept with its row's top edge in the scene, because a list view's delegates
    // need not stand in the tree in the order they are seen.
    std::vector<std::pair<qreal, Json>> placed;
    if (list && shows(*list)) {
        walk(list, [&](QQuickItem* row) {
            // A row is the list's delegate of one message; the typing bubble and notices draw no message text.
            if (!row->objectName().startsWith(u"row-") || !shows(*row))
                return false;
            const QQuickItem* body = findShown(row, u"body-message-text"_s);
            if (!body)
                return false;
            // The label is looked for inside the sender item, so a label elsewhere in the row is
            // not taken for the name.
            QQuickItem* sender = findShown(row, u"body-sender"_s);
            const QQuickItem* label = sender ? findShown(sender, u"body-source-label"_s) : nullptr;
            placed.emplace_back(row->mapToScene(QPointF(0, 0)).y(),
                Json { { "text", body->property("text").toString().toStdString() },
                    { "sender", label ? label->property("text").toString().toStdString() : std::string() } });
            return false;
        });
    }
    // Compares the height alone: rows met at 400, 80 and 240 come out as 80, 240 and 400, and
    // equal heights keep tree order.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    Json drawn = Json::array();
    for (auto& [y, bubble] : placed)
        drawn.push_back(std::move(bubble));
    return Json { { "bubbles", std::move(drawn) } };
}

// A hidden match does not end the walk, so a shown item behind a hidden one of the same name is
// found.
QQuickItem* PeerWindowOps::findShown(QQuickItem* root, const QString& name) const
{
    QQuickItem* found = nullptr;
    walk(root, [&](QQuickItem* candidate) {
        if (candidate->objectName() != name || !shows(*candidate))
            return false;
        found = candidate;
        return true;
    });
    return found;
}

QQuickItem* PeerWindowOps::drawing(QQuickItem* root, const QString& text) const
{
    QQuickItem* found = nullptr;
    // Every string contains the empty one, so without this check the first shown item with a text
    // property would match.
    if (text.isEmpty())
        return nullptr;
    walk(root, [&](QQuickItem* candidate) {
        const QVariant drawnText = candidate->property("text");
        if (drawnText.metaType() != QMetaType::fromType<QString>() || !drawnText.toString().contains(text)
            || !shows(*candidate))
            return false;
        found = candidate;
        return true;
    });
    return found;
}

Json PeerWindowOps::shot(const QString& path)
{
    if (path.isEmpty())
        return failure(u"no path to save to"_s);
    // Brings changes still waiting to be painted into the picture.
    drawn();
    const QImage picture = m_window->grabWindow();
    if (picture.isNull() || !picture.save(path, "PNG"))
        return failure(u"cannot save "_s + path);
    // The size is that of the image in pixels, which differs from the window's own on a scaled
    // display.
    return Json { { "width", picture.width() }, { "height", picture.height() } };
}

Json PeerWindowOps::picture(const Json& request)
{
    // Drawn first, then looked up: drawing runs the event loop, and a
    // call's tiles are rebuilt as its legs change, so an item found before
    // could be gone by then. The grab lays lists out too, which may let go
    // of the item.
    drawn();
    const QString name = qstr(request.value("name", ""));
    QQuickItem* root = searchRoot(request);
    const QPointer<QQuickItem> shown = root ? findShown(root, name) : nullptr;
    if (!shown)
        return failure(name + u" does not show"_s);
    const QImage grab = m_window->grabWindow();
    // The pointer turned null if the grab destroyed the item, so it is asked again before use.
    if (!shown)
        return failure(name + u" went while it was drawn"_s);
    // Image pixels per window unit: a grab 1440 wide of a window 720 wide gives 2.
    const qreal ratio = qreal(grab.width()) / m_window->width();
    const QRectF scene = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    // Rounded outwards to whole pixels, then cut to the image. At a ratio of 1.5 an item of 21 by
    // 11 at (10, 10) covers 32 by 17 pixels from (15, 15).
    const QRect area = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect() & grab.rect();
    if (area.isEmpty())
        return failure(name + u" lies outside the window"_s);
    qint64 dark = 0;
    qint64 bright = 0;
    // QRect's bottom and right are the last row and column inside it, so both loops include them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = grab.pixel(x, y);
            // Dark needs all three channels below 48 and bright needs all above 200: (40, 20, 47)
            // is dark, (201, 255, 230) is bright and (60, 10, 10) is neither.
            const int high = std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
            const int low = std::min({ qRed(pixel), qGreen(pixel), qBlue(pixel) });
            if (high < 48)
                ++dark;
            bright += low > 200;
        }
    }
    // Not zero, as an empty area was turned away above.
    const double all = double(area.width()) * area.height();
    // Against the first look at the same item, when it was as large.
    const QImage now = grab.copy(area);
    // An entry already there is kept, so later looks are compared with the first and not with the
    // one before. The key is the name alone, without the request's "under".
    const QImage before = m_pictures.try_emplace(name, now).first->second;
    double changed = -1;
    // QImage shares its pixels between copies, so equal addresses mean the entry was made just now
    // and there is nothing to compare. That case and a changed size leave -1.
    if (before.size() == now.size() && before.constBits() != now.constBits()) {
        qint64 differing = 0;
        for (int y = 0; y < now.height(); ++y) {
            for (int x = 0; x < now.width(); ++x) {
                const QRgb a = now.pixel(x, y);
                const QRgb b = before.pixel(x, y);
                // The channel that moved most decides, and small shifts are let pass: from (100,
                // 100, 100) to (130, 100, 140) is 40 and counts, while a difference of exactly 32
                // does not.
                differing += std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)) })
                    > 32;
            }
        }
        changed = differing / all;
    }
    return Json { { "dark", dark / all }, { "bright", bright / all }, { "changed", changed } };
}

QQuickItem* PeerWindowOps::item(const QString& name) const
{
    return findNamed(m_window->contentItem(), name);
}

bool PeerWindowOps::shows(const QQuickItem& item) const
{
    // isVisible() already takes the parents into account. An item without a size does not show,
    // even if its children draw outside it.
    if (!item.isVisible() || item.width() <= 0 || item.height() <= 0)
        return false;
    qreal opacity = 1;
    // opacity() is the item's own value, so the parents' are multiplied in: 0.5 inside 0.5 draws
    // at 0.25. Being covered by another item is not looked at.
    for (const QQuickItem* at = &item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity > 0.01 && !visiblePart(item).isEmpty();
}

QRectF PeerWindowOps::visiblePart(const QQuickItem& item) const
{
    // An item from y 700 to 800 in a window 760 high keeps its upper 60. Without any overlap the
    // result is empty, which shows() reads as hidden.
    QRectF area = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()))
        & QRectF(0, 0, m_window->width(), m_window->height());
    // Starts at the parent, because an item's own clipping cuts its children and not itself.
    for (const QQuickItem* at = item.parentItem(); at; at = at->parentItem()) {
        if (at->clip())
            area &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    }
    return area;
}

bool PeerWindowOps::wholly(const QQuickItem& item) const
{
    // The two are equal only when neither the window nor a clipping parent cut anything off.
    return visiblePart(item) == item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

bool PeerWindowOps::drawn()
{
    bool swapped = false;
    // Connected before the frame is asked for, so its swap cannot be missed. The window as context
    // makes the lambda run in the window's thread, even if a render thread sends the signal.
    const QMetaObject::Connection connection
        = QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [&] { swapped = true; });
    // A scene in which nothing changed draws no frame by itself, and the wait would run out.
    m_window->update();
    const bool ok = waitUntil([&] { return swapped; }, kDrawWait);
    // The lambda writes to a local variable, so it must not stay connected after the return.
    QObject::disconnect(connection);
    return ok;
}

} // namespace velkani::test
