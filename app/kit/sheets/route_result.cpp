#include "app/kit/sheets/route_result.h"

namespace velkani {

RouteResult::~RouteResult()
{
    report({});
}

void RouteResult::report(const QVariant& value)
{
    if (m_reported)
        return;
    m_reported = true;
    // JavaScript's undefined and null both mean "no value".
    m_value = value.isNull() ? QVariant() : value;
    Q_EMIT finished(m_value);
}

} // namespace velkani
