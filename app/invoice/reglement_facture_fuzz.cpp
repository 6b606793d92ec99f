// libFuzzer harness of the payment entry's reading of an invoice index ("File<id>.hif", a file
// other stations write too): whatever bytes it holds, the amount still open for the patient and
// for the insurers is a finite amount of at least 0, and the totals the information line shows
// are read without fault.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "banc_fuzz.h"
#include "noemie.h"
#include "profils.h"
#include "reglement_facture.h"

namespace reglement_facture_fuzz {

namespace {

using banc_fuzz::exiger;

// A private folder, once, removed when the program ends.
struct Dossier {
  std::string chemin;
  ~Dossier() {
    if (!chemin.empty() && chemin != ".") std::filesystem::remove_all(chemin);
  }
};
const std::string& dossier() {
  static const Dossier d{[] {
    char modele[] = "/tmp/reglement_facture_fuzz.XXXXXX";
    const char* cree = ::mkdtemp(modele);
    return std::string(cree != nullptr ? cree : ".");
  }()};
  return d.chemin;
}

}  // namespace

void exercer(const uint8_t* octets, std::size_t taille) {
  const std::string index = dossier() + "/File000000001.hif";
  const int fd = ::open(index.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t n = ::write(fd, octets, taille);
  (void)n;
  ::close(fd);
  Ini_ReinitialiserPourTests();
  for (bool patient : {true, false}) {
    const double reste = Paiement_ResteOuvert(index.c_str(), patient);
    exiger(std::isfinite(reste) && reste >= 0);
  }
  double amo = 0, amc = 0, assure = 0;
  const int32_t dre = CalculerTotauxFacture(index.c_str(), &amo, &amc, &assure);
  exiger(dre == 0 || dre == 1);
  Ini_ReinitialiserPourTests();
}

}  // namespace reglement_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  reglement_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
