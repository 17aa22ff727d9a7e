// paths.cpp -- path parts, the program's location, case-insensitive name
// resolution over directory listings cached for the run, and directory scans.
#include "support/paths.h"

#include <algorithm>
#include <unordered_map>

#include "support/file_system.h"
#include "support/text.h"

namespace qm {
namespace {

// Turns paths as callers write them into paths that exist on disk, and lists files by pattern.
// Resolve probes a path as written and falls back on directory listings matched without regard to
// case, which stay in one process-wide map until they are forgotten or a scan replaces them.
// NativePath and the single-name scan go through Resolve; wildcard scans read the directory anew
// and refresh its cached listing. InitProgramLocation must run before the program-location
// accessors return anything but empty strings.
std::string g_programPath;
std::string g_programDirectory;
std::string g_programFileName;

// One directory as read from the system: its entries sorted by name, and the
// first entry of every upper-cased name.
struct Listing {
  // byUpperName holds indexes into this vector, so its order must not change once the map is
  // filled.
  std::vector<fs::DirectoryEntry> entries;
  std::unordered_map<std::string, size_t> byUpperName;
};

// Built on first use. References to a Listing survive later insertions, but not the erasing or
// clearing of the map.
std::unordered_map<std::string, Listing>& Listings() {
  static std::unordered_map<std::string, Listing> listings;
  return listings;
}

// Cache key of a directory: native separators, no trailing separator except
// for the root, "" for the current directory.
std::string DirectoryKey(std::string_view directory) {
  std::string key = WithNativeSeparators(directory);
  while (key.size() > 1 && key.back() == fs::kSeparator) key.pop_back();
  return key;
}

// Sorting comes before indexing, because emplace keeps the first index for a repeated key: with
// both "Readme" and "README" present, "README" sorts first and is the one a lookup finds.
Listing MakeListing(std::vector<fs::DirectoryEntry> entries) {
  Listing listing;
  std::sort(entries.begin(), entries.end(),
            [](const fs::DirectoryEntry& a, const fs::DirectoryEntry& b) { return a.name < b.name; });
  listing.entries = std::move(entries);
  listing.byUpperName.reserve(listing.entries.size());
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    listing.byUpperName.emplace(UpperCase(listing.entries[i].name), i);
  }
  return listing;
}

// The cached listing of a native directory, read on first use. A directory
// that cannot be read gives an empty listing (also cached).
Listing& CachedListing(const std::string& nativeDirectory) {
  const std::string key = DirectoryKey(nativeDirectory);
  auto found = Listings().find(key);
  if (found != Listings().end()) return found->second;
  std::vector<fs::DirectoryEntry> entries;
  fs::ListDirectory(key, entries);
  return Listings().emplace(key, MakeListing(std::move(entries))).first->second;
}

// The entry of the listing whose name matches case-insensitively; null.
const fs::DirectoryEntry* FindIgnoringCase(Listing& listing, std::string_view name) {
  auto found = listing.byUpperName.find(UpperCase(name));
  return found == listing.byUpperName.end() ? nullptr : &listing.entries[found->second];
}

// Probes only when the listing did not tell the kind; an entry that cannot be probed counts as no
// directory.
bool IsDirectoryEntry(const std::string& directory, const fs::DirectoryEntry& entry) {
  if (entry.kind != fs::EntryKind::kUnknown) return entry.kind == fs::EntryKind::kDirectory;
  fs::EntryKind kind = fs::EntryKind::kFile;
  return fs::Probe(JoinPath(directory, entry.name), kind) && kind == fs::EntryKind::kDirectory;
}

// A path resolved for the system, and what is there.
struct Resolved {
  std::string path;
  bool exists = false;
  fs::EntryKind kind = fs::EntryKind::kUnknown;
};

// Resolves a path with native separators; see NativePath. Costs one probe per
// component up to the first one that exists as written.
Resolved Resolve(const std::string& path) {
  Resolved result;
  // An empty path stays empty and does not exist; the Windows Probe would take it for the current
  // directory.
  if (path.empty()) return result;
  if (fs::Probe(path, result.kind)) {
    result.path = path;
    result.exists = true;
    return result;
  }
  // Trailing separators are set aside and put back at the end. With "base/echo" on disk,
  // "Base/ECHO/" splits into stem "Base/ECHO" and trailing "/"; the parent resolves to "base", the
  // leaf is found as "echo", and the result is "base/echo/".
  size_t end = path.size();
  while (end > 1 && path[end - 1] == fs::kSeparator) --end;
  const std::string trailing = path.substr(end);
  const std::string stem = path.substr(0, end);
  const size_t slash = stem.rfind(fs::kSeparator);
  std::string parent;  // native directory of the leaf, "" = current
  std::string leaf = stem;
  if (slash != std::string::npos) {
    leaf = stem.substr(slash + 1);
    // For a leaf directly under the root, substr would give "", which means the current directory
    // here, so the separator itself is the parent.
    const std::string given = slash == 0 ? std::string(1, fs::kSeparator) : stem.substr(0, slash);
    parent = slash == 0 ? given : Resolve(given).path;
    // With an unchanged parent this path has already failed the first probe; only a corrected
    // parent makes another one worthwhile.
    if (parent != given) {
      result.path = JoinPath(parent, leaf) + trailing;
      result.exists = fs::Probe(result.path, result.kind);
      if (result.exists) return result;
    }
  }
  const fs::DirectoryEntry* entry = nullptr;
  if (!leaf.empty() && leaf != "." && leaf != "..") {
    entry = FindIgnoringCase(CachedListing(parent), leaf);
  }
  // A leaf that is not found keeps its given spelling under the corrected parent, so a new file
  // lands in the existing directory: "BASE/new.msg" becomes "base/new.msg" when "base" is on disk.
  result.path = JoinPath(parent, entry ? std::string_view(entry->name) : std::string_view(leaf)) + trailing;
  // Existence is taken from the listing without a probe, so it is only as fresh as the cache.
  result.exists = entry != nullptr;
  if (entry != nullptr) {
    result.kind = IsDirectoryEntry(parent, *entry) ? fs::EntryKind::kDirectory : fs::EntryKind::kFile;
  }
  return result;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

bool IsSeparator(char c) { return c == '/' || c == '\\' || (fs::kDriveColon && c == ':'); }

// Keeps the final separator, so this part and FileNamePart together give back the path: "a/b.c"
// splits into "a/" and "b.c".
std::string DirectoryPart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
  }
  return std::string();
}

