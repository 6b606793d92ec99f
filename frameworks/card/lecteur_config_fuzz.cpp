// libFuzzer harness of the configuration reader: the input becomes the file; the reader walks
// it item by item, section by section and key by key, and looks a few keys up. Every walk must
// end, every text must fit its place, and every code must be one of the reader's. The unit tests
// drive the same function.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lecteur_config.h"

namespace lecteur_config_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

bool code_connu(uint16_t c) {
  switch (c) {
    case CFG_OK: case CFG_ERR_OUVERTURE: case CFG_ERR_FIN_ITEM: case CFG_ERR_TAILLE:
    case CFG_ERR_SYNTAXE: case CFG_ERR_TYPE: case CFG_FIN_FICHIER: case CFG_FIN_SECTION:
      return true;
    default:
      return false;
  }
}

// One temporary file per process, removed when the process ends.
const char* fichier() {
  static char chemin[] = "/tmp/lecteur_config_fuzz_XXXXXX";
  static const bool cree = [] {
    const int fd = ::mkstemp(chemin);
    exiger(fd >= 0);
    ::close(fd);
    std::atexit([] { ::unlink(chemin); });
    return true;
  }();
  (void)cree;
  return chemin;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  std::FILE* f = std::fopen(fichier(), "wb");
  exiger(f != nullptr);
  if (taille != 0) exiger(std::fwrite(octets, 1, taille, f) == taille);
  std::fclose(f);
  exiger(CFG_SetFileName(fichier()) == CFG_OK);

  // Item by item: each read consumes at least one byte.
  char texte[16];
  uint16_t mode = 0;
  for (size_t n = 0; n <= taille + 1; ++n) {
    uint16_t type = CFG_ITEM_TOUS;
    const uint16_t c = CFG_ReadItem(mode, &type, texte, sizeof texte);
    exiger(code_connu(c) && std::strlen(texte) < sizeof texte);
    if (c != CFG_OK && c != CFG_ERR_TAILLE) break;
    exiger(n < taille);  // the walk ends with the file
    mode = 1;
  }

  // Section by section, the pairs of each.
  char libelle[32], cle[32], valeur[64];
  uint16_t c = CFG_ReadLibelle(0, libelle, sizeof libelle);
  for (size_t n = 0; c == CFG_OK; ++n) {
    exiger(n <= taille && std::strlen(libelle) < sizeof libelle);
    uint16_t p = CFG_OK;
    for (size_t k = 0; p == CFG_OK; ++k) {
      exiger(k <= taille);
      p = CFG_ReadParam(cle, sizeof cle, valeur, sizeof valeur);
      exiger(code_connu(p) && std::strlen(cle) < sizeof cle && std::strlen(valeur) < sizeof valeur);
    }
    c = CFG_ReadLibelle(1, libelle, sizeof libelle);
  }
  exiger(code_connu(c));

  // Look-ups, with a default that fits.
  for (const char* section : {static_cast<const char*>("CONFIG"), "LECTEUR01", static_cast<const char*>(libelle)}) {
    const uint16_t r = CFG_MacReadParam(section, "NbLecteur", "100", sizeof valeur, valeur);
    exiger(code_connu(r) && std::strlen(valeur) < sizeof valeur);
  }
}

}  // namespace lecteur_config_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lecteur_config_fuzz::exercer(data, size);
  return 0;
}
#endif
