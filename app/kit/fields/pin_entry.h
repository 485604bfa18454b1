#pragma once

// The PIN pad's rules: digits typed on the keypad or the keyboard up to the
// wanted length, Backspace, the completion call, the reset rules of the
// caller's configuration, and where the keypad lies on screen, published to
// the application state after every frame so the duress layer can ignore
// taps on it. The pad only collects digits; checking them is the caller's.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;

class PinEntryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY lengthChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // A change of either follows the reset rules.
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(int resetCounter READ resetCounter WRITE setResetCounter NOTIFY resetCounterChanged)
    Q_PROPERTY(QString typed READ typed NOTIFY typedChanged)
    // The keypad whose window rectangle is published.
    Q_PROPERTY(QQuickItem* keypad READ keypad WRITE setKeypad NOTIFY keypadChanged)
public:
    explicit PinEntryController(QObject* parent = nullptr);
    // Clears the published rectangle.
    ~PinEntryController() override;

    int length() const { return m_length; }
    void setLength(int length);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const QString& errorText() const { return m_error; }
    void setErrorText(const QString& text);
    int resetCounter() const { return m_resetCounter; }
    void setResetCounter(int counter);
    const QString& typed() const { return m_typed; }
    QQuickItem* keypad() const { return m_keypad; }
    void setKeypad(QQuickItem* keypad);

    // Types one digit; ignored while disabled or complete. The digit that
    // completes the PIN calls `done` before this returns.
    Q_INVOKABLE void tap(const QString& digit);
    // Deletes the last digit, while enabled.
    Q_INVOKABLE void back();
    // A key press or repeat of the keyboard: true when the pad handled it
    // (Backspace and single digits, also when ignored), false to let it
    // travel on to the page.
    Q_INVOKABLE bool key(int key, const QString& text);

    // Stores the keypad's window rectangle when it is laid out and differs
    // from the stored one; runs after every frame.
    void publishRect();

Q_SIGNALS:
    void lengthChanged();
    void enabledChanged();
    void errorTextChanged();
    void resetCounterChanged();
    void typedChanged();
    void keypadChanged();
    void done(const QString& digits);
    // A digit was typed while the pad's focus item may lack the focus.
    void focusWanted();

private:
    void clear();
    void watch(QQuickWindow* window);

    int m_length = 6;
    bool m_enabled = true;
    QString m_error;
    int m_resetCounter = 0;
    QString m_typed;
    QPointer<QQuickItem> m_keypad;
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_frames;
    // The state the rectangle was last written to, to clear it there.
    QPointer<AppState> m_publishedTo;
};

} // namespace velkani
