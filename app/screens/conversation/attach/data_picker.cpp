/*
 * Backs the sheet that picks media already held in the user's chats. The constructor fixes the
 * offered tabs and loads their items and chat names once; nothing here changes those lists later,
 * so a pick can be kept as a tab and an index into them. Switching tabs changes which list the
 * rows and the empty text read, while picks made on other tabs stay. Taps edit one ordered list of
 * picks, from which the badges, the button label and the final answer are all read.
 */
#include "app/screens/conversation/attach/data_picker.h"

#include "app/kit/labels/time_labels.h"
#include "app/screens/data/data_row_facts.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media/media_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString kindName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::image:
        return u"image"_s;
    case MediaKind::video:
        return u"video"_s;
    case MediaKind::voice:
        return u"voice"_s;
    default:
        return u"file"_s;
    }
}

// The sealed picture a grid tile shows: the photo itself, a video's poster
// when one was made, else none.
QString picturePath(const Message& m)
{
    return m.mediaKind() == MediaKind::image ? m.mediaPath().value_or(QString()) : videoPosterOf(m);
}

} // namespace

DataPicker::DataPicker(AppState& state, QList<DataTab> tabs, std::optional<DataTab> initial,
    std::optional<MediaKind> mediaOnly, bool multi, QObject* parent)
    : QObject(parent), m_mediaOnly(mediaOnly), m_multi(multi)
{
    // Walking a fixed order instead of the argument drops duplicates and the caller's order: docs,
    // media, docs gives media, docs.
    for (const DataTab tab : { DataTab::media, DataTab::voice, DataTab::docs })
        if (tabs.contains(tab))
            m_tabs.append(tab);
    // With nothing offered, media stands in, so first() below has a tab to return.
    if (m_tabs.isEmpty())
        m_tabs.append(DataTab::media);
    m_current = initial && m_tabs.contains(*initial) ? *initial : m_tabs.first();
    for (const DataTab tab : m_tabs) {
        // The kind filter reaches the media tab alone. Every offered tab gets an entry even when
        // it has no items, which the later m_items.at() calls rely on, since at() throws on a
        // missing key.
        m_items[tab] = state.media().dataItems(tab, tab == DataTab::media ? mediaOnly : std::nullopt);
        for (const DataItem& item : m_items[tab])
            m_names.insert(item.convo.contact().id(), state.contacts().contactDisplay(item.convo));
    }
}

// These strings also serve as identifiers: setCurrent matches against them and keyOf builds row
// keys from them, so they must stay distinct.
QString DataPicker::tabName(DataTab tab)
{
    switch (tab) {
    case DataTab::media:
        return u"media"_s;
    case DataTab::voice:
        return u"voice"_s;
    case DataTab::docs:
        return u"docs"_s;
    }
    return {};
}

QString DataPicker::tabLabel(DataTab tab)
{
    switch (tab) {
    case DataTab::media:
        return u"Media"_s;
    case DataTab::voice:
        return u"Voice"_s;
    case DataTab::docs:
        return u"Docs"_s;
    }
    return {};
}

QString DataPicker::joinedLabels(QList<DataTab> tabs)
{
    QStringList names;
    for (const DataTab tab : { DataTab::media, DataTab::voice, DataTab::docs })
        if (tabs.contains(tab))
            names.append(tabLabel(tab));
    // No label gives an empty string and one stands alone; from two on, the last is taken off and
    // joined with "and".
    if (names.size() <= 1)
        return names.join(QString());
    const QString last = names.takeLast();
    return names.join(u", "_s) + u" and "_s + last;
}

QStringList DataPicker::tabs() const
{
    QStringList names;
    for (const DataTab tab : m_tabs)
        names.append(tabName(tab));
    return names;
}

QString DataPicker::current() const
{
    return tabName(m_current);
}

void DataPicker::setCurrent(const QString& name)
{
    // A name that is unknown, not offered or already current changes nothing and emits nothing.
    for (const DataTab tab : m_tabs) {
        if (tabName(tab) == name && tab != m_current) {
            m_current = tab;
            Q_EMIT currentChanged();
        }
    }
}

