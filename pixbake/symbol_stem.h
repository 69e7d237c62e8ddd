// The C identifier stem that names everything in the generated source.
#pragma once

#include <string>

// Alphanumerics stay, a ".png" at the very end is cut off, every other byte
// becomes '_'. The copy it works on comes from must_strdup.
std::string symbol_stem(const char* file_name);

// False for a stem that begins with a digit: "1_data" is no C name.
bool makes_valid_c_names(const std::string& stem);
