// paths.h -- taking paths apart and putting them together, the program's own
// location, deleting files, and directory scans with wildcard patterns.
// Both "/" and "\" separate path parts; before a path reaches the system
// every separator becomes the platform's own (fs::kSeparator) and, where the
// system's names are case-sensitive, a missing name is looked up ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

bool IsSeparator(char c);
// Up to and including the last separator; empty when there is none.
std::string DirectoryPart(std::string_view path);
// After the last separator; the whole path when there is none.
std::string FileNamePart(std::string_view path);
// The path with the platform's separator appended unless it ends with a
// separator; "" gives the separator alone.
std::string WithTrailingSeparator(std::string_view path);
// name appended to directory with the platform's separator between them
// unless directory is empty or already ends with a separator.
std::string JoinPath(std::string_view directory, std::string_view name);
// Every pair of backslashes becomes one backslash.
std::string CollapseBackslashes(std::string_view text);

// Program location, taken once at start-up from the running executable;
// invokedAs (argv[0]) is where a system that cannot name the executable
// looks for it.
void InitProgramLocation(std::string_view invokedAs = {});
const std::string& ProgramPath();
const std::string& ProgramDirectory();  // ends with a separator
const std::string& ProgramFileName();

// The path with every separator turned into the platform's own (names of
// files to create).
std::string WithNativeSeparators(std::string_view path);
// The path the system should open: separators made native; when the exact name
// does not exist, each missing component is replaced by the entry of its
// directory that matches case-insensitively. A path with no match comes back
// with its separators converted and is left for the open to fail.
std::string NativePath(std::string_view path);
// Directory listings used by NativePath and ScanDirectory are read once and
// kept for the run; creating or deleting a file drops its directory's entry.
void ForgetDirectoryListing(std::string_view directory);
void ForgetAllDirectoryListings();

// Deletes the file; a failure is ignored.
void DeleteFile(std::string_view path);

// File attribute bits of the scan mask (every caller passes 39).
constexpr uint32_t kScanAttributes = 39;

// One directory enumeration in progress; closed (IsOpen false) when the
// enumeration has ended or none has begun.
struct ScanHandle {
  bool IsOpen() const { return open; }
  void Close();

  bool open = false;
  std::string directory;           // as written in the pattern, with separator
  std::vector<std::string> names;  // matching file names, sorted by bytes
  size_t next = 0;
};

// Next file matching the pattern (wildcards only in the name part): the
// pattern's directory followed by the name as stored on disk; empty (and the
// handle closed) at the end. Directories are never returned. Without the case
// flag the comparison ignores case. A pattern without wildcards is looked up
// directly, never by listing the directory when the name exists as given.
std::string ScanDirectory(std::string_view pattern, uint32_t attributeMask, bool caseFlag,
                          ScanHandle& handle);
// The directories matching the pattern (wildcards in the last part, compared
// ignoring case), each as the pattern's directory followed by the name as
// stored, sorted by bytes. Files are never returned.
std::vector<std::string> ScanDirectories(std::string_view pattern);
// The first file ScanDirectory returns for path (case-insensitive); empty.
std::string ResolveFileName(std::string_view path);

}  // namespace qm