std::string FileNamePart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return std::string(path.substr(i));
  }
  return std::string(path);
}

// An empty path would become the root, which is why the scans test for empty first. Unlike in
// JoinPath, a drive colon does not count as a separator here.
std::string WithTrailingSeparator(std::string_view path) {
  std::string out(path);
  if (out.empty() || (out.back() != '/' && out.back() != '\\')) out += fs::kSeparator;
  return out;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out;
  out.reserve(directory.size() + 1 + name.size());
  out.append(directory);
  if (!out.empty() && !IsSeparator(out.back())) out += fs::kSeparator;
  out.append(name);
  return out;
}

// Halves pairs rather than whole runs: four backslashes become two, and so do three.
std::string CollapseBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

void InitProgramLocation(std::string_view invokedAs) {
  g_programPath = fs::ExecutablePath(invokedAs);
  g_programDirectory = DirectoryPart(g_programPath);
  g_programFileName = FileNamePart(g_programPath);
}

const std::string& ProgramPath() { return g_programPath; }
const std::string& ProgramDirectory() { return g_programDirectory; }
const std::string& ProgramFileName() { return g_programFileName; }

std::string WithNativeSeparators(std::string_view path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '/' || c == '\\') c = fs::kSeparator;
  }
  return native;
}

std::string NativePath(std::string_view path) {
  return Resolve(WithNativeSeparators(path)).path;
}

// The key is normalised but not resolved for case, so the directory must be spelled as it was when
// cached.
void ForgetDirectoryListing(std::string_view directory) {
  Listings().erase(DirectoryKey(directory));
}

