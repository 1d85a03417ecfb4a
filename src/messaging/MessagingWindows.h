#pragma once

// Registers the messaging windows: THereMsg (tracking message) and TMessageGroup (bulk messages).
void registerMessagingWindows();
