#include "app/kit/fields/reserved_name_check.h"

#include "app/data/official_account.h"

namespace velkani {

std::optional<QString> reservedNameRefusal(const QString& what, const QString& text)
{
    if (OfficialAccount::isReservedName(text.trimmed()))
        return OfficialAccount::reservedMessage(what);
    return std::nullopt;
}

namespace {

// A coroutine of its own with its arguments by value, so that nothing it
// reads lives in the validator object.
QCoro::Task<std::optional<QString>> checkReserved(QString what, QString text)
{
    co_return reservedNameRefusal(what, text);
}

} // namespace

PromptValidator reservedNameCheck(QString what)
{
    return [what = std::move(what)](QString text) { return checkReserved(what, std::move(text)); };
}

} // namespace velkani
