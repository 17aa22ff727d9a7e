// read_settings.h -- fills the settings from quillmar.ini.
#pragma once

#include <string>

namespace qm {

// 0 = read without errors, 1 = the configuration file did not open,
// 2 = read, with errors printed.
int ReadSettings(const std::string& baseDirectory, const std::string& configPath);

}  // namespace qm
