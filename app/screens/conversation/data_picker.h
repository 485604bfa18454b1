#pragma once

// DataPicker: the body of the pick-from-Data sheet. It works out the items
// of every offered tab once when it opens (dataItems: only what may be
// forwarded and saved), shows the current tab's items with the order they
// were picked in, and answers the picked items: in picking order with
// `multi`, else the one tapped.

#include "app/state/data_items.h"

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
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed)
    // { key, label } per tab: "Media · 3".
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    // The current tab's rows: { key, title, subtitle, picked (0: not, else its position) }.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    // "Use 2", or "Choose" while nothing is picked.
    Q_PROPERTY(QString useLabel READ useLabel NOTIFY changed)
    Q_PROPERTY(int pickedCount READ pickedCount NOTIFY changed)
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
    void changed();
    void chosen();

private:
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
