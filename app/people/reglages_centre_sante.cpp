/*
 * Edits the four tariff codes of a salaried practitioner and stores them in CS.par, under a
 * section named after either the billing number or the national identifier. Command 126 opens the
 * dialog once its card guard passes; the dialog model is then built from the main profile and
 * CS.par. While it runs, one callback keeps the two identifier boxes opposite, and on confirmation
 * another checks the codes, deletes the section not chosen and writes the other. Controls are
 * reached by index from their base ids, so the order of boxes and integer fields must agree
 * between the builder and both callbacks.
 */
#include "reglages_centre_sante.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "reglages_praticien.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kIdCase = 600;
constexpr int32_t kIdEntier = 700;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr std::size_t kTexteMax = 127;

// Must stay above kCles, which keeps a pointer into this string; the copy also outlives the
// converted temporary.
const std::string kSpecialite = "Code_spécialité"_w1252.c_str();
// Same order as the integer fields and as the formats in valider: entry i names the key that
// receives entiers[i].
const char* const kCles[] = {"Code_convention", kSpecialite.c_str(), "Code_zone_tarifaire",
                             "Code_zone_IK"};
// The tariff zones a salaried practitioner may bill in.
constexpr int32_t kZonesTarifaires[] = {10, 11, 20, 22, 23, 24, 25, 30};

std::string cs_par() { return ReglagesPS_Chemin("CS.par"); }

std::string ps(const char* cle, uint32_t taille = 64) {
  return Ini_LireCle("PS", cle, "", Chemin_ProfilPrincipal(), taille);
}

int32_t entier_ps(const char* cle, int32_t defaut) {
  return static_cast<int32_t>(GetPrivateProfileInt("PS", cle, defaut, Chemin_ProfilPrincipal()));
}

// Range checks of the integer fields: 0 when valid.
template <int32_t kMax>
int32_t de_0_a(char*, void* valeur) {
  const int32_t v = *static_cast<int32_t*>(valeur);
  return v >= 0 && v <= kMax ? 0 : 1;
}

// The two boxes say which section is chosen: changing one sets the other to the opposite.
int32_t cases_complementaires(int32_t controle, int32_t, int32_t, char**, int32_t,
                              int32_t b_declare, int32_t b_base, int32_t* b, int32_t b_nombre,
                              int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, double*,
                              int32_t, int32_t, int32_t, int64_t*, int32_t, char* sortie,
                              int32_t taille) {
  // With base 600, a change of control 601 gives k = 1, so box 0 is set to the opposite and id 600
  // is reported. Ids outside the two boxes change nothing.
  const int32_t k = controle - b_base;
  if (b_declare == 0 || b == nullptr || b_nombre < 2 || k < 0 || k > 1) return 0;
  b[1 - k] = b[k] != 0 ? 0 : 1;
  Dlg_SignalerModification(1);
  const int32_t autre = b_base + 1 - k;
  // The model is already updated here; only the report of the changed control is dropped when the
  // buffer cannot hold one id.
  if (sortie == nullptr || taille < static_cast<int32_t>(sizeof autre)) return 0;
  std::memcpy(sortie, &autre, sizeof autre);
  return 1;
}

bool zone_admise(int32_t zone) {
  for (int32_t z : kZonesTarifaires)
    if (z == zone) return true;
  return false;
}

// Every failing rule is reported in turn; the last one stays as the dialog's refusal.
int32_t valider(int64_t fenetre, int32_t, char**, int32_t, int32_t, int32_t* cases,
                int32_t cases_nombre, int32_t, int32_t* entiers, int32_t entiers_nombre, int32_t,
                double*, int32_t, int32_t, int64_t*, int32_t) {
  // Fewer than four values refuses the confirmation without any message, since all four are read
  // just below.
  if (entiers == nullptr || entiers_nombre < 4) return 0;
  const int32_t convention = entiers[0], specialite = entiers[1], zone = entiers[2],
                ik = entiers[3];
  // Holds the last message and is also the verdict: empty means every rule passed. Convention 2
  // with IK zone 3 shows two boxes, and the IK message is the one kept.
  std::string refus;
  const auto refuser = [&](const char* message, const char* titre) {
    KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
    refus = message;
  };
  const std::string saisie = "Erreur de saisie";
  if (convention != 1)
    refuser("Le code est différent de 1"_w1252.c_str(), "Erreur de code de convention");
  if (specialite == 50)
    refuser("Le PS est pharmacien", "Erreur de spécialité de PS"_w1252.c_str());
  if (!zone_admise(zone)) refuser("Le code de zone tarifaire est incorrect", saisie.c_str());
  // Zone 30 is in the admitted list, so speciality 24 needs this separate rule.
  if (specialite == 24 && zone == 30)
    refuser("Le code de zone tarifaire est incorrect pour un infirmier", saisie.c_str());
  if (ik >= 3) refuser("Le code de zone IK est incorrect", saisie.c_str());
  if (!refus.empty()) {
    Dlg_DefinirMessageRefus(refus.c_str());
    return 0;
  }
  // The section not chosen goes; the chosen one receives the four codes.
  const bool national = cases != nullptr && cases_nombre > 1 && cases[1] != 0;
  const std::string numero = ReglagesPS_NumeroFacturation();
  const std::string idnat = ReglagesPS_IdentifiantNational();
  const std::string fichier = cs_par();
  Ini_PreparerFichierPrive(fichier.c_str());
  const std::string& retiree = national ? numero : idnat;
  const std::string& choisie = national ? idnat : numero;
  // A null key deletes the whole section, so that codes stay under one identifier only. An empty
  // identifier names no section and is skipped.
  if (!retiree.empty()) WritePrivateProfileString(retiree.c_str(), nullptr, nullptr, fichier.c_str());
  char texte[16];
  // Speciality and tariff zone are written on at least two digits: speciality 5 is stored as "05",
  // convention 1 as "1".
  const char* formats[] = {"%d", "%02d", "%02d", "%d"};
  for (int32_t i = 0; i < 4; ++i) {
    std::snprintf(texte, sizeof texte, formats[i], entiers[i]);
    WritePrivateProfileString(choisie.c_str(), kCles[i], texte, fichier.c_str());
  }
  Ini_ViderSiModifie(fichier.c_str());
  return 1;
}

