#pragma once

// The trusted contacts' page of the restore screen: the pieces of a
// recovery key pasted one at a time until enough distinct pieces of one key
// rebuild the twelve words, which the page closes with. Nothing is restored
// here.

#include "app/crypto/identity/shamir.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QQuickItem;

namespace velkani {

class ShareRecoverController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "<collected> of <needed> pieces".
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    // [{"label": "Piece i of n"}] in the order they were added.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    using QObject::QObject;

    QString counter() const;
    QVariantList chips() const;
    QString errorText() const { return m_error.value_or(QString()); }
    int need() const { return m_pieces.empty() ? 2 : m_pieces.front().t; }

    // One pasted piece; true when it was taken (the field then empties).
    Q_INVOKABLE bool add(const QString& text);
    // The paste icon: the clipboard's text as one piece.
    Q_INVOKABLE void pasteClip();
    Q_INVOKABLE void remove(int index);

Q_SIGNALS:
    void changed();
    // Enough pieces rebuilt the words: the page closes with them.
    void rebuilt(const QString& phrase);

private:
    void refuse(const QString& sentence);

    std::vector<RecoveryShare> m_pieces;
    std::optional<QString> m_error;
};

// Opens the page over `context`'s window: the rebuilt words, or none when
// the user left it.
QCoro::Task<std::optional<QString>> recoverFromShares(QQuickItem* context);

} // namespace velkani
