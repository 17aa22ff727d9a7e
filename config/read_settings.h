// read_settings.h -- fills the settings from quillmar.ini, with the key names
// of the loaded catalogue, and starts the log.
#pragma once

#include <string>

#include "config/catalogue.h"
#include "config/settings.h"

namespace qm {

// Gives every setting its default (the catalogue's where its key message
// has one), reads configPath and prints the errors
// found (two lines each, after the whole file was read), then starts the log
// with LogFile and LogClasses and corrects the settings that depend on each
// other. 0 = read without errors, 1 = the configuration file did not open
// (nothing read, no log started), 2 = read, with errors printed.
int ReadSettings(Settings& settings, const Catalogue& catalogue, const std::string& baseDirectory,
                 const std::string& configPath);

}  // namespace qm
