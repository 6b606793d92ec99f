// libFuzzer harness of what the online rights request reads from outside: the answer text made
// into OB.par, the rights and invoice zones its state readers walk, and the last line of the
// statistics file rewritten after an invoice. The first byte chooses the reader, the rest is the
// input.
//  - OB.par holds every non-empty line of the answer, each ended by CR LF, nothing else;
//  - the zone readers give at most their fixed lengths, and the registration never grows the
//    invoice zone past its capacity, and changes it only to put the card's number in the
//    registration group (an invoice that already held that group may keep its length);
//  - the rewrite keeps every line before the last one byte for byte and ends with ';'.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "etat_adr.h"
#include "profils.h"
#include "requete_adri.h"
#include "statistiques_adri.h"
#include "zone_groupes.h"

namespace reponse_adri_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The harness's own application folder, set again at each input: the tests that run it among
// others may have moved the folder in between.
void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const char* p = Chemin_ProfilPrincipal();
  if (Ini_LireCle("ADRi", "Trace", "", p) == "ADRi.csv") return;
  WritePrivateProfileString("ADRi", "Trace", "ADRi.csv", p);
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "01/02/25", p);
  Ini_ViderSiModifie(p);
}

void reponse(std::string_view texte) {
  const std::string t(texte.substr(0, texte.find('\0')));
  exiger(ADRi_EcrireReponsePar(t.c_str()) == 1);
  char chemin[1024];
  Chemin_FichierInterface("OB.par", chemin, sizeof chemin);
  std::string attendu;
  for (std::size_t p = 0; p < t.size();) {
    const std::size_t q = t.find_first_of("\r\n", p);
    const std::size_t f = q == std::string::npos ? t.size() : q;
    if (f > p) attendu += t.substr(p, f - p) + "\r\n";
    p = f + 1;
  }
  exiger(lire(chemin) == attendu);
}

void zones(const uint8_t* octets, size_t taille) {
  for (int32_t n = 0; n < 4; ++n) {
    exiger(std::strlen(ADR_LireIndicateurAMO(n, octets, taille)) <= 1);
    exiger(std::strlen(ADR_LireDateHeure(n, octets, taille)) <= 14);
    exiger(std::strlen(ADR_LireIndicateurAMC(n, octets, taille)) <= 1);
    Couverture_EstALDALaDateReference(n, octets, taille);
    // The same bytes as an invoice zone of a small capacity.
    std::vector<uint8_t> facture(octets, octets + std::min<size_t>(taille, 64));
    const uint64_t u = facture.size();
    facture.resize(u + 24, 0xEE);
    const std::vector<uint8_t> avant = facture;
    const uint64_t r = Facture_AjouterImmatriculation(n, octets, taille, facture.data(), facture.size(), u);
    exiger(r <= facture.size());
    if (facture != avant) {
      const uint8_t* numero = nullptr;
      const uint8_t* ecrit = nullptr;
      uint64_t ln = 0, le = 0;
      exiger(KOB_Find_field(104, n, 9, octets, taille, &numero, &ln) != 0);
      exiger(KOB_Find_field(1160, 1, 1, facture.data(), r, &ecrit, &le) != 0);
      exiger(ln == le && std::memcmp(numero, ecrit, ln) == 0);
    }
  }
}

void statistiques(std::string_view texte) {
  const std::string chemin = ADRi_CheminStatistiques();
  banc_fuzz::ecrire("ADRi_20250201.csv", reinterpret_cast<const uint8_t*>(texte.data()), texte.size());
  ADRi_TracerFacture("000000042", "20250201", "123456789");
  const std::string apres = lire(chemin);
  const std::size_t fin = texte.find_last_of("\r\n");
  const std::size_t debut = fin == std::string_view::npos ? 0 : fin + 1;
  exiger(apres.compare(0, debut, texte.substr(0, debut)) == 0);
  exiger(!apres.empty() && apres.back() == ';');
}

void exercer(const uint8_t* octets, size_t taille) {
  preparer();
  if (taille == 0) return;
  const std::string_view reste(reinterpret_cast<const char*>(octets + 1), taille - 1);
  switch (octets[0] % 3) {
    case 0: reponse(reste); break;
    case 1: zones(octets + 1, taille - 1); break;
    default: statistiques(reste); break;
  }
}

}  // namespace reponse_adri_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  reponse_adri_fuzz::exercer(data, size);
  return 0;
}
#endif
