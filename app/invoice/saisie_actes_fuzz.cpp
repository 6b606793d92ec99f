// libFuzzer harness of the act-flux item reader: whatever bytes a key of Actes.par holds and
// whatever act index and offset reach it, the item taken is one piece of the list between two
// separators (never beyond its ends), the list's own item when the index is within its count,
// its last item past it, and counting the items agrees with walking them.
//
// Input: byte 0 the index (signed, so that offsets that went negative are read too), byte 1 bit 0
// the numeric list kind ('+' alone separates), the rest the key's value.
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "saisie_actes.h"

namespace saisie_actes_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  if (taille < 2) return;
  const int32_t index = static_cast<int8_t>(octets[0]);
  const bool numerique = (octets[1] & 1) != 0;
  const std::string_view liste(reinterpret_cast<const char*>(octets + 2), taille - 2);
  auto separateur = [numerique](char c) { return c == '+' || (!numerique && c == ','); };

  const std::string e = Actes_Element(liste, numerique, index);
  const int32_t n = Actes_NombreElements(liste, numerique);
  exiger(n >= 0 && static_cast<size_t>(n) <= liste.size() + 1);
  exiger(e.size() <= liste.size());
  exiger(liste.find(e) != std::string_view::npos);
  for (char c : e) exiger(!separateur(c));

  // Walking the items one by one gives back the list.
  std::string joint;
  for (int32_t i = 0; i < n; ++i) {
    const std::string piece = Actes_Element(liste, numerique, i);
    for (char c : piece) exiger(!separateur(c));
    joint += piece;
    if (i + 1 < n) joint += '\x01';
  }
  std::string attendu(liste);
  for (char& c : attendu)
    if (separateur(c)) c = '\x01';
  if (n > 0 && liste.find('\x01') == std::string_view::npos) exiger(joint == attendu);

  // Past the count the last item stays; below 0 the first.
  if (n > 0) {
    exiger(Actes_Element(liste, numerique, n + 5) == Actes_Element(liste, numerique, n - 1));
    exiger(Actes_Element(liste, numerique, -1) == Actes_Element(liste, numerique, 0));
  }
}

}  // namespace saisie_actes_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  saisie_actes_fuzz::exercer(data, size);
  return 0;
}
#endif
