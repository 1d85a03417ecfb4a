#pragma once

// Registers the customer, line-carrier, broker and quote windows with the window registry.
void registerDirectoryWindows();
