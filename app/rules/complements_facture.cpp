/*
 * Completes the invoice zone from its own content and from the act flux file, and answers which
 * acts belong to two code classes. The start-of-care and association-code functions edit the
 * shared ZoneFacture directly. The two functions that append groups work on the buffer they are
 * given and return its used length, which the caller must carry into the next call. Neither of
 * them tests Facture_ComplementsSejour, so that decision rests with the caller. A write the zone
 * refuses goes to the trace window, and the result tells the caller that nothing was applied.
 */
#include "complements_facture.h"

#include <cstring>
#include <string>
#include <vector>

#include "classes_actes.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_regles.h"
#include "ressources.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

constexpr int32_t kOptionSejour = 26;  // built-in option: installation outside the practice
constexpr int32_t kModeRegimePrestation = 3;  // 1420/1 that asks for the régime group 1430
constexpr int32_t kGroupeRegimePrestation = 1430;
constexpr int32_t kGroupeHospitalisation = 1190;
constexpr uint32_t kTailleFlux = 80;  // act flux values keep 79 characters

constexpr ClasseActes kActderog{"actderog", ""};
constexpr ClasseActes kTabcodrs{"Tabcodrs", "PJC-FJC"};

// A number over the first eight characters; 0 when they do not read as one.
uint64_t date_numerique(const std::string& texte) {
  // Reading stops at eight characters, so "202606151030" gives 20260615 and the hour plays no part
  // in comparisons.
  const std::string t = texte.substr(0, 8);
  if (t.empty()) return 0;
  uint64_t n = 0;
  for (const char c : t) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

void tracer(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// Sets 1212/1 to the first eight characters of `date` when they are below the start of care.
// false when the zone refused the edit.
bool abaisser_debut_soins(const std::string& date) {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  const std::string debut = Regles_Champ(z, u, zf::kPrescription, 1, 1);
  // A start that is absent, short or not numeric cannot be compared, so it stays as it is and
  // counts as success, not as a refusal.
  if (debut.empty() || debut.size() < 8) return true;
  for (std::size_t i = 0; i < 8; ++i)
    if (debut[i] < '0' || debut[i] > '9') return true;
  // With a start of "202606151030", an act on 20260612 is lower and replaces it, while one on
  // 20260615 changes nothing, so the hour already recorded for that day stays.
  if (date_numerique(date) >= date_numerique(debut)) return true;
  const std::string jour = date.substr(0, 8);
  if (zf::EcrireChamp(ZoneFacture, zf::kPrescription, 1, 1, jour.data(), jour.size()) == zf::kEcrit)
    return true;
  // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
  // and the "b" of "but" is one.
  tracer("\nZone facture pleine : d\xE9""but des soins non modifi\xE9");
  return false;
}

std::string lire(const char* flux, const char* section, const char* cle, const char* defaut = "") {
  return Ini_LireCle(section, cle, defaut, flux, kTailleFlux);
}

// The first non-empty of the accented and the plain form of a key.
std::string lire_deux(const char* flux, const char* section, const std::string& accent,
                      const char* sans, const std::string& defaut = "") {
  const std::string a = lire(flux, section, accent.c_str(), defaut.c_str());
  return a.empty() ? lire(flux, section, sans) : a;
}

// Appends group `id` with `champs` (empty ones left empty) to the zone, whole or not at all.
// The new used length; the old one when the zone cannot hold it (traced).
uint64_t ajouter_groupe(uint8_t* zone, uint64_t capacite, uint64_t utilise, int32_t id,
                        const std::vector<std::string>& champs) {
  // This descriptor is a local view over the caller's bytes: adding the group moves z.utilise
  // only, and the caller learns the new length from the return value alone.
  ZoneGroupes z{zone, capacite, utilise, 0};
  int32_t r = zf::AjouterGroupe(z, id, static_cast<int32_t>(champs.size()));
  if (r == zf::kEcrit) {
    // The group is filled as the zone's tail, where it is the first of its id.
    ZoneGroupes queue{zone + utilise, capacite - utilise, z.utilise - utilise, 0};
    // Field numbers start at 1, hence i + 1, and the first refused write ends the loop so that the
    // whole group is given up.
    for (std::size_t i = 0; i < champs.size() && r == zf::kEcrit; ++i)
      if (!champs[i].empty())
        r = zf::EcrireTexte(queue, id, 1, static_cast<int32_t>(i) + 1, champs[i].c_str());
    if (r == zf::kEcrit) return utilise + queue.utilise;
  }
  // The zone below `utilise` was not touched: the old length drops the partial group.
  tracer("\nZone facture pleine : groupe " + std::to_string(id) + " non ajout\xE9");
  return utilise;
}

}  // namespace

int32_t Facture_AjusterDebutSoins(int32_t occurrence) {
  ActeRegles acte;
  acte.groupe = zf::kDetailActe;
  acte.occurrence = occurrence;
  const std::string date =
      Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, zf::kDetailActe, occurrence,
                   zf::RoleDetail(zf::kDetailActe, zf::Role::date));
  // Without an act date the function ends here, and the prior agreement is not looked at either.
  if (date.empty()) return 1;
  if (!abaisser_debut_soins(date)) return 0;
  const std::string accord = acte.champ_bloc(ZoneFacture.donnees, ZoneFacture.utilise,
                                             zf::kEntentePrealable, 3);
  // The agreement is compared with the start as the act date left it. From 20260615, an act on
  // 20260612 and an agreement on 20260610 lower the start twice, ending at 20260610.
  if (accord.empty()) return 1;
  return abaisser_debut_soins(accord) ? 1 : 0;
}

int32_t EstCodeActderog(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kActderog, code, longueur);
}

