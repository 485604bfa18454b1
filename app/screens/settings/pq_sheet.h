#pragma once

// The post-quantum sheet's status line: the device's self-test result,
// which runs once per process; a later opening shows the kept result at
// once without running the test again.

#include "app/crypto/pq/pq_kat.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PqSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False until the self-test has answered.
    Q_PROPERTY(bool checked READ checked NOTIFY changed)
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
public:
    explicit PqSheetController(QObject* parent = nullptr);

    bool checked() const { return m_result.has_value(); }
    bool verified() const { return m_result && m_result->passed; }
    QString statusLine() const { return statusLineOf(m_result); }

    // "Checking this device…", "Verified on this device: …." or "Not active
    // on this device (code: detail). …".
    static QString statusLineOf(const std::optional<PqKatResult>& result);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runTest();

    std::optional<PqKatResult> m_result;
};

} // namespace velkani
