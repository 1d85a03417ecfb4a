#pragma once

// Registers the collection and payment lists and dialogs with the window registry.
void registerAccountWindows();
