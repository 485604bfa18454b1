#pragma once

// DataPicker: the body of the pick-from-Data sheet. It works out the items
// of every offered tab once when it opens (dataItems: only what may be
// forwarded and saved), shows the current tab's items with the order they
// were picked in, and answers the picked items: in picking order with
// `multi`, else the one tapped. Picking leaves the rows as they are, so a
// grid keeps its place and its decoded thumbnails.

#include "app/state/media/data_items.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <optional>

namespace velkani {

class AppState;

class DataPicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The offered tabs by name ("media", "voice", "docs"), in that order.
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY currentChanged)
    // { key, tab, label } per tab: "Media · 3"; none while one tab is offered.
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    // The current tab's items: { key, kind ("image", "video", "voice",
    // "file"), path (the sealed picture: a photo, a video's poster or none),
    // mediaKey, title, subtitle, named (the title is the media's own name) }.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY currentChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY currentChanged)
    // The keys of the picked items of every tab, in picking order: an
    // item's badge reads its place here, from 1.
    Q_PROPERTY(QStringList pickedKeys READ pickedKeys NOTIFY pickedChanged)
    // "Use 2", or "Choose" while nothing is picked.
    Q_PROPERTY(QString useLabel READ useLabel NOTIFY pickedChanged)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY pickedChanged)
    Q_PROPERTY(bool multi MEMBER m_multi CONSTANT)
public:
    // At least one tab; an `initial` tab not offered falls back to the first.
    DataPicker(AppState& state, QList<DataTab> tabs, std::optional<DataTab> initial, std::optional<MediaKind> mediaOnly,
        bool multi, QObject* parent = nullptr);

    QStringList tabs() const;
    QString current() const;
    void setCurrent(const QString& tab);
    QVariantList chips() const;
    QVariantList rows() const;
    QString emptyText() const;
    QStringList pickedKeys() const;
    QString useLabel() const;
    int pickedCount() const { return int(m_picked.size()); }

    // A tap on row `index` of the current tab: picks or unpicks with
    // `multi`, else closes with that item alone (`chosen`).
    Q_INVOKABLE void tap(int index);
    // The picked items in picking order.
    QList<DataItem> picked() const;
    static QString tabName(DataTab tab);
    static QString tabLabel(DataTab tab);
    // "Media", "Media and Docs", "Media, Voice and Docs".
    static QString joinedLabels(QList<DataTab> tabs);

Q_SIGNALS:
    void currentChanged();
    void pickedChanged();
    void chosen();

private:
    // "data-media-2", "data-voice-0".
    static QString keyOf(DataTab tab, int index);

    QList<DataTab> m_tabs;
    DataTab m_current;
    std::optional<MediaKind> m_mediaOnly;
    bool m_multi;
    std::map<DataTab, QList<DataItem>> m_items;
    // The display name of each chat with items, by contact id.
    QHash<QString, QString> m_names;
    // (tab, index) in picking order.
    QList<std::pair<DataTab, int>> m_picked;
};

} // namespace velkani
