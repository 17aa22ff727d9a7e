// file_locations.h -- where a run finds its files: the base directory,
// quillmar.ini, quillmar.lng, quillmar.xlt and looptree.lst, for a portable
// setup (the files beside the program) and for an installed program.
#pragma once

#include <functional>
#include <string>

namespace qm {

// Search order, first hit wins.
// Portable (the program's directory holds quillmar.lng or quillmar.ini):
//   base directory  /basedir, -basedir; else the program's directory
//   quillmar.ini    /cfg, -cfg; else the base directory's
//   quillmar.lng    the base directory's
//   quillmar.xlt    the program directory's
// Installed (otherwise):
//   base directory  /basedir, -basedir; else $QUILLMAR_BASEDIR; else the
//                   state directory (/var/lib/quillmar for a system install)
//   quillmar.ini    /cfg, -cfg; else the base directory's when present;
//                   else <sysconfdir>/quillmar/quillmar.ini
//   quillmar.lng    the base directory's when present; else
//                   <datadir>/quillmar/quillmar.lng
//   quillmar.xlt    the base directory's when present; else
//                   <sysconfdir>/quillmar/quillmar.xlt
// Both: looptree.lst in the base directory; the log (LogFile's default) and
// quillmar.idx in the base directory.

// What chose the base directory; named in the report on a base directory
// that cannot be written.
enum class BaseChoice { kProgramDirectory, kSwitch, kVariable, kStateDirectory };

inline constexpr const char* kBaseDirectoryVariable = "QUILLMAR_BASEDIR";

struct LocationInputs {
  std::string programDirectory;  // ends with a separator
  std::string baseSwitch;        // switch that gave the base directory, "" when none
  std::string baseSwitchValue;
  std::string configSwitchValue;  // "" when neither /cfg nor -cfg has a value
  std::string baseVariable;       // $QUILLMAR_BASEDIR
  std::string stateDirectory;     // the folders of an installed program
  std::string configDirectory;
  std::string dataDirectory;
  std::function<bool(const std::string&)> fileExists;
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

// LocateFiles on this run's command line, environment and build folders.
FileLocations SettleFileLocations();

// Whether the run may create files in the base directory.
bool BaseDirectoryWritable(const FileLocations& locations);

}  // namespace qm
