// altair_areas_win32.cpp -- Altair's areas from the Windows registry under
// HKEY_LOCAL_MACHINE. Altair is a 32-bit program, so its keys live in the
// 32-bit view of the registry; the 64-bit view is read when the 32-bit one
// does not hold the key.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "areas/altair_areas.h"

namespace qm {
namespace {

constexpr DWORD kMaxKeyName = 255;
constexpr DWORD kMaxStringValue = 255;

class WindowsRegistry : public AltairRegistry {
 public:
  bool Exists() const override { return true; }

  bool SubKeys(const std::string& key, std::vector<std::string>& names) override {
    names.clear();
    HKEY handle = Open(key);
    if (handle == nullptr) return false;
    for (DWORD index = 0;; ++index) {
      char name[kMaxKeyName + 1];
      DWORD length = sizeof name;
      const LONG result = ::RegEnumKeyExA(handle, index, name, &length, nullptr, nullptr, nullptr,
                                          nullptr);
      if (result == ERROR_MORE_DATA) continue;  // longer than a key name may be: not an area
      if (result != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    ::RegCloseKey(handle);
    return true;
  }

  std::string StringValue(const std::string& key, const std::string& name) override {
    HKEY handle = Open(key);
    if (handle == nullptr) return {};
    std::string value;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
      std::vector<char> bytes(size);
      if (::RegQueryValueExA(handle, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size) == ERROR_SUCCESS) {
        value.assign(bytes.data(), std::min<DWORD>(size, kMaxStringValue));
      }
    }
    ::RegCloseKey(handle);
    return value;
  }

  uint32_t NumberValue(const std::string& key, const std::string& name) override {
    HKEY handle = Open(key);
    if (handle == nullptr) return 0;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (::RegQueryValueExA(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                           &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      value = 0;
    }
    ::RegCloseKey(handle);
    return value;
  }

 private:
  // Opens key for reading in the view the areas were found in; before that,
  // in the 32-bit view and then the 64-bit one.
  HKEY Open(const std::string& key) {
    const REGSAM views[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
      if (view_ != 0 && view != view_) continue;
      HKEY handle = nullptr;
      if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &handle) ==
          ERROR_SUCCESS) {
        view_ = view;
        return handle;
      }
    }
    return nullptr;
  }

  REGSAM view_ = 0;
};

}  // namespace

std::unique_ptr<AltairRegistry> SystemRegistry() { return std::make_unique<WindowsRegistry>(); }

}  // namespace qm
