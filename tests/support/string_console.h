// A console that keeps what is said, for tests.
#ifndef TOLMERE_TESTS_SUPPORT_STRING_CONSOLE_H_
#define TOLMERE_TESTS_SUPPORT_STRING_CONSOLE_H_

#include <string>
#include <string_view>

#include "run/console.h"

namespace tolmere::testing {

// Keeps every byte said, in order; no write ever fails.
class StringConsole final : public Console {
 public:
  explicit StringConsole(ConsoleEncoding encoding = ConsoleEncoding::kCp949) : Console(encoding) {}
  const std::string& bytes() const { return bytes_; }

 protected:
  bool emit(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }

 private:
  std::string bytes_;
};

}  // namespace tolmere::testing

#endif  // TOLMERE_TESTS_SUPPORT_STRING_CONSOLE_H_
