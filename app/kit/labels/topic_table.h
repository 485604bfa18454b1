#pragma once

// TopicTable (QML singleton): the Echo topic table as the topic chips and
// the topic picker read it: each topic's code, label, icon name in the
// Material Icons font and colour, and the picker's tap rule.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace velkani {

class TopicTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The font family whose ligatures draw the icons.
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)
public:
    static TopicTable* instance();
    static TopicTable* create(QQmlEngine*, QJSEngine*);

    static QString iconFamily();
    // The known topics among `codes`, in their order, as {code, label,
    // icon, colour}; unknown codes are left out.
    Q_INVOKABLE QVariantList topics(const QStringList& codes) const;
    // Every topic, in the picker's order.
    Q_INVOKABLE QVariantList everyTopic() const;
    // The selection after tapping `code`: appended, or removed when picked;
    // a fourth pick changes nothing.
    Q_INVOKABLE QStringList toggled(const QStringList& selection, const QString& code) const;

private:
    TopicTable() = default;
};

} // namespace velkani
