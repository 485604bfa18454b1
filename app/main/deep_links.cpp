#include "app/main/deep_links.h"

namespace velkani {

DeepLinks& DeepLinks::instance()
{
    static DeepLinks links;
    return links;
}

void DeepLinks::setLaunchArguments(const QStringList& arguments)
{
    m_launch.reset();
    for (const QString& argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // Options and plain paths are not links.
        if (url.isValid() && url.scheme().size() > 1 && !argument.startsWith(u'-')) {
            m_launch = url;
            return;
        }
    }
}

} // namespace velkani
