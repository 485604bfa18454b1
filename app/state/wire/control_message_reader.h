#pragma once

// The reader of received one-to-one ControlMessages: it gives each member its
// wire type (flags count only when exactly true) and leaves out the controls
// that the format rules ignore, so the handlers see only controls to apply.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

// Who sent the control and who this device is.
struct ControlParties {
    QString sender;
    std::optional<QString> ownAccountId;
    std::optional<QString> ownDeviceId;
};

class ReceivedControl {
public:
    explicit ReceivedControl(Json members) : m_members(std::move(members)) { }

    QString op() const;
    const Json& members() const { return m_members; }

    // True only for JSON true: 1, "true" and absence are false.
    bool flag(const char* key) const;
    std::optional<QString> text(const char* key) const;
    // Any JSON number, truncated to an integer.
    std::optional<qint64> number(const char* key) const;
    // The wire id (or story id) the control acts on, when a text.
    std::optional<QString> target() const { return text("target"); }
    // The non-empty texts of a list member, in order.
    QStringList texts(const char* key) const;
    // "caps" of a "sealed" control: ["sealed"] when absent.
    QStringList capabilities() const;

private:
    Json m_members;
};

// None for a control to ignore: no object or no text "op"; "pres_sync" from
// another account; "rekey" without a text "dev" or naming another "sdev";
// "story_react" without a text target or with an emoji outside 1 to 8 UTF-16
// code units.
std::optional<ReceivedControl> readControl(const Json& ctl, const ControlParties& parties);

} // namespace velkani
