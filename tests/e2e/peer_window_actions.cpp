// The window ops a message's actions need beside the plain click: the
// secondary click that opens a bubble's menu, the wheel over a list, key
// chords (select all, paste), a picture put on the clipboard as a
// screenshot tool copies one (image data alone, no text), a file chosen
// in the system's file dialog the window opened, and what the player of an
// open clip screen does.

#include "app/kit/sheets/route_result.h"
#include "app/screens/echo/echo_media.h"
#include "tests/e2e/peer_json.h"
#include "tests/e2e/peer_window_ops.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMimeData>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr auto kShowWait = 10s;
// A page's list may take seconds to follow the wheel on a loaded machine.
constexpr auto kScrollWait = 30s;

QString rectText(const QRectF& r)
{
    return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// No navigator holding `item` is between pages: a page still sliding in is
// drawn where its navigator will put it, not where its items say they are.
bool restsInItsNavigators(const QQuickItem& item)
{
    for (const QQuickItem* at = item.parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickStackView") && at->property("busy").toBool())
            return false;
    return true;
}

// Where a list stood when the wheel gave up on one of its items: enough to
// tell a list that did not move from one that moved past the item.
QString listReport(const QQuickItem& list, const QQuickItem& target, const QRectF& area, int notches)
{
    return u" after %1 notches: list in view at %2, contentY %3 of %4 over a height of %5, %6interactive%7%8; item at %9"_s
        .arg(notches)
        .arg(rectText(area))
        .arg(list.property("contentY").toReal())
        .arg(list.property("contentHeight").toReal())
        .arg(list.height())
        .arg(list.property("interactive").toBool() ? QString() : u"not "_s)
        .arg(list.property("moving").toBool() ? u", moving"_s : QString())
        .arg(restsInItsNavigators(list) ? QString() : u", its page still coming in"_s)
        .arg(rectText(target.mapRectToScene(QRectF(0, 0, target.width(), target.height()))));
}

} // namespace

bool PeerWindowOps::handlesAction(const std::string& op)
{
    return op == "rightClick" || op == "scrollTo" || op == "shortcut" || op == "setClipboard" || op == "chooseFile"
        || op == "clipPlayer";
}

Json PeerWindowOps::action(const Json& request)
{
    const std::string op = request.value("op", "");
    if (op == "rightClick")
        return rightClick(qstr(request.value("name", "")));
    if (op == "scrollTo")
        return scrollTo(qstr(request.value("name", "")));
    if (op == "shortcut")
        return shortcut(qstr(request.value("keys", "")));
    if (op == "chooseFile") {
        if (!request.contains("paths"))
            return chooseFile(QVariant(QUrl::fromLocalFile(qstr(request.value("path", "")))));
        QList<QUrl> urls;
        for (const Json& path : request["paths"])
            urls.append(QUrl::fromLocalFile(qstr(path.get<std::string>())));
        return chooseFile(QVariant::fromValue(urls));
    }
    if (op == "clipPlayer")
        return clipPlayer();
    if (request.contains("text"))
        return setClipboardText(qstr(request.value("text", "")));
    return setClipboard(qstr(request.value("path", "")));
}

Json PeerWindowOps::rightClick(const QString& name)
{
    // A bubble can lie outside the list for a frame while the list takes a
    // new row: the click waits until the bubble shows, as a user's would.
    QQuickItem* target = nullptr;
    waitUntil(
        [&] {
            drawn();
            target = item(name);
            return target && shows(*target);
        },
        kShowWait);
    if (!target || !shows(*target))
        return failure(u"nothing called "_s + name + u" shows"_s);
    clickAt(*target, Qt::RightButton);
    return Json { { "ok", true } };
}

Json PeerWindowOps::scrollTo(const QString& name)
{
    // The list may come in with its page's transition, and on a busy machine
    // it follows the wheel a frame late: both are waited for, by time rather
    // than by a count of notches. A page that is still sliding in once the
    // first wait is over gets the wheel all the same, as a user's would.
    QQuickItem* target = nullptr;
    QQuickItem* flickable = nullptr;
    waitUntil(
        [&] {
            drawn();
            target = item(name);
            flickable = target ? target->parentItem() : nullptr;
            while (flickable && !flickable->inherits("QQuickFlickable"))
                flickable = flickable->parentItem();
            return flickable && shows(*flickable) && restsInItsNavigators(*flickable);
        },
        kShowWait);
    if (!flickable || !shows(*flickable))
        return failure(u"nothing called "_s + name + u" lies in a list that shows"_s);
    // The list may let go of the row while the wheel turns it out of view.
    const QPointer<QQuickItem> alive(target);
    const QPointer<QQuickItem> list(flickable);
    const auto deadline = std::chrono::steady_clock::now() + kScrollWait;
    QRectF area;
    int notches = 0;
    while (alive && list && !(shows(*target) && wholly(*target)) && std::chrono::steady_clock::now() < deadline) {
        // One notch of the wheel over the list's part in view, towards the
        // item: taken anew each time, as the list's page may still be
        // sliding in when the wheel starts.
        area = visiblePart(*flickable);
        ++notches;
        const bool below = target->mapToScene(QPointF(0, 0)).y() > area.center().y();
        QWheelEvent wheel(area.center(), m_window->mapToGlobal(area.center()), QPoint(), QPoint(0, below ? -120 : 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window.get(), &wheel);
        waitUntil([] { return false; }, 50ms);
        drawn();
    }
    if (!alive || !list)
        return failure(u"the list let go of "_s + name + u" while the wheel turned"_s);
    if (!shows(*target) || !wholly(*target))
        return failure(
            u"the wheel did not bring "_s + name + u" into view"_s + listReport(*flickable, *target, area, notches));
    return Json { { "ok", true } };
}

Json PeerWindowOps::shortcut(const QString& keys)
{
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    if (sequence.count() != 1)
        return failure(u"not one key chord: "_s + keys);
    const QKeyCombination chord = sequence[0];
    QTest::keyClick(m_window.get(), chord.key(), chord.keyboardModifiers());
    drawn();
    return Json { { "ok", true } };
}

Json PeerWindowOps::setClipboard(const QString& path)
{
    const QImage picture(path);
    if (picture.isNull())
        return failure(u"no picture at "_s + path);
    auto* data = new QMimeData;
    data->setImageData(picture);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // The display's clipboard owner changes through the event loop.
    const bool held = waitUntil(
        [&] {
            const QMimeData* now = clipboard->mimeData();
            return now && now->hasImage() && !now->hasText();
        },
        kShowWait);
    return held ? Json { { "ok", true } } : failure(u"the clipboard did not take the file"_s);
}

Json PeerWindowOps::chooseFile(const QVariant& chosen)
{
    // The dialog answers through its route result, as its accept does.
    QObject* dialog = nullptr;
    RouteResult* outcome = nullptr;
    waitUntil(
        [&] {
            for (QObject* object : m_window->findChildren<QObject*>()) {
                if (!QByteArray(object->metaObject()->className()).contains("FileDialog"))
                    continue;
                outcome = object->property("outcome").value<RouteResult*>();
                if (outcome && !outcome->reported()) {
                    dialog = object;
                    return true;
                }
            }
            return false;
        },
        kShowWait);
    if (!dialog)
        return failure(u"no file dialog is open"_s);
    outcome->report(chosen);
    QMetaObject::invokeMethod(dialog, "close");
    return Json { { "ok", true } };
}

Json PeerWindowOps::setClipboardText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    const bool held = waitUntil([&] { return clipboard->text() == text; }, kShowWait);
    return held ? Json { { "ok", true } } : failure(u"the clipboard did not take the text"_s);
}

Json PeerWindowOps::clipPlayer() const
{
    const EchoClipPlayer* player = m_window ? m_window->findChild<EchoClipPlayer*>() : nullptr;
    if (!player)
        return Json { { "open", false } };
    return Json { { "loaded", player->loaded() }, { "failed", player->failed() }, { "playing", player->playing() },
        { "played", player->played() } };
}

} // namespace velkani::test
