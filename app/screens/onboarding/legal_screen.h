#pragma once

// The legal documents screen's logic behind LegalScreen.qml: the copies of
// the privacy policy and the terms that ship with the app, read from
// :/velkani/assets/legal/<name>.json once each while the screen lives, and
// the sentence shown when a copy cannot be read.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

namespace velkani {

class LegalDocuments : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fallbackText READ fallbackText CONSTANT)
public:
    using QObject::QObject;

    // {"title", "blocks": [{"t", "x"}]} with every "x" as text; an empty map
    // when the copy is missing, unreadable or not a JSON object (not kept,
    // so asking again reads again).
    Q_INVOKABLE QVariantMap load(const QString& name);
    // How many copies were read from the app's files so far.
    int reads() const { return m_reads; }

    static QString fallbackText(const QString& webOrigin);
    static QString fallbackText();

private:
    std::map<QString, QVariantMap> m_loaded;
    int m_reads = 0;
};

} // namespace velkani
