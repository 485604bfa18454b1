#pragma once

// The logic of a new place's set-up page, behind PlaceSetupScreen.qml: the
// kind's fields as typed, "Check and add" (the form read, a trial
// destination that must reach the place and write there, the SFTP server's
// key asked of the user, then the place stored with its secret apart and an
// off plan turned weekly), and a private key read from a picked file.

#include "app/screens/backup/place_setup_form.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PlaceSetupController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    // "path" and "label" of a synced folder.
    Q_PROPERTY(QVariantMap initial READ initial WRITE setInitial NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    // [{key, label, hint, secret, number, lines}] in form order.
    Q_PROPERTY(QVariantList fields READ fields NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY changed)
    Q_PROPERTY(bool ftpTls READ ftpTls WRITE setFtpTls NOTIFY changed)
    Q_PROPERTY(bool emailSsl READ emailSsl WRITE setEmailSsl NOTIFY changed)
public:
    explicit PlaceSetupController(QObject* parent = nullptr);

    const QString& kind() const { return m_input.kind; }
    void setKind(const QString& kind);
    QVariantMap initial() const;
    void setInitial(const QVariantMap& initial);
    QString title() const;
    QString explanation() const;
    QString icon() const;
    QVariantList fields() const;
    bool busy() const { return m_busy; }
    const QString& error() const { return m_error; }
    QString folder() const { return m_input.folder.value_or(QString()); }
    void setFolder(const QString& folder);
    bool ftpTls() const { return m_input.ftpTls; }
    void setFtpTls(bool on);
    bool emailSsl() const { return m_input.emailSsl; }
    void setEmailSsl(bool on);

    Q_INVOKABLE QString value(const QString& key) const;
    Q_INVOKABLE void setValue(const QString& key, const QString& text);
    // The private key field from a key file; false when it cannot be read.
    Q_INVOKABLE bool readKeyFile(const QUrl& file);
    // "Check and add", its questions and notice over `page`.
    Q_INVOKABLE void add(QQuickItem* page);

Q_SIGNALS:
    void changed();
    // The place is stored; the page closes.
    void added();

private:
    QCoro::Task<> runAdd(QPointer<QQuickItem> page);
    void finishAttempt(std::optional<QString> error);
    void refresh();

    PlaceFormInput m_input;
    bool m_busy = false;
    QString m_error;
};

} // namespace velkani
