#pragma once

// UpiPay: what the pay card and the UPI pay sheet do. The link goes to the
// desktop's handler of "upi:" links, looked up first (xdg-mime, run with
// fixed arguments); with none, or when launching fails, the asking view
// says "No UPI app found on this device". The UPI ID is copied as plain
// text. This desktop has no photo gallery, so saving the QR answers false.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class UpiPay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE static QString link(const QString& vpa, const QString& amount, const QString& note);
    Q_INVOKABLE static void copyUpiId(QQuickItem* context, const QString& vpa);
    // Hands the link to the desktop's UPI app.
    Q_INVOKABLE static void openUpi(
        QQuickItem* context, const QString& vpa, const QString& amount, const QString& note);
    // "Save QR to Photos": the notice the sheet shows afterwards.
    Q_INVOKABLE static void saveQr(QQuickItem* context);

    static bool saveUpiQr() { return false; }
    // The desktop entry that handles "upi:" links; none when there is none.
    static QCoro::Task<std::optional<QString>> schemeHandler();
    static QCoro::Task<> runOpenUpi(QPointer<QQuickItem> context, QString link);
};

} // namespace velkani