QVariantList DataPicker::chips() const
{
    QVariantList chips;
    if (m_tabs.size() < 2)
        return chips;
    for (const DataTab tab : m_tabs)
        chips.append(QVariantMap { { u"key"_s, u"data-tab-"_s + tabName(tab) }, { u"tab"_s, tabName(tab) },
            { u"label"_s, tabLabel(tab) + u" · "_s + QString::number(m_items.at(tab).size()) } });
    return chips;
}

QString DataPicker::keyOf(DataTab tab, int index)
{
    // rows and pickedKeys must both build keys here, or a picked row would not find its place
    // among the picked keys.
    return u"data-"_s + tabName(tab) + u'-' + QString::number(index);
}

QVariantList DataPicker::rows() const
{
    QVariantList rows;
    const QList<DataItem>& items = m_items.at(m_current);
    for (int i = 0; i < items.size(); ++i) {
        const Message& m = items[i].message;
        // A voice note is always "Voice note"; anything else goes by its own name.
        const QString name = m_current == DataTab::voice ? QString() : m.mediaName().value_or(QString());
        const bool named = !name.isEmpty();
        // An unnamed document becomes "Document" with `named` false; an unnamed photo or video
        // keeps an empty title.
        const QString title = named       ? name
            : m_current == DataTab::voice ? u"Voice note"_s
            : m_current == DataTab::docs  ? u"Document"_s
                                          : QString();
        rows.append(QVariantMap { { u"key"_s, keyOf(m_current, i) }, { u"kind"_s, kindName(m.mediaKind()) },
            { u"path"_s, picturePath(m) }, { u"mediaKey"_s, m.mediaKey().value_or(QString()) }, { u"title"_s, title },
            { u"named"_s, named },
            { u"subtitle"_s, m_names.value(items[i].convo.contact().id()) + u" · "_s + formatTime(m.t()) } });
    }
    return rows;
}

QString DataPicker::emptyText() const
{
    if (!m_items.at(m_current).isEmpty())
        return {};
    if (m_current == DataTab::docs)
        return u"No documents in your chats on this device yet."_s;
    if (m_current == DataTab::voice)
        return u"No voice notes in your chats on this device yet."_s;
    // Only the media tab gets this far. An unset filter equals neither kind and falls through to
    // the combined text.
    if (m_mediaOnly == MediaKind::image)
        return u"No photos in your chats on this device yet."_s;
    if (m_mediaOnly == MediaKind::video)
        return u"No videos in your chats on this device yet."_s;
    return u"No photos or videos in your chats on this device yet."_s;
}

QStringList DataPicker::pickedKeys() const
{
    QStringList keys;
    for (const auto& [tab, index] : m_picked)
        keys.append(keyOf(tab, index));
    return keys;
}

QString DataPicker::useLabel() const
{
    return m_picked.isEmpty() ? u"Choose"_s : u"Use "_s + QString::number(m_picked.size());
}

void DataPicker::tap(int index)
{
    // An index outside the current list is ignored, so m_picked holds only valid positions.
    if (index < 0 || index >= m_items.at(m_current).size())
        return;
    const std::pair<DataTab, int> key { m_current, index };
    if (!m_multi) {
        // The pick is stored before either signal, so a handler of `chosen` can already read it
        // through picked().
        m_picked = { key };
        Q_EMIT pickedChanged();
        Q_EMIT chosen();
        return;
    }
    // Unpicking moves later picks up: with A, B, C picked, tapping B leaves A, C, and tapping it
    // again gives A, C, B.
    if (!m_picked.removeOne(key))
        m_picked.append(key);
    Q_EMIT pickedChanged();
}

QList<DataItem> DataPicker::picked() const
{
    QList<DataItem> out;
    for (const auto& [tab, index] : m_picked)
        out.append(m_items.at(tab)[index]);
    return out;
}

} // namespace velkani
