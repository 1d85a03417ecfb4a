#pragma once

// Registers the user administration, company profile and About windows by class name.
void registerAppWindows();
