// file_locations.cpp -- the search order of the program's own files (see
// file_locations.h); the decisions are made on plain inputs, so tests can
// run them for any layout.
#include "driver/file_locations.h"

#include "driver/build_info.h"
#include "support/command_line.h"
#include "support/file_system.h"
#include "support/paths.h"
#include "support/system_services.h"

namespace qm {
namespace {

constexpr const char* kConfigName = "quillmar.ini";
constexpr const char* kCatalogueName = "quillmar.lng";
constexpr const char* kTranslationName = "quillmar.xlt";
constexpr const char* kLoopTreeName = "looptree.lst";

// The file in the first directory that holds it, else in the fallback.
std::string FirstPresent(const LocationInputs& inputs, const std::string& directory,
                         const std::string& fallbackDirectory, const char* name) {
  const std::string candidate = directory + name;
  if (inputs.fileExists(candidate)) return candidate;
  return WithTrailingSeparator(fallbackDirectory) + name;
}

bool IsFile(const std::string& path) {
  fs::EntryKind kind = fs::EntryKind::kDirectory;
  return fs::Probe(NativePath(path), kind) && kind == fs::EntryKind::kFile;
}

}  // namespace

FileLocations LocateFiles(const LocationInputs& inputs) {
  FileLocations found;
  const std::string& program = inputs.programDirectory;
  found.portable = inputs.fileExists(program + kCatalogueName) ||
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
    found.baseDirectory = inputs.stateDirectory;
    found.baseChosenBy = BaseChoice::kStateDirectory;
  }
  found.baseDirectory = WithTrailingSeparator(found.baseDirectory);
  const std::string& base = found.baseDirectory;

  if (found.portable) {
    found.configPath = base + kConfigName;
    found.cataloguePath = base + kCatalogueName;
    found.translationTablesPath = program + kTranslationName;
  } else {
    found.configPath = FirstPresent(inputs, base, inputs.configDirectory, kConfigName);
    found.cataloguePath = FirstPresent(inputs, base, inputs.dataDirectory, kCatalogueName);
    found.translationTablesPath =
        FirstPresent(inputs, base, inputs.configDirectory, kTranslationName);
  }
  if (!inputs.configSwitchValue.empty()) found.configPath = inputs.configSwitchValue;
  found.loopTreePath = base + kLoopTreeName;
  return found;
}

FileLocations SettleFileLocations() {
  LocationInputs inputs;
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
  inputs.stateDirectory = build::kStateDirectory;
  inputs.configDirectory = build::kConfigDirectory;
  inputs.dataDirectory = build::kDataDirectory;
  inputs.fileExists = IsFile;
  return LocateFiles(inputs);
}

bool BaseDirectoryWritable(const FileLocations& locations) {
  return fs::CanWriteDirectory(NativePath(locations.baseDirectory));
}

}  // namespace qm
