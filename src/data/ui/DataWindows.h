#pragma once

// Registers the data folder's windows (the catalogue editor "TFinanceLowFile").
void registerDataWindows();
