#include "app/calls/call_engine.h"

namespace velkani {

CallEngine::CallEngine(CallEngineCallbacks callbacks, QObject* parent)
    : ChangeNotifier(parent), m_callbacks(std::move(callbacks))
{
}

} // namespace velkani
