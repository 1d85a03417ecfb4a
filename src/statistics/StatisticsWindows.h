#pragma once

// Registers the statistics report windows with the window registry.
void registerStatisticsWindows();
