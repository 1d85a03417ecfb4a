#pragma once

// The client's start-up: connection, login, main window. Returns the process exit code.
int runClient();
