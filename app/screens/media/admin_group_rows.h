#pragma once

// The rows of the group picker a photo goes to as a group's photo: every
// group the user administers (no Echo link, not ended), in the chat list's
// order, as maps of id (the chat id), label (how the chat is named), name
// (for the initials) and avatarPath (the group's photo, or empty).

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class AdminGroupRows : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
public:
    explicit AdminGroupRows(QObject* parent = nullptr);

    const QVariantList& rows() const { return m_rows; }

private:
    QVariantList m_rows;
};

} // namespace velkani
