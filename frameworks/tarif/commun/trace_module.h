// One formatted trace line of a tariff module, written through the common services' trace writer
// the module bound. Each module keeps its own switch, category and module number.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace thelvane::tarif {

template <typename Ecrire>
inline void ecrire_trace_module(Ecrire ecrire, const char* categorie, int module, int niveau,
                                const char* format, va_list args) {
  if (ecrire == nullptr) return;
  char texte[5001];
  std::vsnprintf(texte, sizeof texte, format, args);
  ecrire(categorie, module, niveau, "%s", texte);
}

}  // namespace thelvane::tarif
