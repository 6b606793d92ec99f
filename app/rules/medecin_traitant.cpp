/*
 * Moves the treating-doctor entries of an INI flux into the global invoice zone, and separately
 * turns a beneficiary's rights into flag bits. The transfer picks one source file, reads what it
 * needs, writes the fields, then deletes the keys from that same file, so a second call without
 * fresh keys writes an empty 1100/7. The flag function writes to no zone: it reads the
 * beneficiary's rank from the main profile and only adds bits to the value it receives.
 */
#include "medecin_traitant.h"

#include <string>

#include "chaines.h"
#include "chemins.h"
#include "couverture.h"
#include "cp1252.h"
#include "profils.h"
#include "reglages_tiers_payant.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr const char* kSection = "MT";

std::string flux_actes() {
  char c[1024];
  if (Chemin_Interface("Actes.par", c, sizeof c) != 0) return c;
  if (Chemin_Interface("OBActes.par", c, sizeof c) != 0) return c;
  return Chemin_ProfilPrincipal();
}

std::string lire(const std::string& f, const char* cle, uint32_t longueur,
                 const std::string& defaut = {}) {
  // The size passed is one more than the field length, so Code_PdS (2) asks for 3.
  return Ini_LireCle(kSection, cle, defaut.c_str(), f.c_str(), longueur + 1);
}

std::string filtre(std::string v) {
  if (!v.empty()) FiltrerChampMajuscule(v.data(), v.size());
  return v;
}

// 1120/5 read as the number 1.
bool convention_1() {
  int64_t v = 0;
  return KOB_Get_field_int(kPraticien, 1, 5, ZoneFacture.donnees, ZoneFacture.utilise, &v) != 0 &&
         v == 1;
}

constexpr int32_t bits(uint32_t b) { return static_cast<int32_t>(b); }

}  // namespace

int32_t Facture_DefinirMedecinTraitant() {
  const std::string f = flux_actes();
  const std::string code = lire(f, "Code_PdS", 2);
  EcrireTexte(ZoneFacture, kDrapeaux, 1, 7, code.c_str());
  const std::string ips = lire(f, "IPS", 1);
  // An empty code passes this test too: IPS given without Code_PdS still fills group 1180.
  if (code != "01" && !ips.empty()) {
    const std::string top = lire(f, "Top_MT", 1);
    const std::string nom = filtre(lire(f, "Nom", 25));
    // The accented key is read first and serves as the default of the plain one, so it counts only
    // when Prenom is missing.
    const std::string prenom =
        filtre(lire(f, "Prenom", 15, lire(f, "Prénom"_w1252.c_str(), 15)));
    const int32_t contrat = LireContratAccesSoins();
    const char* contrat_acces = contrat == 1 || contrat == 2 || convention_1() ? "O" : "";
    EcrireTexte(ZoneFacture, kMedecinTraitant, 1, 1, ips.c_str());
    EcrireTexte(ZoneFacture, kMedecinTraitant, 1, 2, top.c_str());
    EcrireTexte(ZoneFacture, kMedecinTraitant, 1, 5, nom.c_str());
    EcrireTexte(ZoneFacture, kMedecinTraitant, 1, 6, prenom.c_str());
    EcrireTexte(ZoneFacture, kMedecinTraitant, 1, 7, contrat_acces);
    if (ips[0] == 'S') EcrireTexte(ZoneFacture, kDrapeaux, 1, 8, "H");
  }
  // Runs whatever was written above, so the keys of a flux with code 01 or without IPS go as well;
  // a null value deletes the key.
  for (const char* cle : {"Code_PdS", "IPS", "Top_MT", "Nom", "Prénom"_w1252.c_str(), "Prenom"})
    WritePrivateProfileString(kSection, cle, nullptr, f.c_str());
  return 1;
}

int32_t Facture_DrapeauxDroitsBeneficiaire(int32_t drapeaux, const uint8_t* zone,
                                           uint64_t utilise) {
  const auto rang = static_cast<int32_t>(GetPrivateProfileInt(
      "Bénéficiaire"_w1252.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
  if (Beneficiaire_CouvertureType11(rang, zone, utilise) != 0) drapeaux |= bits(kDroitService11);
  if (Beneficiaire_DroitsAMCReference(rang, zone, utilise) != 0) {
    char libelle[128] = {};
    // A recognised ACS type decides alone: with indicator '4' the result is still 0x2000, because
    // the switch is not reached.
    if (Beneficiaire_TypeACS(rang, zone, utilise, libelle, sizeof libelle) != 0) {
      drapeaux |= bits(kDroitACSContratA);
    } else {
      switch (Beneficiaire_IndicateurAMC(rang, zone, utilise)) {
        case '3': drapeaux |= bits(kDroitACSContratA); break;
        case '4': drapeaux |= bits(kDroitACSContratB); break;
        case '5': drapeaux |= bits(kDroitACSContratC); break;
        default: break;
      }
    }
  }
  return drapeaux;
}
