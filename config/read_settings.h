// read_settings.h -- fills the settings from quillmar.ini, with the key names
// of the loaded catalogue, and starts the log.
#pragma once

#include <string>
#include <vector>

#include "config/catalogue.h"
#include "config/settings.h"

namespace qm {

// Gives every setting its default (the catalogue's where its key message
// has one), reads configPath and prints the errors
// found (two lines each, after the whole file was read), then starts the log
// with LogFile and LogClasses and corrects the settings that depend on each
// other. 0 = read without errors, 1 = the configuration file did not open
// (nothing read, no log started), 2 = read, with errors printed.
// A configuration file that cannot be read is said on the console (catalogue
// message 2003 and the path), unless it is a quillmar.ini of the base
// directory that is not there. errorsToLog, when given, receives the error
// reports (both lines of each), for the caller to log after the banner.
int ReadSettings(Settings& settings, const Catalogue& catalogue, const std::string& baseDirectory,
                 const std::string& configPath, std::vector<std::string>* errorsToLog = nullptr);

}  // namespace qm
