#pragma once

// Installations in real windows: a virtual X display wide enough for their
// windows side by side, each peer program showing the conversation screen
// of one chat there, and what a test asks of a window: clicks by object
// name, keys, which items and texts show, and pictures of every window at
// each stage, saved to the folder the test prints (VELKANI_SCREENSHOT_DIR,
// else a fresh one under the build folder).

#include "tests/e2e/installations_fixture.h"
#include "tests/e2e/virtual_display.h"

#include <QString>

#include <memory>
#include <string>

namespace velkani::test {

class WindowsTest : public InstallationsTest {
protected:
    static constexpr int kWindowHeight = 760;
    static constexpr std::chrono::seconds kStageWait { 30 };
    // The conversation's list of bubbles, by its key.
    static constexpr char kMessageList[] = "message-list";
    // The composer's text field and the home screen, by their keys.
    static constexpr char kComposerField[] = "composer-field";
    static constexpr char kHome[] = "screen.HomeScreen";
    // The PIN the tests choose for an account.
    static inline const QString kPin = QStringLiteral("582914");

    // A display for `count` windows of `width`, then `count` installations
    // that know each other; a failure is fatal to the test.
    void startWindows(int count, int width);
    // Only the display for `count` windows of `width` and the pictures' folder.
    void startDisplay(int count, int width);
    // Opens installation `index`'s window on `chat`, in its place from the left.
    void openWindow(int index, const Json& chat);
    // Opens the whole app in installation `index`'s window, in its place.
    void openApp(int index);

    // Saves every open window as "<n>-<stage>-<letter>.png".
    void shoot(const std::string& stage);

    static bool activated(PeerProcess& program);
    // Clicks the item called `name`.
    static Json click(PeerProcess& program, const std::string& name);
    static Json typeText(PeerProcess& program, const QString& text);
    static Json press(PeerProcess& program, const char* key);
    // The names of `names` that show, under the item called `under` when given.
    static Json shownOf(PeerProcess& program, const Json& names, const QString& under = {});
    static bool shows(PeerProcess& program, const QString& name, const QString& under = {});
    // Whether the item called `under` (the message list unless given) draws `text`.
    static bool textShown(
        PeerProcess& program, const QString& text, const QString& under = QString::fromLatin1(kMessageList));
    // The status the bubble of row `id` draws once it settled ("sending" ...
    // "read", or "expired"), else "none" or the keys shown while they cross-fade.
    static std::string statusIcon(PeerProcess& program, const QString& id);
    // Whether the item called `name` draws the test camera's picture: mostly
    // black, with a white ball that moves away from where the first look saw it.
    static bool drawsMovingBall(PeerProcess& program, const QString& name);
    // Whether the item called `name` (under `under` when given) draws a lit
    // picture, as a shared screen of the test windows is: over a twentieth
    // of it not near black.
    static bool drawsLitPicture(PeerProcess& program, const QString& name, const QString& under = {});
    // The bubbles the message list draws, top to bottom: [{"text", "sender"}...].
    static Json drawnBubbles(PeerProcess& program);
    // The local id of `program`'s one stored copy of `text` in `chat`; empty until there is one.
    static QString storedId(PeerProcess& program, const Json& chat, const QString& text);

    int m_width = 0;

private:
    testing::AssertionResult makeShotFolder();

    std::unique_ptr<VirtualDisplay> m_display;
    std::vector<bool> m_open;
    QString m_shots;
    int m_stage = 0;
};

} // namespace velkani::test
