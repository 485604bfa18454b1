#pragma once

// The add-ons page: the automatic-update switch, the language packs with
// their update and remove controls, the door to the reaction packs with its
// update count, the built-in ringtones and the note on GIFs. Everything is
// read from the state at each change; opening the page refreshes the
// language index and, when older than 600 s, the pack index.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class AddOnsScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(bool autoUpdate READ autoUpdate NOTIFY changed)
    Q_PROPERTY(QString autoSubtitle READ autoSubtitle NOTIFY changed)
    Q_PROPERTY(QString englishSubtitle READ englishSubtitle NOTIFY changed)
    // [{code, title, subtitle, control}] in code order; control is "update", "remove" or "".
    Q_PROPERTY(QVariantList languageRows READ languageRows NOTIFY changed)
    Q_PROPERTY(QString chooseSubtitle READ chooseSubtitle NOTIFY changed)
    Q_PROPERTY(QString languageError READ languageError NOTIFY changed)
    Q_PROPERTY(QString reactionsSubtitle READ reactionsSubtitle NOTIFY changed)
    Q_PROPERTY(bool reactionsDot READ reactionsDot NOTIFY changed)
    Q_PROPERTY(QString ringtoneSubtitle READ ringtoneSubtitle NOTIFY changed)
public:
    explicit AddOnsScreenController(QObject* parent = nullptr);

    QString intro() const;
    bool autoUpdate() const { return m_rows.autoUpdate; }
    QString autoSubtitle() const;
    QString englishSubtitle() const { return m_rows.englishSubtitle; }
    QVariantList languageRows() const { return m_rows.languageRows; }
    QString chooseSubtitle() const { return m_rows.chooseSubtitle; }
    QString languageError() const { return m_rows.languageError; }
    QString reactionsSubtitle() const { return m_rows.reactionsSubtitle; }
    bool reactionsDot() const { return m_rows.reactionsDot; }
    QString ringtoneSubtitle() const { return m_rows.ringtoneSubtitle; }

    // The language index, then the pack index at its usual age (a failure of
    // the latter is ignored).
    Q_INVOKABLE void refresh();
    // Starts the language index's refresh without waiting, for the picker.
    Q_INVOKABLE void refreshLanguageIndex();
    Q_INVOKABLE void setAutoUpdate(bool on);
    Q_INVOKABLE void updateLanguage(QQuickItem* context, const QString& code);
    Q_INVOKABLE void removeLanguage(QQuickItem* context, const QString& code);
    Q_INVOKABLE void pickRingtone(QQuickItem* context);

    void rebuild();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> refreshing();
    static QCoro::Task<> updating(QPointer<QQuickItem> messenger, QString code);
    static QCoro::Task<> removing(QPointer<QQuickItem> context, QString code, QString name);

    struct Rows {
        bool autoUpdate = true;
        QString englishSubtitle;
        QVariantList languageRows;
        QString chooseSubtitle;
        QString languageError;
        QString reactionsSubtitle;
        bool reactionsDot = false;
        QString ringtoneSubtitle;
        bool operator==(const Rows&) const = default;
    };
    Rows m_rows;
};

} // namespace velkani
