// A stand-in for the Windows file calls that hands every call on to the
// real ones: tests derive from it and change only the calls they fake.
// Windows only.
#ifndef TOLMERE_TESTS_SUPPORT_REAL_WINDOWS_CALLS_H_
#define TOLMERE_TESTS_SUPPORT_REAL_WINDOWS_CALLS_H_

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows_files.h"

namespace tolmere::testing {

// Hands each call it overrides to the host's implementation, so a derived test class replaces only
// the one it wants to fail or answer differently while the others still act on real files. Results
// come back unchanged, including empty optionals and error codes.
class RealWindowsCalls : public WindowsFileCalls {
 public:
  std::optional<DWORD> attributes(const std::wstring& path) override { return real_.attributes(path); }
  std::optional<DWORD> reparse_tag(const std::wstring& path) override { return real_.reparse_tag(path); }
  bool set_attributes(const std::wstring& path, DWORD attributes) override {
    return real_.set_attributes(path, attributes);
  }
  std::optional<std::vector<BYTE>> security(const std::wstring& path, SECURITY_INFORMATION what) override {
    return real_.security(path, what);
  }
  bool set_security(const std::wstring& path, SECURITY_INFORMATION what,
                    const std::vector<BYTE>& descriptor) override {
    return real_.set_security(path, what, descriptor);
  }
  std::optional<FILETIME> creation_time(const std::wstring& path) override {
    return real_.creation_time(path);
  }
  bool set_creation_time(const std::wstring& path, const FILETIME& time) override {
    return real_.set_creation_time(path, time);
  }
  DWORD move_replacing(const std::wstring& from, const std::wstring& to) override {
    return real_.move_replacing(from, to);
  }
  DWORD open_for_delete(const std::wstring& path) override { return real_.open_for_delete(path); }

 protected:
  // For an override that fakes only some cases: it can answer for one path itself and pass the
  // other paths on here.
  WindowsFileCalls& real() { return real_; }

 private:
  // Bound once, when the object is built, and not owned: the object windows_file_calls() returns
  // must outlive this one, and a reference cannot be pointed elsewhere later.
  WindowsFileCalls& real_ = windows_file_calls();
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_REAL_WINDOWS_CALLS_H_
