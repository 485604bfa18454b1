#pragma once

// The learn page: the maker's signed catalogue of short videos, grouped by
// neighbouring sections, each row with its poster (fetched at once, shown
// only when intact), and a play that downloads the video on the first tap
// (or reuses the verified copy) and then asks the page to open the player.
// Nothing here touches the account's state.

#include "app/learn/learn_catalog.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class LearnStore;

class LearnScreenController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The error text, "Checking…" or "No videos are published yet."; empty
    // while the groups show.
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // [{section, first, rows: [{id, title, subtitle, poster, progress}]}],
    // `section` empty without a heading, `progress` empty unless downloading.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
public:
    explicit LearnScreenController(QObject* parent = nullptr);
    ~LearnScreenController() override;

    QString intro() const;
    bool busy() const { return m_busy; }
    QString note() const;
    QVariantList groups() const;

    Q_INVOKABLE void refresh();
    // Fetches or reuses the video; then playRequested.
    Q_INVOKABLE void play(const QString& id);

Q_SIGNALS:
    void changed();
    // The verified local copy of a video, for the page to open in the player.
    void playRequested(const QUrl& file, const QString& title);

private:
    // Made on first use; each download holds it, so it outlives a closed page.
    std::shared_ptr<LearnStore> store();
    QCoro::Task<> refreshing();
    QCoro::Task<> fetchPoster(LearnVideo video);
    QCoro::Task<> playing(LearnVideo video);
    const LearnVideo* videoOf(const QString& id) const;

    std::shared_ptr<LearnStore> m_store;
    std::optional<std::vector<LearnVideo>> m_index;
    std::optional<QString> m_error;
    bool m_busy = false;
    std::map<QString, QString> m_posters; // id -> data URL
    std::map<QString, double> m_progress;
    std::map<QString, QString> m_messages;
};

} // namespace velkani
