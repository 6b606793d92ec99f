// libFuzzer harness of the AMC amounts that come with the act flux and of the tariff front's
// answer read by the amount steps: the first byte chooses the strict syntax, the whole-remaining
// case and the room past the invoice zone; then [AMC] Total_montant_remboursable, NUL,
// Montant_remboursable, NUL, and the bytes of an answer zone. Always unattended: no dialog waits.
// Whatever the bytes, the invoice zone and the request stay well-formed groups zones within their
// capacity, and no step answers anything but its documented results.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "dossier_application.h"
#include "montants_amc_dialogues.h"
#include "profils.h"
#include "services_pont.h"
#include "tarification_complementaire.h"
#include "zone_groupes.h"

namespace montants_amc_dialogues_fuzz {

using banc_fuzz::exiger;

void groupe(std::vector<uint8_t>& z, uint16_t id, std::initializer_list<std::string> champs) {
  std::vector<uint8_t> c;
  for (const std::string& v : champs) {
    c.push_back(static_cast<uint8_t>(v.size()));
    c.insert(c.end(), v.begin(), v.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id & 0xFF));
  z.push_back(static_cast<uint8_t>(c.size()));
  z.insert(z.end(), c.begin(), c.end());
}

// Two acts (a complement group in the first block) and the totals.
std::vector<uint8_t> facture() {
  std::vector<uint8_t> z;
  groupe(z, 1600, {"1", "1610", "1", "", "", "", "", "", "", "5000"});
  groupe(z, 1610, {"1", "20261201", "0", "C", "", "5000", "", "100", "1", "0", "", "5000", "70",
                   "3500", "1000", ""});
  groupe(z, 2020, {"1", "0"});
  groupe(z, 1600, {"2", "1610", "2", "", "", "", "", "", "", "1000"});
  groupe(z, 1610, {"2", "20261201", "0", "C", "", "1000", "", "100", "1", "0", "", "1000", "70",
                   "2000", "", ""});
  groupe(z, 1910, {"2", "6000", "5500", "500", "1000", "1000"});
  return z;
}

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }
void verifier(const uint8_t* z, uint64_t u, uint64_t capacite) {
  exiger(u <= capacite);
  exiger(KOB_For_each_struct(z, u, bien_forme) == static_cast<int64_t>(u));
}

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
  const std::string total = texte(entree, taille, &p);
  const std::string liste = texte(entree, taille, &p);
  const std::vector<uint8_t> reponse(entree + (p < taille ? p : taille), entree + taille);
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("AMC", nullptr, nullptr, profil);
  if (total.find_first_of("\r\n") == std::string::npos)
    WritePrivateProfileString("AMC", "Total_montant_remboursable", total.c_str(), profil);
  if (liste.find_first_of("\r\n") == std::string::npos)
    WritePrivateProfileString("AMC", "Montant_remboursable", liste.c_str(), profil);

  ServicesPont pont;
  pont.mode_kob = [] { return uint64_t{0x20}; };
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  pont.capturer_signalement = [](int64_t, const char*, const char*, int32_t, int32_t) {};
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  ReglagesDemarrage& reglages = Configuration_Reglages();
  const ReglagesDemarrage reglages_avant = reglages;
  reglages.syntaxe_stricte = choix & 1;
  TarificationZUV_Etat() = EtatTarificationZUV{};

  const std::vector<uint8_t> base = facture();
  std::vector<uint8_t> tampon(base.size() + 4 * (choix >> 2), 0);
  std::memcpy(tampon.data(), base.data(), base.size());
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = ZoneGroupes{tampon.data(), tampon.size(), base.size(), 0};

  std::vector<uint8_t> requete(base);
  requete.resize(base.size() + 4 * (choix >> 2));
  uint64_t utilise = base.size();
  const int32_t r = MontantsAMC_Initiaux(requete.data(), requete.size(), &utilise);
  exiger(r == 0 || r == 1);
  verifier(requete.data(), utilise, requete.size());

  MontantsAMC_MarquerActes(reponse.data(), reponse.size());
  verifier(ZoneFacture.donnees, ZoneFacture.utilise, ZoneFacture.capacite);
  const int32_t m = MontantsAMC_Modifier(reponse.data(), reponse.size(), requete.data(), utilise);
  exiger(m == 1);  // unattended: applied, never refused
  verifier(ZoneFacture.donnees, ZoneFacture.utilise, ZoneFacture.capacite);

  std::vector<uint8_t> travail(base);
  travail.resize(base.size() + 64);
  uint64_t utilise_travail = base.size();
  MontantsAMC_Locaux((choix >> 1) & 1, travail.data(), travail.size(), &utilise_travail);
  verifier(travail.data(), utilise_travail, travail.size());

  ZoneFacture = garde;
  reglages = reglages_avant;
  TarificationZUV_Etat() = EtatTarificationZUV{};
  Pont_DefinirServices(pont_avant);
}

}  // namespace montants_amc_dialogues_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    Ini_ReinitialiserPourTests();
    return true;
  }();
  (void)pret;
  if (size > 64 * 1024) return 0;
  montants_amc_dialogues_fuzz::exercer(data, size);
  return 0;
}
#endif
