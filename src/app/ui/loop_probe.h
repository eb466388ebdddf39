#pragma once
// The window's share of the benchmark probe (app/loop_lateness.h): with
// VEL_LOOP_STATS set, a 10 ms timer notes how late the event loop runs it.
class QObject;

namespace vel::ui {

// Starts the probe under `parent` when the environment asks for it; the
// figures are written when the parent goes.
void startLoopProbe(QObject* parent);

} // namespace vel::ui
