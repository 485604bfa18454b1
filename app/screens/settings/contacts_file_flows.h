#pragma once

// The Back-Up & Storage hub's contacts rows: the export writes the contacts
// file into the private temporary folder, asks for a folder and copies it
// there; the temporary file is deleted once copied, when copying fails and
// when no folder was picked. The import reads a picked file as strict UTF-8
// and adds its contacts. Each ends in one notice over the page.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class ContactsFileFlows : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;

    // Writes the file; `folderWanted` then asks for the folder to copy it to.
    Q_INVOKABLE void exportContacts(QQuickItem* page);
    // The picked folder, or an empty one when the picker was cancelled.
    Q_INVOKABLE void saveInto(QQuickItem* page, const QUrl& folder);
    Q_INVOKABLE void importFrom(QQuickItem* page, const QUrl& file);

Q_SIGNALS:
    void folderWanted();

private:
    QCoro::Task<> runExport(QPointer<QQuickItem> page);
    QCoro::Task<> runImport(QPointer<QQuickItem> page, QString path);

    // The written file waiting for its folder.
    std::optional<QString> m_written;
};

} // namespace velkani
