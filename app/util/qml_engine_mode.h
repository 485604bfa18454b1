#pragma once

// Runs the app's JavaScript in the QML interpreter rather than the JIT:
// under Qt 6.4 the garbage collector's scan of JIT frames can crash a real
// window (a chat with many delegates under xcb). Set before the first
// engine is made; a value already in the environment is kept.

namespace velkani {

void preferQmlInterpreter();

} // namespace velkani
