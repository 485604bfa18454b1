#pragma once

// The window-wide listener of the duress tap pattern. It wraps the window's
// content, sees every pointer press, release and cancel in window
// coordinates, and reports taps as cells of a 4 by 7 grid. It takes no part
// in hit testing: every event still reaches the items below unchanged.

#include "app/kit/covers/duress_tap_tracker.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPointerEvent;
class QQuickWindow;

namespace velkani {

class AppState;

class DuressTouchLayer : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // While true, taps in the top band (where the recording pill sits) do not count.
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    // The application state: where a PIN pad publishes its keypad, read as
    // each tap ends; taps inside the keypad never count.
    Q_PROPERTY(QObject* appState READ appState WRITE setAppState NOTIFY appStateChanged)
public:
    explicit DuressTouchLayer(QQuickItem* parent = nullptr);

    bool recording() const { return m_recording; }
    void setRecording(bool recording);
    QObject* appState() const;
    void setAppState(QObject* state);

Q_SIGNALS:
    void recordingChanged();
    void appStateChanged();
    void tapped(int column, int row);

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);
    void follow(QPointerEvent* event);

    QPointer<QQuickWindow> m_window;
    DuressTapTracker m_tracker;
    bool m_recording = false;
    QPointer<AppState> m_state;
};

} // namespace velkani
