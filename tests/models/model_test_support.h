#pragma once

// Small helpers shared by the model tests.

#include "app/models/message.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velkani::test {

inline QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The ids of `list`, in its order.
inline QStringList ids(const QList<Message>& list)
{
    QStringList out;
    for (const Message& m : list)
        out.append(m.id());
    return out;
}

} // namespace velkani::test
