// libFuzzer harness of the trace configuration reader (log4crc.xml): the input is read by the
// XML node reader from memory and as a file, written back and read again, then loaded as a
// configuration, its priorities asked and one changed in the file. Nothing may crash or leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log4c.h"

namespace configuration_trace_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

const char* fichier() {
  static char chemin[] = "/tmp/log4crc_fuzz_XXXXXX";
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
  // From memory: an exact copy, so that any read past the bytes is caught.
  std::string texte(reinterpret_cast<const char*>(octets), taille);
  sd_domnode_t* noeud = sd_domnode_new(nullptr, nullptr);
  exiger(noeud != nullptr);
  if (sd_domnode_read(noeud, texte.data(), texte.size()) == 0) {
    char* ecrit = nullptr;
    size_t longueur = 0;
    std::FILE* flux = open_memstream(&ecrit, &longueur);
    exiger(flux != nullptr);
    const int r = sd_domnode_fwrite(noeud, flux);
    std::fclose(flux);
    if (r == 0) {
      // What the writer gives, the reader takes.
      sd_domnode_t* relu = sd_domnode_new(nullptr, nullptr);
      exiger(sd_domnode_read(relu, ecrit, longueur) == 0);
      sd_domnode_delete(relu);
    }
    std::free(ecrit);
    sd_domnode_search(noeud, "category");
  }
  sd_domnode_delete(noeud);

  std::FILE* f = std::fopen(fichier(), "wb");
  exiger(f != nullptr);
  if (taille != 0) exiger(std::fwrite(octets, 1, taille, f) == taille);
  std::fclose(f);
  log4c_rc_t rc{};
  log4c_rc_load(&rc, fichier());
  log4c_get_log_level(fichier(), "root");
  log4c_get_log_level(fichier(), nullptr);
  log4c_change_category_log_level(fichier(), "root", "debug");
}

}  // namespace configuration_trace_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  configuration_trace_fuzz::exercer(data, size);
  return 0;
}
#endif
