#pragma once

// The call note editor's work: a new note (with the call or recording it
// belongs to) or an existing one by key, saved or deleted through the
// state's call notes. The sheet around it is CallNoteEditor.qml.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class CallNoteEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The key of the note edited; empty for a new note.
    Q_PROPERTY(QString noteId MEMBER m_noteId NOTIFY changed)
    Q_PROPERTY(QString call MEMBER m_call NOTIFY changed)
    Q_PROPERTY(QString rec MEMBER m_rec NOTIFY changed)
    // The longest title that can be typed.
    Q_PROPERTY(int titleMax READ titleMax CONSTANT)
public:
    static constexpr int kTitleMax = 60;

    using QObject::QObject;

    static int titleMax() { return kTitleMax; }

    // The Title field's first text: `title` when not empty, else `initialTitle`.
    Q_INVOKABLE static QString startTitle(const QString& title, const QString& initialTitle);
    // Stores the note: the title trimmed (blank: "Call note"), the body as typed.
    Q_INVOKABLE void save(const QString& title, const QString& body);
    Q_INVOKABLE void remove();

    // A note's row: its title trimmed or "Call note", its text or the hint
    // for an empty one.
    Q_INVOKABLE static QString rowTitle(const QString& title);
    Q_INVOKABLE static QString rowText(const QString& body);

Q_SIGNALS:
    void changed();

private:
    QString m_noteId;
    QString m_call;
    QString m_rec;
};

} // namespace velkani
