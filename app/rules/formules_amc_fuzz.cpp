// libFuzzer harness of the AMC formula groups over the texts a host program puts in [AMC]
// (Formule_<n> "011$1$1$2500", Formule_carac_<n> the described formula with its parameters) and
// over answer groups after an act line. The first byte chooses the case (none, universal
// coverage, AMC types 3 to 5, the card's AMC data) and the room left in the request; then the
// formula text, NUL, the description, NUL, and the bytes that follow the act line. Always
// unattended: no dialog waits. Whatever the bytes, the request grows by one whole group 3710 of
// at most 127 fields or not at all, stays within its room and, when it was well formed, stays
// so; the formula's description stays a terminated text within its buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "formules_amc.h"
#include "montants_amc_dialogues.h"
#include "profils.h"
#include "services_pont.h"
#include "tarification_complementaire.h"
#include "zone_groupes.h"

namespace formules_amc_fuzz {

using banc_fuzz::exiger;

std::vector<uint8_t> ligne_acte(const char* code) {
  std::vector<uint8_t> z = {0x06, 0x4A};  // 1610
  std::vector<uint8_t> c;
  for (const std::string v : {"1", "20261201", "0", code, "", "4500", "", "100", "1", "0", "",
                              "4500", "70", "3150", "0", ""}) {
    c.push_back(static_cast<uint8_t>(v.size()));
    c.insert(c.end(), v.begin(), v.end());
  }
  z.push_back(static_cast<uint8_t>(c.size()));
  z.insert(z.end(), c.begin(), c.end());
  return z;
}

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }
uint64_t portee(const uint8_t* z, uint64_t u) {
  return static_cast<uint64_t>(KOB_For_each_struct(z, u, bien_forme));
}

// The next NUL-ended text of the input from `p`.
std::string texte(const uint8_t* entree, size_t taille, size_t* p) {
  if (*p >= taille) return {};
  const void* fin = std::memchr(entree + *p, '\0', taille - *p);
  const size_t q = fin == nullptr ? taille : static_cast<size_t>(static_cast<const uint8_t*>(fin) - entree);
  std::string t(reinterpret_cast<const char*>(entree) + *p, q - *p);
  *p = q + 1;
  return t;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  const uint8_t choix = entree[0];
  size_t p = 1;
  const std::string formule = texte(entree, taille, &p);
  const std::string description = texte(entree, taille, &p);
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("AMC", nullptr, nullptr, profil);
  // A text holding a line end cannot be a profile value: it is kept out, as the profile keeps it.
  if (formule.find_first_of("\r\n") == std::string::npos)
    WritePrivateProfileString("AMC", "Formule_1", formule.c_str(), profil);
  if (description.find_first_of("\r\n") == std::string::npos)
    WritePrivateProfileString("AMC", "Formule_carac_0", description.c_str(), profil);

  ServicesPont pont;
  pont.mode_kob = [] { return uint64_t{0x20}; };
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  pont.capturer_signalement = [](int64_t, const char*, const char*, int32_t, int32_t) {};
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  EtatTarificationZUV& etat = TarificationZUV_Etat();
  etat = EtatTarificationZUV{};
  etat.couverture_universelle = (choix & 3) == 1;
  etat.types_amc = (choix & 3) == 2;
  etat.donnees_ruf = (choix & 3) == 3;

  const std::vector<uint8_t> ligne = ligne_acte((choix & 4) != 0 ? "FDC" : "SC");
  const size_t suite = p < taille ? taille - p : 0;
  std::vector<uint8_t> requete(ligne.begin(), ligne.end());
  requete.insert(requete.end(), entree + taille - suite, entree + taille);
  const uint64_t avant = requete.size();
  const bool entiere = portee(requete.data(), avant) == avant;
  requete.resize(avant + 8 * (choix >> 3));
  std::vector<uint8_t> copie(requete);
  uint64_t longueur = avant;
  const int32_t r = FormuleAMC_Constituer(0, 1610, 1, requete.data(), requete.size(), &longueur,
                                          ligne.size());
  exiger(r == 1 || r == 0 || r == kFormuleAMCIrrealisable);
  exiger(longueur <= requete.size());
  if (r != 1 || longueur == avant) {
    // Nothing inserted, nothing changed.
    exiger(longueur == avant && std::memcmp(requete.data(), copie.data(), avant) == 0);
  } else {
    // One group 3710 right after the line (one byte earlier when the act's "0" was emptied).
    const uint64_t o = KOB_Find_struct(3710, 1, requete.data(), longueur);
    exiger(o == ligne.size() || o + 1 == ligne.size());
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    exiger(KOB_Find_field(3710, 1, 128, requete.data(), longueur, &d, &l) == 0);
    if (entiere) exiger(portee(requete.data(), longueur) == longueur);
  }

  // The description of the act's formula from the bytes after its line.
  for (size_t place : {size_t{1}, size_t{12}, size_t{300}}) {
    std::vector<char> t(place, 'x');
    t[0] = '\0';
    FormuleAMC_Decrire(copie.data(), avant, t.data(), t.size());
    exiger(std::memchr(t.data(), '\0', t.size()) != nullptr);
  }
  // The act's marker group read in a zone of any shape.
  Acte_AMarqueurAMC(1610, 1, copie.data(), avant);
  ZoneZUV_OccurrenceActe(1610, 1, copie.data(), avant);

  etat = EtatTarificationZUV{};
  Pont_DefinirServices(pont_avant);
}

}  // namespace formules_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    Ini_ReinitialiserPourTests();
    return true;
  }();
  (void)pret;
  if (size > 64 * 1024) return 0;
  formules_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
