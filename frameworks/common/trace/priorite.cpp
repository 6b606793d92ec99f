// Priority labels and values. A label is recognised by its beginning: "Warning" is WARN.
#include <strings.h>

#include <array>
#include <cstring>

#include "log4c.h"

namespace {

// Row k holds the label of the values 100k to 100k + 99.
constexpr std::array<const char*, 11> kLibelles = {
    "FATAL", "ALERT", "CRIT", "ERROR", "WARN", "NOTICE",
    "INFO",  "DEBUG", "TRACE", "NOTSET", "UNKNOWN"};

}  // namespace

const char* log4c_priority_to_string(int a_priority) {
  if (a_priority < -99 || a_priority > 1099) return "UNKNOWN";
  return kLibelles[static_cast<size_t>(a_priority / 100)];
}

int log4c_priority_to_int(const char* a_priority_name) {
  if (!a_priority_name) return LOG4C_PRIORITY_INVALIDE;
  for (size_t i = 0; i < kLibelles.size(); ++i) {
    if (strncasecmp(a_priority_name, kLibelles[i], std::strlen(kLibelles[i])) == 0)
      return static_cast<int>(i) * 100;
  }
  return LOG4C_PRIORITY_INVALIDE;
}
