// libFuzzer harness of the invoice definition over the host program's flux: whatever bytes
// Actes.par holds (natures, event dates, work-accident organism, number and key, dossier,
// imposed number), and whatever bytes the rights zone holds (work-accident records of group 103,
// the dossier of group 116), the definition answers 0 or 1, writes its groups only inside the
// 64 KB invoice zone, and leaves a zone that the zone library walks group by group to its end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "definition_facture.h"
#include "dossier_application.h"
#include "profils.h"
#include "zone_groupes.h"

namespace definition_facture_fuzz {

namespace {

using banc_fuzz::exiger;

int32_t parametres(int64_t, int32_t* accident, int32_t*, char*, int32_t*, int32_t*, const char*) {
  *accident = 1;
  return 1;
}
int32_t regles(int64_t, const uint8_t*, uint64_t, const char*) { return 1; }

void ecrire(const std::string& chemin, const void* octets, std::size_t taille) {
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t n = ::write(fd, octets, taille);
  (void)n;
  ::close(fd);
}
void ecrire(const std::string& chemin, const std::string& texte) {
  ecrire(chemin, texte.data(), texte.size());
}

// A private application folder, once: interface and invoice folders, the practitioner's codes,
// the working date and a destination-body table.
// The folder, removed when the program ends.
struct Dossier {
  std::string chemin;
  ~Dossier() {
    if (!chemin.empty() && chemin != ".") std::filesystem::remove_all(chemin);
  }
};

const std::string& dossier() {
  static const Dossier d{[] {
    char modele[] = "/tmp/definition_facture_fuzz.XXXXXX";
    const char* cree = ::mkdtemp(modele);
    std::string racine = cree != nullptr ? cree : ".";
    ::mkdir((racine + "/Interf").c_str(), 0700);
    ::mkdir((racine + "/FSE").c_str(), 0700);
    ecrire(racine + "/An3_421.tab", std::string("01+751+0751+PARIS+751+751\r08+835+0300+SG+835+300\r"));
    return racine;
  }()};
  return d.chemin;
}

// A group of short fields (each below 128 bytes): id, content length, each field's length and
// bytes.
std::vector<uint8_t> groupe(uint16_t id, std::initializer_list<const char*> champs) {
  std::vector<uint8_t> contenu;
  for (const char* c : champs) {
    contenu.push_back(static_cast<uint8_t>(std::strlen(c)));
    contenu.insert(contenu.end(), c, c + std::strlen(c));
  }
  std::vector<uint8_t> g = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF),
                            static_cast<uint8_t>(contenu.size())};
  g.insert(g.end(), contenu.begin(), contenu.end());
  return g;
}

// Practitioner card and compact patient record: fixed, as the flux is what varies.
std::vector<uint8_t> carte_ps() {
  std::vector<uint8_t> z = groupe(1, {"", "8", "0012345678", "9", "", "DUPONT", "JEAN"});
  const std::vector<uint8_t> s = groupe(2, {"1", "1", "", "", "", "", "", "", "751234567", "8",
                                            "", "", "1", "01", "30", "01"});
  z.insert(z.end(), s.begin(), s.end());
  return z;
}
std::vector<uint8_t> carte_patient() {
  std::vector<uint8_t> z = groupe(4, {"0", "1800175123456", "7", "01", "751", "0751"});
  const std::vector<uint8_t> b = groupe(5, {"MARTIN", "PAUL", "", "", "19800101", "1", "0"});
  z.insert(z.end(), b.begin(), b.end());
  return z;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const std::string& racine = dossier();
  Chemin_DefinirDossierApplicationPourTests(racine.c_str());
  Ini_ReinitialiserPourTests();
  RepertoireCharge_Definir("Tables", racine.c_str());
  ecrire(racine + "/ThelvaneOSX.ini",
         "[R\xE9pertoires]\r\nInterface=" + racine + "/Interf\r\nFSE=" + racine +
             "/FSE\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
             "[Param\xE8tres]\r\nDate_du_jour=15/06/26\r\n");
  ecrire(racine + "/Interf/Actes.par", octets, taille);
  static const ServicesDefinitionFacture avant =
      DefinitionFacture_DefinirServices(ServicesDefinitionFacture{parametres, nullptr, nullptr, regles});
  (void)avant;
  std::vector<uint8_t> ps = carte_ps(), patient = carte_patient(), droits(octets, octets + taille);
  ZoneGroupes zps{ps.data(), ps.size(), ps.size()};
  ZoneGroupes zpatient{patient.data(), patient.size(), patient.size()};
  ZoneGroupes zdroits{droits.data(), droits.size(), droits.size()};
  Mode_KOB = kModeCommandeHote | 0x10 | 0x20;
  ZoneFacture = ZoneGroupes{};
  const int32_t r = Facture_Definir(0, 0, Chemin_ProfilPrincipal(), zps, zpatient, zdroits);
  exiger(r == 0 || r == 1);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  // The zone walks group by group to its used length.
  uint64_t d = 0;
  while (ZoneFacture.donnees != nullptr && d < ZoneFacture.utilise) {
    const uint64_t suivant =
        KOB_Find_struct(KOB_Get_struct_id(ZoneFacture.donnees + d), 1, ZoneFacture.donnees + d,
                        ZoneFacture.utilise - d);
    exiger(suivant == 0);
    d = static_cast<uint64_t>(KOB_Next_struct(ZoneFacture.donnees + d) - ZoneFacture.donnees);
  }
  exiger(d == ZoneFacture.utilise);
  if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
  ZoneFacture = ZoneGroupes{};
  Mode_KOB = 0;
}

}  // namespace definition_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  definition_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
