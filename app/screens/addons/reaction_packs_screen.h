#pragma once

// The reaction packs page: the face-reaction packs on this device with
// their removal, and the packs the maker publishes, each to get or update
// with its download's progress. Opened with a pack id, the page gets that
// pack by itself once the published index lists it and it is not installed.
// The index, progress and failure sentences live only while the page does;
// the packs themselves are the state's.

#include "app/expressive/mm_pack_store.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class ReactionPacksScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The pack to get once the index arrives; set by the page before start().
    Q_PROPERTY(QString packId MEMBER m_packId NOTIFY changed)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString fromHeading READ fromHeading CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // [{id, name, subtitle}] in load order.
    Q_PROPERTY(QVariantList loaded READ loaded NOTIFY changed)
    // What stands under the heading: the error text, "Checking…" or "No packs
    // are published yet."; empty while the published rows show.
    Q_PROPERTY(QString publishedNote READ publishedNote NOTIFY changed)
    // [{id, name, subtitle, label, pressable}] in index order.
    Q_PROPERTY(QVariantList published READ published NOTIFY changed)
public:
    explicit ReactionPacksScreenController(QObject* parent = nullptr);

    QString intro() const;
    QString fromHeading() const;
    bool busy() const { return m_busy; }
    QVariantList loaded() const;
    QString publishedNote() const;
    QVariantList published() const;

    // The first refresh, at the usual age, getting the page's pack.
    Q_INVOKABLE void start(QQuickItem* context);
    // The refresh button and pull-to-refresh: always a new index.
    Q_INVOKABLE void refreshNow(QQuickItem* context);
    Q_INVOKABLE void get(QQuickItem* context, const QString& id);
    Q_INVOKABLE void remove(QQuickItem* context, const QString& id);

Q_SIGNALS:
    void changed();

private:
    void rebuild() { Q_EMIT changed(); }
    QCoro::Task<> refresh(QPointer<QQuickItem> messenger, bool force, std::optional<QString> thenGet);
    QCoro::Task<> getting(QPointer<QQuickItem> messenger, MmPackIndexEntry entry);
    QCoro::Task<> removing(QPointer<QQuickItem> context, QString id, QString name);
    std::optional<MmPackIndexEntry> entryOf(const QString& id) const;

    QString m_packId;
    std::optional<std::vector<MmPackIndexEntry>> m_index;
    std::optional<QString> m_error;
    bool m_busy = false;
    std::map<QString, double> m_progress;
    std::map<QString, QString> m_messages;
};

} // namespace velkani
