#pragma once

// Monitors of a test's X display, defined as a multi-monitor desktop would
// report them through XRandR.

namespace velkani::test {

// Splits the display of DISPLAY into a left monitor "LEFT" of `leftWidth`
// (holding the display's output) and a right one "RIGHT" of the rest;
// false without a display.
bool splitIntoTwoMonitors(int leftWidth);

} // namespace velkani::test
