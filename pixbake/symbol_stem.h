// The C identifier stem that names everything in the generated source.
#pragma once

#include <string>

// Alphanumerics stay, a ".png" at the very end is cut off, every other byte
// becomes '_'.
std::string symbol_stem(std::string name);
