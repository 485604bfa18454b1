#pragma once

// The grid of the recovery words: how many columns a width takes and where
// each word sits, filled row by row.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velkani {

class RecoveryWordsGrid : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // 3 from 440 px on, else 2.
    Q_INVOKABLE static int columnsFor(qreal width) { return width >= 440 ? 3 : 2; }
    // The rows `words` words fill in `columns` columns, the last one maybe
    // short.
    Q_INVOKABLE static int rowsFor(int words, int columns) { return (words + columns - 1) / columns; }
};

} // namespace velkani
