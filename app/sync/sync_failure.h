#pragma once

// The one failure of a device-sync run: a short lower-case reason that the
// application state shows as it stands ("the connection broke").

#include <QString>

#include <exception>
#include <string>

namespace velkani {

class SyncFailure : public std::exception {
public:
    explicit SyncFailure(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toStdString()) { }

    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.c_str(); }

    // The failure an error stands for: a SyncFailure as it is, anything else
    // as a failure carrying its text.
    static SyncFailure of(std::exception_ptr error);

private:
    QString m_reason;
    std::string m_what;
};

// A wait of the run or of the link that ran out of time.
class SyncTimeout : public SyncFailure {
public:
    SyncTimeout() : SyncFailure(QStringLiteral("timeout")) { }
};

} // namespace velkani
