#pragma once

// Registers every feature's windows by class name, each handed the running session when it opens:
// what the client and the test of every menu window start from.
void registerAllWindows();
