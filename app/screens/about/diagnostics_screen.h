#pragma once

// The diagnostics screen's logic behind DiagnosticsScreen.qml: the event
// log newest first (a list model, so rows are made only as they scroll into
// view), the relay traffic summary, the network probe of the relay, and
// copying, sharing and clearing the log. Nothing leaves the device unless
// the user copies or shares it.

#include "app/diag/event_log.h"
#include "app/net/transport/reach_probe.h"
#include "app/util/json.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <deque>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velkani {

// The log's events, newest first; every change of the log takes a fresh copy.
class DiagnosticsEvents : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the diagnostics screen")
public:
    enum Role {
        ActionRole = Qt::UserRole + 1, // bold, one line
        CategoryRole, // the chip's text
        ToneRole, // the category's colour: brand, green, magenta, amber, danger or muted
        DataRole, // "{key: value, …}", empty without data
        TimeRole, // hh:mm:ss, local
    };

    using QAbstractListModel::QAbstractListModel;

    void reset(const std::deque<DiagEvent>& events);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::deque<DiagEvent> m_events; // newest first
};

class DiagnosticsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DiagnosticsEvents* events READ events CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QStringList meterLines READ meterLines NOTIFY changed)
    Q_PROPERTY(QString netText READ netText NOTIFY changed)
    Q_PROPERTY(bool probing READ probing NOTIFY changed)
public:
    explicit DiagnosticsController(QObject* parent = nullptr);

    DiagnosticsEvents* events() { return &m_model; }
    int count() const { return m_model.rowCount(); }
    QStringList meterLines() const { return m_meterLines; }
    QString netText() const { return netTextFor(m_report, m_probeFailed); }
    bool probing() const { return m_probing; }

    // The verdict for a warm round trip in milliseconds.
    static QString verdict(int warmMs);
    static QString netTextFor(const std::optional<NetQualityReport>& report, bool probeFailed);
    // The category's colour name (see DiagnosticsEvents::ToneRole).
    static QString tone(QStringView category);
    // Local time as two-digit hours, minutes and seconds joined by ":".
    static QString hhmmss(std::chrono::microseconds t);
    // "{" + key ": " value, joined by ", " + "}"; strings without quotes.
    static QString dataText(const Json& data);

    Q_INVOKABLE void copy(QQuickItem* context);
    Q_INVOKABLE void share(QQuickItem* context);
    Q_INVOKABLE void clear(QQuickItem* context);
    Q_INVOKABLE void runNetProbe();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    static QCoro::Task<> runShare(QPointer<DiagnosticsController> self, QPointer<QQuickItem> context);
    static QCoro::Task<> runClear(QPointer<QQuickItem> context);
    static QCoro::Task<> probe(QPointer<DiagnosticsController> self);

    DiagnosticsEvents m_model;
    QStringList m_meterLines;
    std::optional<NetQualityReport> m_report;
    bool m_probing = false;
    bool m_probeFailed = false;
};

} // namespace velkani
