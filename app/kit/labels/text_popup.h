#pragma once

// One text in a centred chrome dialog: read it, copy it, share it, and edit
// it either in place (the new text goes to a save step) or in the caller's
// own editor. The popup's states: viewing, editing, saving; a failed save
// goes back to editing with the typed text, a successful one to viewing the
// new text. Closing drops unsaved typing, and a save still under way no
// longer changes the closed popup.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>

class QQuickItem;

namespace velkani {

struct TextPopupArgs {
    QString icon;
    QString shareSubject;
    QString body;
    QString title;
    QString subtitle;
    // Selecting, copying and sharing the text.
    bool allowExport = true;
    // The caller's editor; it takes over after the popup has closed.
    std::function<void()> onEdit;
    // Stores an edited text; a failure (an exception) keeps the editor open.
    std::function<QCoro::Task<>(QString text)> onSaveText;
};

// Completes once the popup has closed (and handed over to onEdit).
QCoro::Task<> showTextPopup(QQuickItem* context, TextPopupArgs args);

class TextPopupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by showTextPopup")
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool allowExport READ allowExport CONSTANT)
    // Whether an Edit action is offered (the caller's editor or in place).
    Q_PROPERTY(bool editable READ editable CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
public:
    explicit TextPopupController(TextPopupArgs args, QObject* parent = nullptr);

    QString icon() const { return m_args.icon; }
    QString title() const { return m_args.title; }
    QString subtitle() const { return m_args.subtitle; }
    bool allowExport() const { return m_args.allowExport; }
    bool editable() const { return m_args.onEdit || m_args.onSaveText; }
    const QString& text() const { return m_text; }
    bool editing() const { return m_editing; }
    bool saving() const { return m_saving; }

    // The text to the clipboard, then the "Copied" notice over `popup`.
    Q_INVOKABLE void copy(QQuickItem* popup);
    // The text to the share sheet with the share subject.
    Q_INVOKABLE void share(QQuickItem* popup);
    // Hands over to the caller's editor (closing the popup first), else
    // starts editing in place.
    Q_INVOKABLE void edit();
    // Leaves editing; the text stays as it was.
    Q_INVOKABLE void cancelEdit();
    // Stores `typed` as it is (not trimmed) through the save step.
    Q_INVOKABLE void save(QQuickItem* popup, const QString& typed);

    // The popup has closed: results arriving later change nothing.
    void markClosed() { m_closed = true; }
    const TextPopupArgs& args() const { return m_args; }

Q_SIGNALS:
    void changed();
    // The caller's editor takes over: the popup closes, then it opens.
    void handOverRequested();

private:
    QCoro::Task<> saving(QPointer<QQuickItem> popup, QString typed);

    TextPopupArgs m_args;
    QString m_text;
    bool m_editing = false;
    bool m_saving = false;
    bool m_closed = false;
};

} // namespace velkani
