/*
 * Holds the launch link in one process-wide object, built when instance() is first called.
 */
#include "app/main/deep_links.h"

#include "app/platform/app_link_instance.h"

namespace velkani {

DeepLinks& DeepLinks::instance()
{
    static DeepLinks links;
    return links;
}

void DeepLinks::setLaunchArguments(const QStringList& arguments)
{
    m_launch = appLinkOf(arguments);
}

} // namespace velkani
