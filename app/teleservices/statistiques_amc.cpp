/*
 * Writes the request lines of the [SELAMC] file through the shared daily writer, adding the header
 * choice and the values read from the main profile and Patient.par. ouvrir comes first; the two
 * field helpers return before they read a profile when no file is open.
 */
#include "statistiques_amc.h"

#include <cstdio>

#include "chemins.h"
#include "cp1252.h"
#include "profils.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr const char* kSection = "SELAMC";
// NUM_AMC read into 11 bytes: 10 characters at most.
constexpr uint32_t kTailleNumeroAMC = 11;

}  // namespace

std::string AMC_CheminStatistiques() { return Statistiques_CheminDuJour(kSection); }

std::string_view AMC_EnteteStatistiques(std::string_view prefixe) {
  // The prefix is compared whole, so "AMCCLC;" is not taken for "CLC;".
  if (prefixe == "AMCDRE;") return kEnteteStatistiquesAMCDRE;
  if (prefixe == "CLC;") return kEnteteStatistiquesAMCCLC;
  return kEnteteStatistiquesAMCIDB;
}

void StatistiqueAMC::ouvrir(std::string_view prefixe) {
  ligne_.ouvrir(kSection, AMC_EnteteStatistiques(prefixe));
  // The prefix brings its own ';', which champ would turn into ','.
  ligne_.ecrire(prefixe);
}

namespace {

// A key of the beneficiary's section of Patient.par: the unaccented name first.
std::string cle_patient(const char* nom, uint32_t taille) {
  const std::string patient = Chemin_FichierInterfaceTexte("Patient.par");
  std::string v = Ini_LireCle("Beneficiaire", nom, "", patient.c_str(), taille);
  if (v.empty()) v = Ini_LireCle("Bénéficiaire"_w1252.c_str(), nom, "", patient.c_str(), taille);
  return v;
}

}  // namespace

void StatistiqueAMC::champs_convention() {
  if (!ouvert()) return;
  const std::string edi = cle_patient("NumComplEDI", 33);
  // "1AB456" gives "AB" then "456"; a short value still writes both cells, which keeps the columns
  // aligned.
  champ(edi.size() > 1 ? edi.substr(1, 2) : std::string());
  champ(edi.size() > 3 ? edi.substr(3) : std::string());
}

void StatistiqueAMC::champs_communs(const char* heure_requete_14, long duree_ms) {
  if (!ouvert()) return;
  champ(Ini_LireCle("Standard", "MessageID", "", Chemin_ProfilPrincipal(), 40));
  champ(heure_requete_14 != nullptr ? heure_requete_14 : "");
  char duree[32];
  // 250 becomes "000000250"; a number of ten digits is written whole.
  std::snprintf(duree, sizeof duree, "%9.9ld", duree_ms);
  champ(duree);
  champ(cle_patient("Identifiant_AMC", kTailleNumeroAMC));
}
