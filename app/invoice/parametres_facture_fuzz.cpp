// libFuzzer harness of the entries that read the host program's act flux while an invoice is
// defined: whatever bytes Actes.par holds ([Remboursement], [Assurance], [Prestation], [PS],
// [OSKA], [Prescription]) and whatever bytes the rights zone holds (the accidents at work of
// group 103), the parameters dialog, the accident question, the supporting document and the
// prescriber recording run unattended, answer 0 or 1, give back "O"/"N" tiers-payant letters,
// and write only inside the 64 KB invoice zone, which the zone library then walks to its end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "parametres_facture.h"
#include "piece_justificative.h"
#include "prescripteur_facture.h"
#include "profils.h"
#include "question_accident.h"
#include "zone_groupes.h"

namespace parametres_facture_fuzz {

namespace {

using banc_fuzz::exiger;

void ecrire(const std::string& chemin, const void* octets, std::size_t taille) {
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t n = ::write(fd, octets, taille);
  (void)n;
  ::close(fd);
}

// A private application folder, once, removed when the program ends.
struct Dossier {
  std::string chemin;
  ~Dossier() {
    if (!chemin.empty() && chemin != ".") std::filesystem::remove_all(chemin);
  }
};
const std::string& dossier() {
  static const Dossier d{[] {
    char modele[] = "/tmp/parametres_facture_fuzz.XXXXXX";
    const char* cree = ::mkdtemp(modele);
    std::string racine = cree != nullptr ? cree : ".";
    ::mkdir((racine + "/Interf").c_str(), 0700);
    return racine;
  }()};
  return d.chemin;
}

// The invoice zone walks group by group to exactly its used length, within its capacity.
void zone_entiere(const ZoneGroupes& z) {
  exiger(z.utilise <= z.capacite);
  uint64_t offset = 0;
  while (offset < z.utilise) {
    const uint64_t reste = z.utilise - offset;
    exiger(reste >= 2);
    const uint8_t* g = z.donnees + offset;
    const uint64_t taille = static_cast<uint64_t>(KOB_Next_struct(g) - g);
    exiger(taille > 0 && taille <= reste);
    offset += taille;
  }
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const std::string& racine = dossier();
  Chemin_DefinirDossierApplicationPourTests(racine.c_str());
  Ini_ReinitialiserPourTests();
  const std::string profil =
      "[R\xE9pertoires]\r\nInterface=" + racine + "/Interf\r\n[Param\xE8tres]\r\n"
      "Date_du_jour=15/06/26\r\nDate2_TPG=01/01/2099\r\nAlerte_TPAMO=O\r\n";
  ecrire(racine + "/ThelvaneOSX.ini", profil.data(), profil.size());
  const std::string actes = racine + "/Interf/Actes.par";
  ecrire(actes, octets, taille);

  // A fresh invoice zone holding its head groups; the rights zone is the same bytes.
  static const uint8_t tete[] = {0x04, 0x4C, 0x04, 0x01, '0', 0x01, '0',              // 1100
                                 0x05, 0x1E, 0x08, 0x02, '0', '1', 0x03, '7', '5', '1',  // 1310
                                 0x00,
                                 0x05, 0x8C, 0x04, 0x01, '4', 0x00, 0x00};             // 1420
  std::vector<uint8_t> facture(65536, 0);
  std::memcpy(facture.data(), tete, sizeof tete);
  const ZoneGroupes avant_facture = ZoneFacture, avant_droits = ZoneDroitsPatient;
  ZoneFacture = ZoneGroupes{facture.data(), facture.size(), sizeof tete, 0};
  std::vector<uint8_t> droits(octets, octets + taille);
  ZoneDroitsPatient = ZoneGroupes{droits.data(), droits.size(), droits.size(), 0};

  Mode_KOB = 0x10 | 0x20;
  szParam_KOB[0] = '\0';
  int32_t accident = -1, amc = -1, drapeaux = 0, serie = -1;
  char tp[3] = "NN";
  const int32_t r = Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                              actes.c_str());
  exiger(r == 0 || r == 1);
  exiger((tp[0] == 'O' || tp[0] == 'N') && (tp[1] == 'O' || tp[1] == 'N'));
  int32_t reponse = -1;
  const int32_t q = QuestionAccidentDroitCommun(0, &reponse, actes.c_str());
  exiger(q == 0 || q == 1);
  if (q == 1) exiger(reponse == 0 || reponse == 1);
  const int32_t p = Facture_SaisirPieceJustificative(0, actes.c_str());
  exiger(p == 0 || p == 1);
  Mode_KOB = 0x10 | 0x20;
  const int32_t s = Facture_AjouterPrescripteur(0);
  exiger(s == 0 || s == 1);
  zone_entiere(ZoneFacture);

  ZoneFacture = avant_facture;
  ZoneDroitsPatient = avant_droits;
  Mode_KOB = 0;
  Ini_ReinitialiserPourTests();
}

}  // namespace parametres_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  parametres_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
