#pragma once
// Test support: for the life of the object, the runtime's clock stands still at a given instant
// and local time is UTC, so date stamps and file dates can be compared with fixed texts.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "horloge.h"

namespace thelvane::test {

class HeureFixeUtc {
 public:
  explicit HeureFixeUtc(int64_t secondes) {
    if (const char* tz = std::getenv("TZ")) tz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    instant() = secondes;
    precedente_ = runtime::horloge_remplacer([] { return runtime::Instant{instant(), 0}; });
  }
  ~HeureFixeUtc() {
    runtime::horloge_remplacer(precedente_);
    if (tz_) setenv("TZ", tz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  HeureFixeUtc(const HeureFixeUtc&) = delete;
  HeureFixeUtc& operator=(const HeureFixeUtc&) = delete;

  void definir(int64_t secondes) { instant() = secondes; }

 private:
  static int64_t& instant() {
    static int64_t s = 0;
    return s;
  }
  std::optional<std::string> tz_;
  runtime::SourceHorloge precedente_ = nullptr;
};

}  // namespace thelvane::test
