#include "app/calls/group_call_engine.h"

namespace velkani {

GroupCallEngine::GroupCallEngine(GroupCallEngineCallbacks callbacks, QObject* parent)
    : ChangeNotifier(parent), m_callbacks(std::move(callbacks))
{
}

} // namespace velkani
