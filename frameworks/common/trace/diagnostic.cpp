// The library's own diagnostics: silent unless the environment asks for them, so that a
// misconfigured log4crc.xml never disturbs a framework's output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "log4c.h"

namespace {

void ecrire_diagnostic(const char* variable, const char* prefixe, const char* format,
                       va_list args) {
  if (!std::getenv(variable)) return;
  std::fputs(prefixe, stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void sd_debug(const char* a_format, ...) {
  va_list args;
  va_start(args, a_format);
  ecrire_diagnostic("SD_DEBUG", "[DEBUG] ", a_format, args);
  va_end(args);
}

void sd_error(const char* a_format, ...) {
  va_list args;
  va_start(args, a_format);
  ecrire_diagnostic("SD_ERROR", "[ERROR] ", a_format, args);
  va_end(args);
}
