// Fuzzing the readers of fleet tracking's outside input: any bytes as a configuration article (an
// article comes back from the configuration history and from invoices) searched for every id, and
// as a component version file (written by any product of the workstation) split into its value
// and name lines. Nothing may be read outside the bytes.
#include <cstddef>
#include <cstdint>

#include "suivi_parc/lecture_article_essai.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kob::test::exercer_lecture_article(data, size);
  return 0;
}
