// file_locations.cpp -- the search order of the program's own files (see
// file_locations.h); the decisions are made on plain inputs, so tests can
// run them for any layout.
#include "driver/file_locations.h"

#include <string_view>

#include "driver/build_info.h"
#include "support/command_line.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "support/user_folders.h"

namespace qm {
namespace {

constexpr const char* kConfigName = "quillmar.ini";
constexpr const char* kCatalogueName = "quillmar.lng";
constexpr const char* kTranslationName = "quillmar.xlt";
constexpr const char* kLoopTreeName = "looptree.lst";

// The file in the first directory that holds it, else in the last one.
std::string FirstPresent(const LocationInputs& inputs, const std::vector<std::string>& directories,
                         const char* name) {
  std::string candidate;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    candidate = WithTrailingSeparator(directory) + name;
    if (inputs.fileExists(candidate)) break;
  }
  return candidate;
}

// The first of the folders that exists, else the last one.
std::string FirstExisting(const LocationInputs& inputs, const std::vector<std::string>& directories) {
  std::string found;
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    found = directory;
    if (inputs.directoryExists(directory)) break;
  }
  return found;
}

bool IsKind(const std::string& path, fs::EntryKind wanted) {
  fs::EntryKind kind = fs::EntryKind::kUnknown;
  return fs::Probe(NativePath(path), kind) && kind == wanted;
}

// A folder of the install relative to the program's directory; "" when the
// folder is not under the install prefix.
// The leading ".." steps are taken on the text, so that the paths the run
// names read as the folders they are.
std::string FromProgram(const std::string& programDirectory, std::string_view relative) {
  if (relative.empty() || programDirectory.empty()) return std::string();
  std::string directory = programDirectory;
  while (relative.substr(0, 3) == "../" && directory.size() > 1) {
    directory = DirectoryPart(directory.substr(0, directory.size() - 1));
    relative.remove_prefix(3);
  }
  return directory + std::string(relative);
}

}  // namespace

FileLocations LocateFiles(const LocationInputs& inputs) {
  FileLocations found;
  const std::string& program = inputs.programDirectory;
  found.portable = !inputs.installedLayout || inputs.fileExists(program + kCatalogueName) ||
                   inputs.fileExists(program + kConfigName);

  if (!inputs.baseSwitchValue.empty()) {
    found.baseDirectory = inputs.baseSwitchValue;
    found.baseChosenBy = BaseChoice::kSwitch;
    found.baseSwitch = inputs.baseSwitch;
  } else if (found.portable) {
    found.baseDirectory = program;
    found.baseChosenBy = BaseChoice::kProgramDirectory;
  } else if (!inputs.baseVariable.empty()) {
    found.baseDirectory = inputs.baseVariable;
    found.baseChosenBy = BaseChoice::kVariable;
  } else {
    found.baseDirectory = FirstExisting(inputs, inputs.stateDirectories);
    found.baseChosenBy = BaseChoice::kStateDirectory;
    // The system's state directory is root's: a user who may not write there
    // keeps his own, as the XDG base directories have it.
    if (!inputs.userStateDirectory.empty() && !inputs.directoryWritable(found.baseDirectory)) {
      found.baseDirectory = inputs.userStateDirectory;
      found.baseChosenBy = BaseChoice::kUserStateDirectory;
    }
  }
  found.baseDirectory = WithTrailingSeparator(found.baseDirectory);
  const std::string& base = found.baseDirectory;

  if (found.portable) {
    found.configPath = base + kConfigName;
    found.cataloguePath = base + kCatalogueName;
    found.translationTablesPath = program + kTranslationName;
  } else {
    std::vector<std::string> configDirectories = {base};
    if (found.baseChosenBy == BaseChoice::kUserStateDirectory) {
      configDirectories.push_back(inputs.userConfigDirectory);
    }
    configDirectories.insert(configDirectories.end(), inputs.configDirectories.begin(),
                             inputs.configDirectories.end());
    std::vector<std::string> dataDirectories = {base};
    dataDirectories.insert(dataDirectories.end(), inputs.dataDirectories.begin(),
                           inputs.dataDirectories.end());
    found.configPath = FirstPresent(inputs, configDirectories, kConfigName);
    found.cataloguePath = FirstPresent(inputs, dataDirectories, kCatalogueName);
    found.translationTablesPath = FirstPresent(inputs, configDirectories, kTranslationName);
  }
  if (!inputs.configSwitchValue.empty()) found.configPath = inputs.configSwitchValue;
  found.loopTreePath = base + kLoopTreeName;
  return found;
}

std::string UserDirectory(const std::string& variableValue, const std::string& home,
                          const char* fallback) {
  // The XDG rules: a relative value is to be ignored.
  if (!variableValue.empty() && IsSeparator(variableValue[0])) {
    return WithTrailingSeparator(variableValue) + "quillmar/";
  }
  if (home.empty()) return std::string();
  return WithTrailingSeparator(home) + fallback + "quillmar/";
}

FileLocations SettleFileLocations() {
  LocationInputs inputs;
  inputs.installedLayout = kInstalledLayout;
  inputs.programDirectory = ProgramDirectory();
  // A non-empty value of the second switch replaces that of the first.
  for (const char* name : {"/basedir", "-basedir"}) {
    const std::string value = SwitchPresent(name) ? SwitchText(name) : std::string();
    if (value.empty()) continue;
    inputs.baseSwitch = name;
    inputs.baseSwitchValue = value;
  }
  for (const char* name : {"/cfg", "-cfg"}) {
    const std::string value = SwitchPresent(name) ? SwitchText(name) : std::string();
    if (!value.empty()) inputs.configSwitchValue = value;
  }
  inputs.baseVariable = EnvironmentValue(kBaseDirectoryVariable);
  inputs.stateDirectories = {FromProgram(inputs.programDirectory, build::kStateFromProgram),
                             build::kStateDirectory};
  inputs.configDirectories = {FromProgram(inputs.programDirectory, build::kConfigFromProgram),
                              build::kConfigDirectory};
  inputs.dataDirectories = {FromProgram(inputs.programDirectory, build::kDataFromProgram),
                            build::kDataDirectory};
  if (kInstalledLayout && !RunsAsSuperuser()) {
    const std::string home = EnvironmentValue("HOME");
    inputs.userStateDirectory = UserDirectory(EnvironmentValue("XDG_STATE_HOME"), home, ".local/state/");
    inputs.userConfigDirectory = UserDirectory(EnvironmentValue("XDG_CONFIG_HOME"), home, ".config/");
  }
  inputs.fileExists = [](const std::string& path) { return IsKind(path, fs::EntryKind::kFile); };
  inputs.directoryExists = [](const std::string& path) {
    return IsKind(path, fs::EntryKind::kDirectory);
  };
  inputs.directoryWritable = [](const std::string& path) {
    return fs::CanWriteDirectory(NativePath(path));
  };
  return LocateFiles(inputs);
}

bool BaseDirectoryWritable(const FileLocations& locations) {
  if (locations.baseChosenBy == BaseChoice::kUserStateDirectory) {
    CreateDirectories(NativePath(locations.baseDirectory));
  }
  return fs::CanWriteDirectory(NativePath(locations.baseDirectory));
}

}  // namespace qm