void ForgetAllDirectoryListings() { Listings().clear(); }

// A listing that still held the deleted name would let Resolve report it as existing.
void DeleteFile(std::string_view path) {
  if (fs::DeletePath(NativePath(path))) ForgetAllDirectoryListings();
}

void ScanHandle::Close() {
  open = false;
  directory.clear();
  names.clear();
  next = 0;
}

// The first call on a closed handle collects all the names; later calls ignore the pattern and
// hand out one each. The empty string marks the end and closes the handle, so a further call
// starts a new scan. Results keep the caller's spelling of the directory and the stored spelling
// of the name.
std::string ScanDirectory(std::string_view pattern, uint32_t /*attributeMask*/, bool caseFlag,
                          ScanHandle& handle) {
  if (!handle.open) {
    handle.Close();
    handle.directory = DirectoryPart(pattern);
    if (!handle.directory.empty()) handle.directory = WithTrailingSeparator(handle.directory);
    const std::string wanted = caseFlag ? std::string(pattern) : UpperCase(pattern);
    auto matches = [&](const std::string& name) {
      const std::string candidate = handle.directory + name;
      return WildcardMatch(caseFlag ? candidate : UpperCase(candidate), wanted);
    };
    if (HasWildcards(pattern)) {
      const std::string nativeDirectory = NativePath(handle.directory);
      std::vector<fs::DirectoryEntry> entries;
      if (fs::ListDirectory(DirectoryKey(nativeDirectory), entries)) {
        Listing& listing = Listings()[DirectoryKey(nativeDirectory)] =
            MakeListing(std::move(entries));
        for (const fs::DirectoryEntry& entry : listing.entries) {
          // The name is tested first because the kind may cost a probe.
          if (matches(entry.name) && !IsDirectoryEntry(nativeDirectory, entry)) {
            handle.names.push_back(entry.name);
          }
        }
      }
    } else {
      // One name: probe it as written, and only when it is not there consult
      // the cached listing for a case-insensitive match.
      const std::string name = FileNamePart(pattern);
      if (!name.empty()) {
        const Resolved found = Resolve(WithNativeSeparators(pattern));
        const std::string stored = FileNamePart(found.path);
        // Resolve ignores case, so with caseFlag set this match rejects a name stored in another
        // case.
        if (found.exists && found.kind != fs::EntryKind::kDirectory && matches(stored)) {
          handle.names.push_back(stored);
        }
      }
    }
    handle.open = true;
  }
  if (handle.next < handle.names.size()) return handle.directory + handle.names[handle.next++];
  handle.Close();
  return std::string();
}

// Returns all matches at once, in byte order, without regard to case and without trailing
// separators. A pattern without wildcards goes through the listing too; an unreadable directory
// gives none.
std::vector<std::string> ScanDirectories(std::string_view pattern) {
  std::vector<std::string> found;
  std::string directory = DirectoryPart(pattern);
  if (!directory.empty()) directory = WithTrailingSeparator(directory);
  const std::string wanted = UpperCase(pattern);
  const std::string nativeDirectory = NativePath(directory);
  std::vector<fs::DirectoryEntry> entries;
  if (!fs::ListDirectory(DirectoryKey(nativeDirectory), entries)) return found;
  Listing& listing = Listings()[DirectoryKey(nativeDirectory)] = MakeListing(std::move(entries));
  for (const fs::DirectoryEntry& entry : listing.entries) {
    if (WildcardMatch(UpperCase(directory + entry.name), wanted) &&
        IsDirectoryEntry(nativeDirectory, entry)) {
      found.push_back(directory + entry.name);
    }
  }
  return found;
}

// Takes only the first match and gives "" when there is none, whereas NativePath returns a path
// even for a missing file.
std::string ResolveFileName(std::string_view path) {
  ScanHandle handle;
  std::string found = ScanDirectory(path, kScanAttributes, false, handle);
  handle.Close();
  return found;
}

}  // namespace qm
