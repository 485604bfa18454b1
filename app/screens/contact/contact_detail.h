#pragma once

// The contact's details page of one chat: who the chat is with (avatar,
// name and marks, online label, account id or handle, circle, the line
// under the name, the status) and its controls as action buttons and rows.
// The page acts on none of them: each control closes it and reports its key
// to the opener's RouteResult; going back reports nothing. Rebuilt from the
// application state on every notification.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velkani {

class AppState;
class Conversation;

// One button or row of the page. Texts are English.
struct ProfileEntry {
    enum class Tone { gradient, primary, danger };

    QString key;
    QString label;
    QString second;
    QString icon;
    // The icon drawn filled (a set star, timer or protection).
    bool filled = false;
    Tone tone = Tone::gradient;
    bool danger = false;
    // The on/off badge at the end of the row, with its object name.
    std::optional<bool> badge;
    QString badgeKey;

    bool operator==(const ProfileEntry&) const = default;
};

// The action buttons, the settings rows and the closing rows of the chat,
// in order; each entry only under its condition.
QList<ProfileEntry> profileActions(const Conversation& conversation);
QList<ProfileEntry> profileSettingsRows(const AppState& state, const Conversation& conversation);
QList<ProfileEntry> profileClosingRows(const AppState& state, const Conversation& conversation);

class ContactDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY contactIdChanged)
    // Where the key the page closes with goes; none is reported on going back.
    // A RouteResult.
    Q_PROPERTY(QObject* outcome READ outcome WRITE setOutcome NOTIFY outcomeChanged)

    Q_PROPERTY(bool known READ known NOTIFY changed)
    Q_PROPERTY(QString initials READ initials NOTIFY changed)
    Q_PROPERTY(QString avatarPath READ avatarPath NOTIFY changed)
    // The avatar's account id: none for groups.
    Q_PROPERTY(QString avatarAccount READ avatarAccount NOTIFY changed)
    Q_PROPERTY(bool group READ group NOTIFY changed)
    Q_PROPERTY(bool focus READ focus NOTIFY changed)
    Q_PROPERTY(bool official READ official NOTIFY changed)
    Q_PROPERTY(bool online READ online NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool starred READ starred NOTIFY changed)
    // "Online"/"Offline" beside the name of a person whose presence is known
    // (or, unknown, who is stored as online).
    Q_PROPERTY(bool onlineLabelShown READ onlineLabelShown NOTIFY changed)
    // The account id card's id: a person's linked account, else empty.
    Q_PROPERTY(QString cardAccount READ cardAccount NOTIFY changed)
    // The handle line of a chat without an account id that is no group.
    Q_PROPERTY(QString handleLine READ handleLine NOTIFY changed)
    Q_PROPERTY(QString circleName READ circleName NOTIFY changed)
    // English; empty when there is none. Green for an online person.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool subtitleGreen READ subtitleGreen NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    // Maps of key, label, second, icon, filled, tone ("gradient", "primary",
    // "danger"), danger, hasBadge, badgeOn and badgeKey.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
    Q_PROPERTY(QVariantList settingsRows READ settingsRows NOTIFY changed)
    Q_PROPERTY(QVariantList closingRows READ closingRows NOTIFY changed)
public:
    explicit ContactDetailController(QObject* parent = nullptr);
    // A page that goes without a choice reports none.
    ~ContactDetailController() override;

    const QString& contactId() const { return m_contactId; }
    void setContactId(const QString& id);
    QObject* outcome() const { return m_outcome; }
    void setOutcome(QObject* outcome);

    bool known() const { return m_known; }
    const QString& initials() const { return m_initials; }
    const QString& avatarPath() const { return m_avatarPath; }
    const QString& avatarAccount() const { return m_avatarAccount; }
    bool group() const { return m_group; }
    bool focus() const { return m_focus; }
    bool official() const { return m_official; }
    bool online() const { return m_online; }
    const QString& name() const { return m_name; }
    bool verified() const { return m_verified; }
    bool starred() const { return m_starred; }
    bool onlineLabelShown() const { return m_onlineLabelShown; }
    const QString& cardAccount() const { return m_cardAccount; }
    const QString& handleLine() const { return m_handleLine; }
    const QString& circleName() const { return m_circleName; }
    const QString& subtitle() const { return m_subtitle; }
    bool subtitleGreen() const { return m_subtitleGreen; }
    const QString& status() const { return m_status; }
    QVariantList actions() const;
    QVariantList settingsRows() const;
    QVariantList closingRows() const;

    // A control of `page` was chosen: reports `key` and pops the page.
    Q_INVOKABLE void close(QQuickItem* page, const QString& key);

Q_SIGNALS:
    void contactIdChanged();
    void outcomeChanged();
    void changed();

private:
    void rebuild();
    void readLines(const AppState& state, const Conversation& conversation);

    QString m_contactId;
    QPointer<QObject> m_outcome;
    bool m_known = false;
    QString m_initials;
    QString m_avatarPath;
    QString m_avatarAccount;
    bool m_group = false;
    bool m_focus = false;
    bool m_official = false;
    bool m_online = false;
    QString m_name;
    bool m_verified = false;
    bool m_starred = false;
    bool m_onlineLabelShown = false;
    QString m_cardAccount;
    QString m_handleLine;
    QString m_circleName;
    QString m_subtitle;
    bool m_subtitleGreen = false;
    QString m_status;
    QList<ProfileEntry> m_actions;
    QList<ProfileEntry> m_settingsRows;
    QList<ProfileEntry> m_closingRows;
};

} // namespace velkani
