#pragma once

// Media transfers under way: the wire ids whose blob upload runs, so that
// the send road and the outbox never upload one item twice, and the fraction
// done of each transfer (keyed by message id for downloads, by wire id for
// uploads), which the screens read. Main thread only.

#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace velkani {

class MediaTransfers {
public:
    // False when an upload of the wire id already runs.
    bool beginUpload(const QString& wireId);
    void endUpload(const QString& wireId) { m_uploading.remove(wireId); }
    bool uploading(const QString& wireId) const { return m_uploading.contains(wireId); }

    // Sets the fraction (0 to 1); true when the screens should hear of it:
    // a new entry, a new whole percent, or completion. So a transfer
    // notifies at most once per percent.
    bool progress(const QString& key, double fraction);
    void clearProgress(const QString& key) { m_progress.erase(key); }
    std::optional<double> progressOf(const QString& key) const;

private:
    QSet<QString> m_uploading;
    std::map<QString, double> m_progress;
};

} // namespace velkani
