#pragma once

// The peer program's window mode: one real window showing the conversation
// screen of one chat, or the app's home, over the peer's own state, on the
// display the program was started on (QT_QPA_PLATFORM and DISPLAY), and what
// a test does with it: activate it, click an item, type keys, read which
// items show and which texts are drawn, and save a picture of it.
//   {"op":"window",chat[,"x","y","width","height"]} -> {"ok":true} once drawn
//   {"op":"window","home":true[,"x",...]}    -> {"ok":true} once drawn
//   {"op":"app"[,"x",...]}                   -> {"ok":true} once drawn (the whole app, peer_app_host.h)
//   {"op":"activate"}                        -> {"active":bool}
//   {"op":"click","name":objectName}         -> {"ok":true}
//   {"op":"keys","text":text}                -> {"ok":true}
//   {"op":"key","key":"Return"|"Escape"}     -> {"ok":true}
//   {"op":"shown"[,"under":objectName],"names":[objectName...]} -> {"shown":[objectName...]}
//   {"op":"textShown"[,"under":objectName],"text":text} -> {"shown":bool}
//   {"op":"texts","name":objectName}         -> {"texts":[text...]} drawn under the item, in tree order
//   {"op":"bubbles"}                         -> {"bubbles":[{"text","sender"}...]}
//   {"op":"shot","path":file}                -> {"width","height"}
//   {"op":"picture"[,"under":objectName],"name":objectName} -> {"dark","bright","changed"}: the parts of the
//                                               shown item's drawn pixels that are near black, near white, and
//                                               not as they were at the first look at it (-1 at that look)
//   {"op":"rightClick","name":objectName}    -> {"ok":true} once the item shows
//   {"op":"scrollTo","name":objectName}      -> {"ok":true} once the mouse wheel brought the item wholly in view
//   {"op":"shortcut","keys":"Ctrl+V"}        -> {"ok":true}
//   {"op":"setClipboard","path":file}        -> {"ok":true} (the file's picture, as a screenshot tool copies one)
//   {"op":"setClipboard","text":text}        -> {"ok":true} (plain text, as an editor copies it)
//   {"op":"watchText"[,"under":objectName],"text":text} -> {"ok":true}: from now on every frame the window
//                                               swaps is checked for the text, drawn as textShown reads it
//   {"op":"drawnAt","text":text}             -> {"at":ms since the epoch of the first watched frame that drew it, or
//   null}
//   {"op":"chooseFile","path":file}          -> {"ok":true} (the file chosen in the file dialog the window opened)
//   {"op":"chooseFile","paths":[file...]}    -> {"ok":true} (the files chosen in a dialog of many)
//   {"op":"clipPlayer"}                      -> {"loaded","failed","playing","played"} of the open clip
//                                               screen's player, or {"open": false} without one
// The window hosts its screen as the app's does (peer_window_host.h): a
// paste reads the clipboard through the host's files channel, and pages the
// screen pushes open on the window's navigator.
// An item shows when it and its parents are visible, its drawn opacity is
// above 1 % and some of it lies inside the window and every clipping parent.

#include "app/util/json.h"

#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velkani {
class AppState;
class Conversation;
} // namespace velkani

namespace velkani::test {

class PeerAppHost;
class PeerWindowHost;

class PeerWindowOps {
public:
    explicit PeerWindowOps(AppState& state);
    ~PeerWindowOps();
    PeerWindowOps(const PeerWindowOps&) = delete;
    PeerWindowOps& operator=(const PeerWindowOps&) = delete;

    static bool handles(const std::string& op);
    // `chat` is the conversation the request names; only "window" needs it.
    Json answer(const Json& request, const Conversation* chat);
    // The whole app through its entry point in a window of its own; the
    // caller has shut the peer's own state down, as the app builds one.
    Json openApp(const Json& request);
    // Whether the window holds the whole app, whose state then stands in AppScope.
    bool holdsApp() const { return m_app != nullptr; }

private:
    // Shows the window component `qml` made with `properties`.
    Json open(const Json& request, const char* qml, const QVariantMap& properties);
    // Places, shows and waits for the first frame of the window made.
    Json show(const Json& request);
    Json activate();
    Json click(const QString& name);
    Json keys(const QString& text);
    Json key(const std::string& name);
    Json shown(const Json& request) const;
    Json textShown(const Json& request) const;
    Json texts(const QString& name) const;
    Json watchText(const Json& request);
    Json drawnAt(const QString& text) const;
    // Each of `frames` frames asked for and drawn in turn: the time from one
    // frame drawn to the next, in milliseconds.
    Json frameTimes(int frames);
    // Notes, for each watched text not seen yet, whether the frame just swapped drew it.
    void checkWatched();
    // The message list's drawn text bubbles top to bottom, each with its
    // text and the sender's name above it (empty when none shows).
    Json bubbles() const;
    Json shot(const QString& path);
    Json picture(const Json& request);
    // The message actions' ops (peer_window_actions.cpp).
    static bool handlesAction(const std::string& op);
    Json action(const Json& request);
    Json rightClick(const QString& name);
    Json scrollTo(const QString& name);
    Json shortcut(const QString& keys);
    static Json setClipboard(const QString& path);
    static Json setClipboardText(const QString& text);
    // `chosen`: one file's address, or a list of them for a dialog of many.
    Json chooseFile(const QVariant& chosen);
    Json clipPlayer() const;

    // Clicks the middle of `target` once it stopped moving.
    void clickAt(QQuickItem& target, Qt::MouseButton button = Qt::LeftButton);
    QQuickItem* item(const QString& name) const;
    // The item a request's "under" names (the window's content without
    // one); null when it does not show.
    QQuickItem* searchRoot(const Json& request) const;
    bool shows(const QQuickItem& item) const;
    // The part of `item` inside the window and every clipping parent, in the scene.
    QRectF visiblePart(const QQuickItem& item) const;
    // Whether all of `item` lies inside the window and every clipping parent.
    bool wholly(const QQuickItem& item) const;
    // The first item called `name` under `root` (itself included) that shows.
    QQuickItem* findShown(QQuickItem* root, const QString& name) const;
    // The first item under `root` that shows and draws a text containing `text`.
    QQuickItem* drawing(QQuickItem* root, const QString& text) const;
    // Waits until the window drew a frame after everything changed so far.
    bool drawn();

    QPointer<AppState> m_state;
    // The last look at each item a "picture" request named.
    std::map<QString, QImage> m_pictures;
    std::unique_ptr<QQmlEngine> m_engine;
    // Outlives the window, whose app speaks through it.
    std::unique_ptr<PeerAppHost> m_app;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<PeerWindowHost> m_host;
    // The texts watched, each with where it is looked for and the time of
    // the first frame that drew it.
    struct Watched {
        QString under;
        std::optional<qint64> at;
    };
    std::map<QString, Watched> m_watched;
    QMetaObject::Connection m_watching;
};

} // namespace velkani::test
