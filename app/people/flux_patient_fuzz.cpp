// libFuzzer harness of the patient flux writers over arbitrary card zones (a card's bytes): the
// full writer answers 0 or 1, a written flux is a private file, a refused card leaves none; the
// two rights writers then change that flux (or start one) and it stays private; no temporary
// file stays beside it.
// Input: one byte of selected rank, two bytes (big-endian) of summary zone length, the summary
// zone, then the rights zone.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "flux_patient.h"
#include "profils.h"
#include "services_pont.h"

namespace flux_patient_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    WritePrivateProfileString("R\xE9pertoires", "Interface", banc_fuzz::dossier().c_str(),
                              Chemin_ProfilPrincipal());
    ServicesPont s;
    s.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
    Pont_DefinirServices(s);
    return true;
  }();
  (void)pret;
  if (taille < 3) return;
  const std::size_t longueur = std::min<std::size_t>((octets[1] << 8) | octets[2], taille - 3);
  const uint8_t* resume = octets + 3;
  const uint8_t* droits = resume + longueur;
  const uint64_t longueur_droits = taille - 3 - longueur;
  WritePrivateProfileString("B\xE9n\xE9" "ficiaire", "Rang", std::to_string(octets[0]).c_str(),
                            Chemin_ProfilPrincipal());
  const int32_t r = EcrirePatientPar(0, resume, longueur, droits, longueur_droits);
  exiger(r == 0 || r == 1);
  const std::string flux = banc_fuzz::dossier() + "/Patient.par";
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  struct stat s {};
  if (r == 0) {
    exiger(::stat(flux.c_str(), &s) == 0 && (s.st_mode & 0777) == 0600);
  } else {
    exiger(::stat(flux.c_str(), &s) != 0);
  }
  exiger(EcrireDroitsPatientPar(0, resume, longueur, droits, longueur_droits) == 0);
  exiger(MajDroitsAMCPatientPar(0, droits, longueur_droits) == 0);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  exiger(::stat(flux.c_str(), &s) != 0 || (s.st_mode & 0777) == 0600);
  for (const auto& e : std::filesystem::directory_iterator(banc_fuzz::dossier()))
    exiger(e.path().filename().string().find(".Patient.par.thv~") == std::string::npos);
}

}  // namespace flux_patient_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  flux_patient_fuzz::exercer(data, size);
  return 0;
}
#endif
