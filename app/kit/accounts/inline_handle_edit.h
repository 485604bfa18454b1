#pragma once

// The inline handle editor's state: viewing or editing, busy while the
// owner's save function runs, and the sentence it answered. The editor
// checks and stores nothing itself; an answer that arrives after the editor
// is gone changes nothing.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velkani {

class InlineHandleEdit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The user's handle; empty when there is none.
    Q_PROPERTY(QString handle READ handle WRITE setHandle NOTIFY handleChanged)
    // The field's text.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The save function's sentence (English), empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    static constexpr qsizetype kMaxLength = 21;

    // Receives the typed text as it stands; answers a sentence on failure.
    using Save = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    using QObject::QObject;

    QString handle() const { return m_handle; }
    void setHandle(const QString& handle);
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool editing() const { return m_editing; }
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    void setSave(Save save) { m_save = std::move(save); }

    Q_INVOKABLE void start();
    // Ignored while busy.
    Q_INVOKABLE void save();
    // Ignored while busy.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void handleChanged();
    void textChanged();
    void editingChanged();
    void busyChanged();
    void errorChanged();
    // Editing started: the field should take the focus.
    void started();

private:
    void setEditing(bool editing);
    void setBusy(bool busy);
    void setError(const QString& error);
    static QCoro::Task<> run(QPointer<InlineHandleEdit> self, Save save, QString text);

    QString m_handle;
    QString m_text;
    bool m_editing = false;
    bool m_busy = false;
    QString m_error;
    Save m_save;
};

} // namespace velkani
