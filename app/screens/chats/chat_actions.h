#pragma once

// The actions sheet of one chat-list row: which entries it holds for a
// person (a one-to-one chat, a request, a blocked or archived chat), for
// the official account and for a group, and what each does once the sheet
// has closed: one call into the state, a page pushed by name, or a flow of
// its own (the export chooser and hand-off, the rename prompt, the delete
// and leave questions).

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AppState;
class Conversation;

// The rename prompt of a person or Focus chat ("Edit name"), then the
// rename; its outcome shows as a notice over `context` while it is there.
QCoro::Task<> renameChat(QPointer<QQuickItem> context, QPointer<AppState> state, Conversation conversation);

class ChatActionsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // What the row hands the sheet.
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(bool archived READ archived WRITE setArchived NOTIFY inputsChanged)
    Q_PROPERTY(bool blocked READ blocked WRITE setBlocked NOTIFY inputsChanged)

    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // [{key, label, icon, danger}] in the sheet's order; labels in English.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
public:
    struct Entry {
        QString key;
        QString label;
        QString icon;
        bool danger = false;
        bool operator==(const Entry&) const = default;
    };

    explicit ChatActionsController(QObject* parent = nullptr);

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    bool archived() const { return m_archived; }
    void setArchived(bool on);
    bool blocked() const { return m_blocked; }
    void setBlocked(bool on);

    bool known() const { return m_known; }
    const QString& title() const { return m_title; }
    QVariantList entries() const;
    QStringList labels() const;

    // Closes the sheet, then runs the entry `key`. `from` is what outlives
    // the sheet (the navigator it was pushed on): later pages, prompts and
    // notices show over its window, and flows end quietly once it is gone.
    Q_INVOKABLE void choose(QQuickItem* from, const QString& key);

Q_SIGNALS:
    void inputsChanged();
    void changed();
    void closeRequested();

private:
    void rebuild();

    QString m_contactId;
    bool m_archived = false;
    bool m_blocked = false;
    bool m_known = false;
    bool m_chosen = false;
    QString m_title;
    QList<Entry> m_entries;
};

} // namespace velkani
