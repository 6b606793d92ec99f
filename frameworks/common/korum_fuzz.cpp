// libFuzzer harness of the common services' ini reader (korum.ini and any ini file in its
// dialect): the input becomes the file; strings and integers are read with names taken from
// the file's own first lines and fixed ones, into buffers of every small size, then a key is
// written and read back. Every text must end inside its buffer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korum.h"

namespace korum_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

const char* fichier() {
  static char chemin[] = "/tmp/korum_fuzz_XXXXXX";
  static const bool cree = [] {
    const int fd = ::mkstemp(chemin);
    exiger(fd >= 0);
    ::close(fd);
    std::atexit([] {
      ::unlink(chemin);
      ::unlink((std::string(chemin) + ".tmp").c_str());
    });
    return true;
  }();
  (void)cree;
  return chemin;
}

void lire(const char* section, const char* cle) {
  for (unsigned long taille : {1ul, 2ul, 9ul, 200ul}) {
    char tampon[200];
    std::memset(tampon, 'Z', sizeof tampon);
    MC_GetIniString(section, cle, "defaut", tampon, taille, fichier());
    exiger(std::memchr(tampon, '\0', taille) != nullptr);
    std::memset(tampon, 'Z', sizeof tampon);
    MC_ulLireChaineIni(section, cle, tampon, taille, fichier());
    exiger(std::memchr(tampon, '\0', taille) != nullptr);
  }
  MC_lLireLongIni(section, cle, fichier());
  GetIniInt(section, cle, 3, fichier());
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  std::FILE* f = std::fopen(fichier(), "wb");
  exiger(f != nullptr);
  if (taille != 0) exiger(std::fwrite(octets, 1, taille, f) == taille);
  std::fclose(f);

  // The first "[...]" and the name before the first '=' after it, as the file holds them.
  const std::string texte(reinterpret_cast<const char*>(octets),
                          strnlen(reinterpret_cast<const char*>(octets), taille));
  std::string section, cle;
  const size_t ouvre = texte.find('[');
  if (ouvre != std::string::npos) {
    const size_t ferme = texte.find(']', ouvre);
    if (ferme != std::string::npos) {
      section = texte.substr(ouvre + 1, std::min<size_t>(ferme - ouvre - 1, 60));
      const size_t ligne = texte.find('\n', ferme);
      const size_t egal = ligne == std::string::npos ? ligne : texte.find('=', ligne);
      if (egal != std::string::npos)
        cle = texte.substr(ligne + 1, std::min<size_t>(egal - ligne - 1, 60));
    }
  }
  lire(section.c_str(), cle.c_str());
  lire("commun", "RepertoireTravail");
  lire("", "");
  exiger(MC_usSetFichierKorum(fichier()) == 0);
  char valeur[32];
  MC_ulLireChaineKorum("commun", "RepertoireTravail", valeur, sizeof valeur);
  exiger(std::memchr(valeur, '\0', sizeof valeur) != nullptr);
  MC_lLireLongKorum(section.c_str(), cle.c_str());
  MC_ulConvertirValeurKorum(texte.substr(0, 40).c_str());

  if (MC_bEcrireChaineIni("Fuzz", "Cle", "valeur", fichier())) {
    char lu[16];
    MC_GetIniString("Fuzz", "Cle", "", lu, sizeof lu, fichier());
    exiger(std::strcmp(lu, "valeur") == 0);
  }
  MC_termLibKorum();
}

}  // namespace korum_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  korum_fuzz::exercer(data, size);
  return 0;
}
#endif
