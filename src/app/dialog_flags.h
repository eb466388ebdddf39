#pragma once
// Switches that dialogs set for the run and never store: read by the code
// they steer, from any thread.

namespace vel {

// "Debug RX Hex dump" of the debug options: while on (and with the PAN
// server's debug option), the framer writes a hex dump of every radio frame.
bool rxHexDump();
void setRxHexDump(bool on);

} // namespace vel
