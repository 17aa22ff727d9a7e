// file_locations.h -- where a run finds its files: the base directory,
// quillmar.ini, quillmar.lng, quillmar.xlt and looptree.lst, for a portable
// setup (the files beside the program) and for an installed program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qm {

// Search order, first hit wins.
// Portable (the program's directory holds quillmar.lng or quillmar.ini; on
// Windows always, the program's folder being the only place):
//   base directory  /basedir, -basedir; else the program's directory
//   quillmar.ini    /cfg, -cfg; else the base directory's
//   quillmar.lng    the base directory's
//   quillmar.xlt    the program directory's
// Installed (otherwise). Each folder of the install is looked for relative to
// the program first (<bindir>/../share/quillmar for the prefix it was
// installed under), then where it was configured (/usr/share/quillmar):
//   base directory  /basedir, -basedir; else $QUILLMAR_BASEDIR; else the
//                   state directory (/var/lib/quillmar for a system install);
//                   for a user who is not root and cannot write there, the
//                   user's state directory $XDG_STATE_HOME/quillmar/
//                   (~/.local/state/quillmar/), created when missing
//   quillmar.ini    /cfg, -cfg; else the base directory's when present;
//                   in the user's state directory: then
//                   $XDG_CONFIG_HOME/quillmar/quillmar.ini
//                   (~/.config/quillmar/) when present;
//                   else <sysconfdir>/quillmar/quillmar.ini
//   quillmar.lng    the base directory's when present; else
//                   <datadir>/quillmar/quillmar.lng
//   quillmar.xlt    as quillmar.ini, without the switches
// Both: looptree.lst in the base directory; the log (LogFile's default) and
// quillmar.idx in the base directory.

// What chose the base directory; named in the report on a base directory
// that cannot be written.
enum class BaseChoice { kProgramDirectory, kSwitch, kVariable, kStateDirectory, kUserStateDirectory };

inline constexpr const char* kBaseDirectoryVariable = "QUILLMAR_BASEDIR";

struct LocationInputs {
  bool installedLayout = true;   // false: portable whatever the program's folder holds
  std::string programDirectory;  // ends with a separator
  std::string baseSwitch;        // switch that gave the base directory, "" when none
  std::string baseSwitchValue;
  std::string configSwitchValue;  // "" when neither /cfg nor -cfg has a value
  std::string baseVariable;       // $QUILLMAR_BASEDIR
  // The folders of an installed program, each in the order they are looked
  // at; empty entries are skipped.
  std::vector<std::string> stateDirectories;  // the first that exists, else the last
  std::vector<std::string> configDirectories;
  std::vector<std::string> dataDirectories;
  // The user's folders (XDG base directories); empty for root, or when
  // neither the variable nor $HOME names them.
  std::string userStateDirectory;
  std::string userConfigDirectory;
  std::function<bool(const std::string&)> fileExists;
  std::function<bool(const std::string&)> directoryExists;
  std::function<bool(const std::string&)> directoryWritable;
};

struct FileLocations {
  bool portable = true;
  std::string baseDirectory;  // ends with a separator
  BaseChoice baseChosenBy = BaseChoice::kProgramDirectory;
  std::string baseSwitch;  // "/basedir" or "-basedir" when chosen by a switch
  std::string configPath;
  std::string cataloguePath;
  std::string translationTablesPath;
  std::string loopTreePath;
};

// The search order above, on the given inputs.
FileLocations LocateFiles(const LocationInputs& inputs);

// The user's folder for an XDG kind: the variable's value when it is an
// absolute path, else home + fallback ("" without a home); + "quillmar/".
std::string UserDirectory(const std::string& variableValue, const std::string& home,
                          const char* fallback);

// LocateFiles on this run's command line, environment and build folders.
FileLocations SettleFileLocations();

// Whether the run may create files in the base directory. The user's state
// directory is created first when it is missing (a fresh account has none).
bool BaseDirectoryWritable(const FileLocations& locations);

}  // namespace qm
