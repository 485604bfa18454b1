#pragma once

// The transcript-language picker: the device's own language and the
// offered languages, each with what the host's speech engine says of it
// ("ready", "downloads on first use", "not on this device" or nothing when
// the engine lists nothing), the stored choice marked. The host's lists are
// read once, when the picker opens, for the language in effect.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace velkani {

class TranscriptLanguageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // {tag, label, status, selected}: the device's row (tag "") first, then
    // the offered languages in their order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    explicit TranscriptLanguageController(QObject* parent = nullptr);

    QVariantList rows() const;

    // The status of `tag` against the lower-case tags ready and available,
    // which hold their tags' language parts too (matched whole or by the
    // part before the first "-").
    static QString statusOf(const QString& tag, const QSet<QString>& ready, const QSet<QString>& available);
    // Ready = "installed"; available = "supported" and "translate".
    void setLists(const QMap<QString, QStringList>& lists);

    // Stores the tag ("" for the device's language).
    Q_INVOKABLE void choose(const QString& tag);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> readLists();

    QSet<QString> m_ready;
    QSet<QString> m_available;
};

} // namespace velkani
