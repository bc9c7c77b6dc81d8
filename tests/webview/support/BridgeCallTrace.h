#pragma once

// Test hosts started with "--bridge-trace FILE" note the name of every registered native function
// their pages call in that file, one "invoke NAME" line each (never an argument), so that the
// browser tests can see which calls arrived. The plug-in itself has no such switch.
void traceBridgeCallsFromCommandLine (int argc, char** argv);