int32_t EstCodeTabcodrs(const char* code, uint64_t longueur) {
  // The option comes before the class lookup, so without it even PJC and FJC, which are in the
  // fixed list, answer 0.
  if (Ressource_Existe(kOptionSejour) == 0) return 0;
  return ClasseActes_Contient(kTabcodrs, code, longueur);
}

int32_t Facture_ContientActeActderog(const uint8_t* zone, uint64_t utilise) {
  for (const ActeRegles& a : Regles_Actes(zone, utilise)) {
    const std::string code = a.champ(zone, utilise, zf::Role::code);
    if (!code.empty() && EstCodeActderog(code.data(), code.size()) != 0) return 1;
  }
  return 0;
}

int32_t Facture_ComplementsSejour(const char* profil) {
  if (Ressource_Existe(kOptionSejour) == 0 || profil == nullptr) return 0;
  char type[8] = {};
  GetPrivateProfileString("FSE", "Type", "S", type, sizeof type, profil);
  // The comparison is exact: a missing Type reads as "S" and ends here, as does a lowercase "i".
  if (std::strcmp(type, "I") != 0) return 0;
  return Ini_LireOuiNon("KORUM-Orbile", "Norme_CP", 0, profil) != 0 ? 1 : 0;
}

uint64_t Facture_AjouterRegimePrestation(uint8_t* zone, uint64_t capacite, uint64_t utilise,
                                         const char* flux) {
  int64_t mode = 0;
  // The null checks must come before the field read, and an invoice without 1420/1 leaves the
  // length unchanged.
  if (zone == nullptr || flux == nullptr ||
      KOB_Get_field_int(zf::kPieceJustificative, 1, 1, zone, utilise, &mode) == 0 ||
      mode != kModeRegimePrestation)
    return utilise;
  const std::string regime = lire_deux(flux, "OSKA", "Régime_prestation"_w1252.c_str(),
                                       "Regime_prestation");
  const std::string pec = lire(flux, "OSKA", "Code_PEC");
  // The group is appended even when both values are empty, since ajouter_groupe skips empty fields
  // but still creates the group.
  return ajouter_groupe(zone, capacite, utilise, kGroupeRegimePrestation, {regime, pec});
}

std::string Hospitalisation_DateHeure(const std::string& date, const std::string& heure) {
  if (date.size() != 8 && date.size() != 10) return {};
  char sortie[16] = {};
  DateVersAAAAMMJJHHMM(date.c_str(), sortie);
  // Twelve characters are taken whatever the conversion wrote. The buffer starts zeroed, so a
  // shorter result leaves null characters that the digit check below rejects.
  std::string t(sortie, 12);
  for (const char c : t)
    if (c < '0' || c > '9') return {};
  // Only the two hour digits are replaced: "15/06/26" with "14:30" becomes 202606151400, the typed
  // minutes being dropped.
  if (heure.size() >= 2) t.replace(8, 2, heure.substr(0, 2));
  return t;
}

uint64_t Facture_AjouterHospitalisation(uint8_t* zone, uint64_t capacite, uint64_t utilise,
                                        const char* flux) {
  if (zone == nullptr || flux == nullptr) return utilise;
  const char* s = "Hospitalisation";
  const std::string date = lire(flux, s, "Date");
  if (date.empty()) return utilise;
  // The stay date is first brought to its JJ/MM/AA form.
  char jjmmaa[16] = {};
  // A date of another length leaves jjmmaa empty, which makes field 1 empty, but the group is
  // still added.
  if (date.size() == 8 || date.size() == 10) DateVersJJMMAA(date.c_str(), jjmmaa);
  const std::string dossier = lire(flux, "Prestation", "Dossier");
  // The dossier number is the default for the entry number, and the stay date is the default for
  // the entry date.
  const std::string entree = lire_deux(flux, s, "Numero_entrée"_w1252.c_str(), "Numero_entree", dossier);
  const std::string date_entree = lire_deux(flux, s, "Date_entrée"_w1252.c_str(), "Date_entree", date);
  const std::string sortie = lire(flux, s, "Date_sortie");
  const std::string heure = lire(flux, s, "Heure_sortie");
  // The order of this list fixes the field numbers, 1 to 6, so a new value can only go at the end
  // without shifting the others.
  return ajouter_groupe(zone, capacite, utilise, kGroupeHospitalisation,
                        {Hospitalisation_DateHeure(jjmmaa, ""),
                         entree,
                         Hospitalisation_DateHeure(date_entree, ""),
                         sortie.empty() ? std::string() : Hospitalisation_DateHeure(sortie, heure),
                         lire(flux, s, "Nature_interruption"),
                         lire(flux, s, "Domaine_activite")});
}

int32_t Facture_EffacerAssociationCCAMUnique() {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  int32_t n = 0;
  // Occurrences are probed from 1 until field 10 is not found, so n ends as the number found in a
  // row.
  while (KOB_Find_field(zf::kDetailCCAM, n + 1, 10, ZoneFacture.donnees, ZoneFacture.utilise, &d,
                        &l) != 0)
    ++n;
  // The field is looked up again because the loop ended on a failed search, after which d and l
  // cannot be relied on. The length is tested before d[0] is read.
  if (n != 1 ||
      KOB_Find_field(zf::kDetailCCAM, 1, 10, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0 ||
      l == 0 || d[0] != '1')
    return 0;
  if (zf::EcrireChamp(ZoneFacture, zf::kDetailCCAM, 1, 10, "", 0) != zf::kEcrit) {
    tracer("\nZone facture pleine : code association non effac\xE9");
    return 0;
  }
  return 1;
}
