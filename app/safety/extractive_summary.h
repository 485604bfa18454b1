#pragma once

// ExtractiveSummary: the key lines of a call transcript, picked on the
// device. The transcript is cut into sentences and long sentences into
// clauses; clauses are scored by how often their content words occur in the
// whole transcript, and the best four come back in transcript order.

#include <QString>
#include <QStringList>

namespace velkani {

class ExtractiveSummary {
public:
    ExtractiveSummary() = delete;

    // Empty when nothing can be scored; every clause when there are at most
    // four; otherwise exactly four, in transcript order.
    static QStringList keyLines(const QString& transcript);

private:
    static QStringList _sentences(const QString& transcript);
    static QStringList _clauses(const QString& sentence);
    static QStringList _words(const QString& clause);
};

} // namespace velkani
