#pragma once

// The logic behind TrustedContactsScreen.qml and HeldSharesScreen.qml, the
// two pages of recovery through trusted contacts. The first splits the
// recovery key among 3 to 5 chosen contacts (any 2 of 3, or 3 of 4 or 5,
// bring it back), lists who holds a piece and takes every piece back after
// a question. The second lists the pieces this account holds for others and
// opens one as a sheet to show, copy, send or delete. The state does the
// splitting, sending and storing; both pages follow its notifications.

#include "app/state/backup/recovery_shares.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class AppState;

class TrustedContactsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {name, label, held}: one row per holder, in piece order.
    Q_PROPERTY(QVariantList holders READ holders NOTIFY changed)
    // {name, label}: holders of an earlier set not yet told to give their
    // piece back; they are told once the app is connected.
    Q_PROPERTY(QVariantList untold READ untold NOTIFY changed)
    // "Holding a piece · any <t> of <n> bring you back"; empty without holders.
    Q_PROPERTY(QString holdersLabel READ holdersLabel NOTIFY changed)
    // {accountId, name, chosen}: the contacts that may hold a piece.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool canHandOut READ canHandOut NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
public:
    static constexpr int kFewest = 3;
    static constexpr int kMost = 5;

    explicit TrustedContactsController(QObject* parent = nullptr);

    // The threshold for `people` holders: 3 for four or five, else 2.
    static int thresholdFor(qsizetype people) { return people > 3 ? 3 : 2; }
    // The line under the picker for `chosen` people.
    static QString countLineFor(qsizetype chosen);
    // One-to-one chats of accepted, unblocked accounts, in the list's order.
    static QList<Conversation> _candidates(const AppState& state);

    QVariantList holders() const;
    QVariantList untold() const;
    QString holdersLabel() const;
    QVariantList candidates() const;
    QString countLine() const { return countLineFor(m_chosen.size()); }
    bool canHandOut() const;
    bool busy() const { return m_busy; }

    // A tick adds the account while fewer than five are chosen; an untick removes it.
    Q_INVOKABLE void toggle(const QString& accountId);
    Q_INVOKABLE void handOut(QQuickItem* context);
    Q_INVOKABLE void takeBack(QQuickItem* context);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _setup(QPointer<QQuickItem> context);
    QCoro::Task<> _remove(QPointer<QQuickItem> context);

    // Account ids in the order they were ticked.
    QStringList m_chosen;
    bool m_busy = false;
};

class HeldSharesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {name, line}: one row per piece held for someone else, in stored order.
    Q_PROPERTY(QVariantList pieces READ pieces NOTIFY changed)
public:
    explicit HeldSharesController(QObject* parent = nullptr);

    QVariantList pieces() const;
    // The piece at `index` for its sheet, {title, text}, kept for the
    // sheet's actions; empty for one that cannot be read.
    Q_INVOKABLE QVariantMap open(int index);
    // The sheet's actions on the piece last opened.
    Q_INVOKABLE void copyOpen(QQuickItem* context);
    Q_INVOKABLE void sendOpen(QQuickItem* context);
    // Deletes it without a question.
    Q_INVOKABLE void deleteOpen();

Q_SIGNALS:
    void changed();

private:
    std::optional<HeldShare> m_open;
};

} // namespace velkani
