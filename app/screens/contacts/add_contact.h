#pragma once

// Adding a contact: the singleton that opens the add contact sheet from
// anywhere (the compose menu, the empty chat list, the settings header), and
// the sheet's controller: the user's invite link, what the handle field
// accepts, the add action and sharing the invite.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class AddContact : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Opens the add contact sheet over the window of `context` and returns
    // at once; nothing when the item is in no window.
    Q_INVOKABLE void showAddContactSheet(QQuickItem* context);
};

class AddContactForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The app invite link; empty without an account.
    Q_PROPERTY(QString inviteLink READ inviteLink NOTIFY changed)
    Q_PROPERTY(bool hasInvite READ hasInvite NOTIFY changed)
    Q_PROPERTY(bool connectedMode READ connectedMode NOTIFY changed)
    // The handle field's hint, English.
    Q_PROPERTY(QString handleHint READ handleHint NOTIFY changed)
    // The user's own Account ID, for the other person to type; empty without an account.
    Q_PROPERTY(QString accountId READ accountId NOTIFY changed)
public:
    static inline const QString kNotAnInvite = QStringLiteral("Paste their invite link or Account ID to connect.");
    // A :Handle typed in connected mode: handles are kept on the devices that
    // chat, and no directory can find an account by one.
    static inline const QString kHandleNotFindable = QStringLiteral(
        "A :Handle can\u2019t be looked up. Paste their invite link or the Account ID on their Add :Handle sheet.");
    // Added after the add switched the relay connection on.
    static inline const QString kSwitchedOn
        = QStringLiteral("\u201CConnect to relay\u201D is now on, so you can reach them.");

    explicit AddContactForm(QObject* parent = nullptr);

    QString inviteLink() const { return m_inviteLink.value_or(QString()); }
    bool hasInvite() const { return m_inviteLink.has_value(); }
    bool connectedMode() const { return m_connected; }
    QString handleHint() const;
    QString accountId() const { return m_accountId; }

    // The typed text without the product prefix a shown handle carries
    // ("Velkani:" or "velkani:" before an Account ID); app links stay whole.
    static QString withoutHandlePrefix(const QString& typed);

    // Adds the contact typed into the handle field with the label; notices go
    // over the window of `from`. Ignored while an add runs.
    Q_INVOKABLE void add(QQuickItem* from, const QString& handleText, const QString& label);
    // Shares the invite link with its picture.
    Q_INVOKABLE void share(QQuickItem* from);

Q_SIGNALS:
    void changed();
    // The contact was added: the sheet closes.
    void added();

private:
    void refresh();
    QCoro::Task<> runAdd(QPointer<QQuickItem> messenger, QString handleText, QString label);

    std::optional<QString> m_inviteLink;
    bool m_connected = false;
    QString m_accountId;
    bool m_adding = false;
};

} // namespace velkani
