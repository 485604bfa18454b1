#pragma once

// WireIdSet: the wire ids of a chat's stored messages that are not loaded,
// asked only whether they hold an id (the duplicate check of an arriving
// message). Held compactly: the ids' UTF-8 one after another in sorted
// order with where each ends, about a fifth of a hash set of strings for a
// long history, and shared between copies.

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <initializer_list>
#include <string_view>

namespace velkani {

class WireIdSet {
public:
    // Collects ids in any order, repeats allowed, then makes the set once.
    class Builder {
    public:
        void add(QStringView id);
        WireIdSet take();

    private:
        friend class WireIdSet;
        void addBytes(std::string_view id);

        QByteArray m_bytes;
        QList<quint32> m_ends;
    };

    WireIdSet() = default;
    // The set of the given ids (as a chat made in place writes them).
    WireIdSet(std::initializer_list<QStringView> ids);

    // Exact: an id that is not valid UTF-16 (a lone surrogate) equals no
    // stored id, as every id read back from the store is valid.
    bool contains(QStringView id) const;
    qsizetype size() const { return m_ends.size(); }
    bool isEmpty() const { return m_ends.isEmpty(); }
    void unite(const WireIdSet& other);

    bool operator==(const WireIdSet&) const = default;

private:
    std::string_view at(qsizetype index) const;

    QByteArray m_bytes;
    QList<quint32> m_ends;
};

} // namespace velkani