void libelle(int32_t i, const char* texte, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, texte);
  Dlg_TextePosition(i, x, y, l, h);
}

void entier(int32_t i, int32_t valeur, Dlg_FonctionControle controle, int32_t x, int32_t y) {
  Dlg_Entier(i, valeur, 0);
  Dlg_EntierControle(i, controle);
  // The last argument continues the 1 and 2 given to the boxes, so the four fields take 3 to 6.
  Dlg_EntierPosition(i, x, y, 56, 12, i + 3);
}

}  // namespace

int32_t DlgDonneesCS(int64_t fenetre) {
  const std::string numero = ReglagesPS_NumeroFacturation();
  // The third character decides: a number starting "750" goes on, one starting "751" is refused.
  // The length test comes first so that index 2 exists.
  if (numero.size() < 3 || numero[2] != '0') {
    KOB_Err_Message(fenetre, "Le PS n'est pas un PS salarié"_w1252.c_str(),
                    "Paramétrage non autorisé"_w1252.c_str(), kDrapeauErreur);
    return 0;
  }
  const std::string idnat = ReglagesPS_IdentifiantNational();
  std::string entete = ps("Nom") + " " + ps("Prénom"_w1252.c_str()) +
                       " ( Numéro de facturation : "_w1252.c_str() + numero +
                       ps("Clé"_w1252.c_str(), 8) + " - Identifiant national : " + idnat + " )";
  // Names and identifiers vary in length, so the heading is cut to 127 bytes.
  if (entete.size() > kTexteMax) entete.resize(kTexteMax);
  // A missing section or key reads as 0, which ticks the billing number box. valider accepts only
  // convention 1, so a section it wrote under the national identifier is recognised here.
  const bool national =
      GetPrivateProfileInt(idnat.c_str(), "Code_convention", 0, cs_par().c_str()) != 0;

  Dlg_Taille(360, 92);
  Dlg_Textes(6);
  libelle(0, entete.c_str(), 12, 4, 336, 8);
  libelle(1, "Identifier le PS par", 24, 20, 82, 8);
  Dlg_Cases(2, kIdCase);
  Dlg_Case(0, national ? 0 : 1);
  Dlg_CasePosition(0, " Numéro de facturation (centre)"_w1252.c_str(), 112, 18, 124, 14, 1);
  Dlg_Case(1, national ? 1 : 0);
  Dlg_CasePosition(1, " Identifiant national", 280, 18, 94, 14, 2);
  Dlg_Entiers(4, kIdEntier);
  libelle(2, "Code de convention", 24, 36, 72, 8);
  entier(0, entier_ps("Code_convention", 1), de_0_a<9>, 112, 34);
  libelle(3, "Code de spécialité"_w1252.c_str(), 192, 36, 72, 8);
  entier(1, entier_ps(kSpecialite.c_str(), 0), de_0_a<99>, 280, 34);
  libelle(4, "Code de zone tarif.", 24, 52, 72, 8);
  // Without a stored value the field shows 0, which zone_admise rejects, so a listed zone must be
  // typed before the dialog can be confirmed.
  entier(2, entier_ps("Code_zone_tarifaire", 0), de_0_a<99>, 112, 50);
  libelle(5, "Code de zone IK", 192, 52, 72, 8);
  entier(3, entier_ps("Code_zone_IK", 0), de_0_a<9>, 280, 50);
  Dlg_SurChangement(cases_complementaires);
  Dlg_SurValidation(valider);
  return Dlg_Executer(
      "Définition des données conventionnelles d'un praticien salarié"_w1252.c_str(), fenetre);
}

void ReglagesCentreSante_Installer() {
  // IDM_PS_CS.
  Commande_DefinirGestionnaire(126, [](int64_t fenetre, CodeCommande) {
    if (Garde_CartePS_B(fenetre, "Praticien salarié"_w1252.c_str()) == 0) return;
    DlgDonneesCS(fenetre);
  });
}
