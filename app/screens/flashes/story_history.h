#pragma once

// "My Flashbacks": every own Flash kept on this device, newest first, with
// a body search, five kind chips with counts that follow the search, and per
// row its preview, counts, time and menu (take down while live, delete).
// Rebuilt on its own changes only: search, chip, or a row's take-down or
// deletion.

#include "app/models/story_item.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class AppState;

class StoryHistoryController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(int bucket READ bucket WRITE setBucket NOTIFY changed)
    // No own Flash is kept at all.
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // {label, icon, count} per bucket in chip order.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // {id, preview, icon, live, counts, viewers, when} per shown item.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The list area's text while nothing is shown.
    Q_PROPERTY(QString nothingShown READ nothingShown NOTIFY changed)
    Q_PROPERTY(QString bucketLabel READ bucketLabel NOTIFY changed)
public:
    enum Bucket { all, text, photo, video, audio };

    explicit StoryHistoryController(QObject* parent = nullptr);

    void classBegin() override { }
    void componentComplete() override;

    QQuickItem* page() const { return m_page; }
    void setPage(QQuickItem* page);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    int bucket() const { return m_bucket; }
    void setBucket(int bucket);
    bool empty() const { return m_history.empty(); }
    const QVariantList& chips() const { return m_chips; }
    const QVariantList& rows() const { return m_rows; }
    QString nothingShown() const;
    QString bucketLabel() const;

    static Bucket bucketOf(const QString& kind);
    static QString previewOf(const StoryItem& item);
    // "<n> views · <n> replies · <n> reactions", translated.
    static QString countsOf(const StoryItem& item);

    // The menu's entries for the row: "remove" while live, then "delete".
    Q_INVOKABLE QVariantList menuOf(const QString& id) const;
    Q_INVOKABLE void openMenu(const QString& id);
    Q_INVOKABLE void openStats(const QString& id);

Q_SIGNALS:
    void changed();
    // QML shows the row's menu sheet and the statistics sheet.
    void menuRequested(const QString& id, const QString& title, const QVariantList& entries);
    void statsRequested(const QStringList& viewers, const QStringList& repliers, const QVariantList& reactions);

public:
    // From the menu sheet: `menu` is the sheet, still open for the
    // take-down's question.
    Q_INVOKABLE void chooseRemove(const QString& id, QQuickItem* menu);
    Q_INVOKABLE void chooseDelete(const QString& id);

private:
    void rebuild();
    const StoryItem* find(const QString& id) const;
    QCoro::Task<> removeFlow(StoryItem item, QPointer<QQuickItem> menu);
    QCoro::Task<> deleteFlow(StoryItem item);

    QPointer<QQuickItem> m_page;
    QString m_query;
    int m_bucket = all;
    std::vector<StoryItem> m_history;
    QVariantList m_chips;
    QVariantList m_rows;
};

} // namespace velkani
