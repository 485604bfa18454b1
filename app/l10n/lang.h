#pragma once

// The process-wide translator. Every visible sentence is English in the code
// and goes through `Lang::t` when shown; the active pack decides the result.

#include "app/l10n/lang_pack.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

namespace velkani {

class Lang : public QObject {
    Q_OBJECT
public:
    // Results of templates, segments and the English fall-back kept at most.
    static constexpr int kCacheLimit = 6000;

    static Lang& instance();

    // Makes `pack` active (none means English). The same pack again changes
    // nothing; another pack empties the cache and raises the revision.
    void use(std::shared_ptr<const LangPack> pack);

    const std::shared_ptr<const LangPack>& pack() const { return m_pack; }
    int revision() const { return m_revision; }
    int cacheSize() const { return int(m_cache.size()); }
    bool isCached(const QString& text) const { return m_cache.contains(text); }

    // The translation of one English text; never fails.
    QString t(const QString& text);

Q_SIGNALS:
    void revisionChanged(int revision);

private:
    Lang() = default;

    std::shared_ptr<const LangPack> m_pack;
    int m_revision = 0;
    QHash<QString, QString> m_cache;
    std::deque<QString> m_cacheOrder; // first in, first out
};

// Lang::instance().t(text): for sentences built outside the UI.
QString tx(const QString& text);

// tx(one) when n is 1, else tx(other); both are filled-in English sentences.
QString plural(qint64 n, const QString& one, const QString& other);

} // namespace velkani
