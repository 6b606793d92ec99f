// libFuzzer harness of what host programs hand to simple act pricing and to the free-medical-care
// and APIAS corrections: the input is a flag byte (bit 0 the second flag, bits 1-3 the coverage
// letter among "UMABCX"), a byte n, n bytes of practitioner text, then the act file (Actes.par),
// a NUL and an invoice zone (unattended run, no framework loaded). Whatever the bytes: the
// pricing leaves no invoice zone behind and puts back [PS] Numéro and Caisse; the rate and AMO
// lists have one item per prestation; the corrections answer 0 or 1, never write past the
// zone's capacity and add at most two act lines (one for APIAS); the scheme and rights tests
// answer 0 or 1.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "actes_simples.h"
#include "chemins.h"
#include "commande.h"
#include "droits_cmu_apias.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "soins_gratuits.h"
#include "zone_groupes.h"

namespace actes_simples_fuzz {

using banc_fuzz::exiger;

size_t items(const std::string& liste) {
  return liste.empty() ? 0 : static_cast<size_t>(std::count(liste.begin(), liste.end(), '+')) + 1;
}

int32_t lignes_actes() {
  int32_t n = 0;
  while (KOB_Struct_exists(1610, n + 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0) ++n;
  return n;
}

// The number of places where the bytes of the identifier 1610 (06 4A) stand in `zone`.
int32_t octets_1610(const std::string& zone) {
  int32_t n = 0;
  for (std::size_t i = 0; i + 1 < zone.size(); ++i)
    if (zone[i] == '\x06' && zone[i + 1] == '\x4A') ++n;
  return n;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 2) return;
  const bool second = (entree[0] & 1) != 0;
  const char lettre[2] = {"UMABCXXX"[(entree[0] >> 1) & 7], '\0'};
  const size_t n = std::min<size_t>(entree[1], taille - 2);
  const std::string praticien(reinterpret_cast<const char*>(entree) + 2, n);
  const std::string reste(reinterpret_cast<const char*>(entree) + 2 + n, taille - 2 - n);
  const size_t nul = reste.find('\0');
  const std::string actes = reste.substr(0, nul);
  const std::string zone = nul == std::string::npos ? std::string() : reste.substr(nul + 1);

  const std::string dossier = banc_fuzz::sous_dossier_vide("actes");
  std::filesystem::create_directories(dossier + "/Tables");
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  Ini_ReinitialiserPourTests();
  RepertoireCharge_Definir("Tables", (dossier + "/Tables").c_str());
  ServicesPont pont;
  pont.mode_kob = [] { return uint64_t{0x20}; };
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
  pont.capturer_signalement = [](int64_t, const char*, const char*, int32_t, int32_t) {};
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("PS", "Num\351ro", "12345678", profil);
  WritePrivateProfileString("PS", "Caisse", "131", profil);
  const std::string fichier = Chemin_FichierInterfaceTexte("Actes.par");
  std::filesystem::create_directories(std::filesystem::path(fichier).parent_path());
  {
    std::FILE* f = std::fopen(fichier.c_str(), "wb");
    exiger(f != nullptr);
    if (!actes.empty()) exiger(std::fwrite(actes.data(), 1, actes.size(), f) == actes.size());
    exiger(std::fclose(f) == 0);
  }
  const ZoneGroupes avant = ZoneFacture;

  // The corrections over the invoice zone, with 64 bytes of room behind it.
  for (int32_t (*calcul)(int64_t) : {CalculerSMG, CalculerAPIAS}) {
    std::vector<uint8_t> facture(zone.begin(), zone.end());
    facture.resize(zone.size() + 64);
    ZoneFacture = ZoneGroupes{facture.data(), facture.size(), zone.size(), 0};
    const int32_t lignes = lignes_actes();
    const int32_t a = EstNatureAPIAS();
    exiger(a == 0 || a == 1);
    const int32_t r = calcul(0);
    exiger(r == 0 || r == 1);
    exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
    // A line is one more 1610 group; a zone holding more 1610 identifiers than its reader
    // walks to (a group cut or misread before them) is not counted by lines.
    if (octets_1610(zone) == lignes)
      exiger(lignes_actes() <= lignes + (calcul == CalculerSMG ? 2 : 1));
  }
  for (uint16_t type = 0; type <= 6; ++type) {
    const int32_t d = KOB_Droits_CMUAME(type, 20260615,
                                        reinterpret_cast<const uint8_t*>(zone.data()), zone.size());
    exiger(d == 0 || d == 1);
  }

  // The pricing ends the current invoice, which frees its zone: none is held here.
  ZoneFacture = ZoneGroupes{};
  KOB_Actes_simple(0, praticien.c_str(), praticien.c_str(), false, second, lettre,
                   praticien.c_str(), praticien.c_str());
  exiger(ZoneFacture.capacite == 0 && ZoneFacture.utilise == 0);
  exiger(Ini_LireCle("PS", "Num\351ro", "", profil, 32) == "12345678");
  exiger(Ini_LireCle("PS", "Caisse", "", profil, 32) == "131");
  const std::string resultat = Chemin_FichierInterfaceTexte("Facture.par");
  const std::string taux = Ini_LireCle("Tarification", "Taux", "", resultat.c_str(), 65536);
  const std::string amo =
      Ini_LireCle("Tarification", "Montant_remboursable_AMO", "", resultat.c_str(), 65536);
  const std::string bases =
      Ini_LireCle("Tarification", "Base_remboursement", "", resultat.c_str(), 65536);
  // Every prestation has its rate; an AMO item, empty or not, keeps each one's place.
  exiger(items(taux) == items(bases));
  exiger(taux.empty() || items(amo) == items(taux) ||
         amo.find_first_not_of('+') == std::string::npos);

  ZoneFacture = avant;
  Pont_DefinirServices(pont_avant);
  Ini_ReinitialiserPourTests();
}

}  // namespace actes_simples_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  actes_simples_fuzz::exercer(data, size);
  return 0;
}
#endif
