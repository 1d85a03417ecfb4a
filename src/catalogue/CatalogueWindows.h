#pragma once

// Registers the catalogue editor "TFinanceLowFile".
void registerCatalogueWindows();
