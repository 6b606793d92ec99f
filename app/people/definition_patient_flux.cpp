/*
 * Turns a patient's data, read from an interface file or from the main profile, into a memory zone
 * of groups 4, 5 and 7. SourceFluxPatient picks the file, construire_dialogue loads it into the
 * dialog model, and the model is then either shown or concluded without being shown. In both cases
 * valider copies the final values into one shared Valeurs object, because the model is cleared
 * before DefinirPatient reads them. DefinirPatient then writes the fields, adds those the dialog
 * does not hold straight from the source, and hands the zone to the caller. The installer connects
 * this path and the erase command to the command tables.
 */
#include "definition_patient_flux.h"
#include "etat_adr_patient.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "beneficiaire_courant.h"
#include "beneficiaires.h"
#include "cases_oui_non.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "definition_patient.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "flux_xml.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "ressources.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitPatient = 0x4;  // the patient flag of the command mode ('V', 'W')
// Both the size allocated and the capacity given to the KOB calls, so the two cannot drift apart.
constexpr uint64_t kTailleZone = 16384;
constexpr int32_t kGroupeAssure = 4;
constexpr int32_t kGroupeIdentite = 5;
constexpr int32_t kGroupeDroits = 7;
// The field counts given when a group is created. Field numbers written later must stay within
// them: the rights group is used up to field 17, its last.
constexpr int32_t kChampsAssure = 7;
constexpr int32_t kChampsIdentite = 13;
constexpr int32_t kChampsDroits = 17;
constexpr int32_t kChampPanneauPatient = 21;  // the patient's line of the panel

// Serves both as the settings file and as the source of patient data when no interface file is
// found.
const char* profil() { return Chemin_ProfilPrincipal(); }


// The key reading rule: accented section and key first, then the plain ones over them.
struct Source {
  std::string fichier;
  // The accented value becomes the default of the plain reading, so a plain key that is present
  // wins and a missing one falls back. `taille` counts characters; the extra one passed on is for
  // the terminator.
  std::string lire(const std::string& section_acc, const char* section, const char* cle_acc,
                   const char* cle, uint32_t taille = 255, bool brouille = false) const {
    std::string v = Ini_LireCle(section_acc.c_str(), cle_acc, "", fichier.c_str(), taille + 1);
    if (brouille) {
      // The string serves as a raw buffer here and is cut at its terminator afterwards; otherwise
      // its length would stay at taille + 1, with trailing null characters.
      std::string t(taille + 1, '\0');
      Ini_LireBrouille(section, cle, v.c_str(), t.data(), taille + 1, fichier.c_str());
      t.resize(std::strlen(t.c_str()));
      return t;
    }
    return Ini_LireCle(section, cle, v.c_str(), fichier.c_str(), taille + 1);
  }
  std::string b(const char* acc, const char* cle, uint32_t taille = 255, bool brouille = false) const {
    return lire("Bénéficiaire"_w1252.c_str(), "Beneficiaire", acc, cle, taille, brouille);
  }
  std::string a(const char* acc, const char* cle, uint32_t taille = 255, bool brouille = false) const {
    return lire("Assuré"_w1252.c_str(), "Assure", acc, cle, taille, brouille);
  }
  std::string m(const char* acc, const char* cle, uint32_t taille = 255) const {
    return lire("Médico_administratif"_w1252.c_str(), "Medico_administratif", acc, cle, taille);
  }
  // For keys with one spelling: no second section is tried, and a missing key gives an empty
  // string.
  std::string simple(const char* section, const char* cle, uint32_t taille = 255) const {
    return Ini_LireCle(section, cle, "", fichier.c_str(), taille + 1);
  }
};

// JJ/MM/AAAA (or JJ/MM/AA) to the AAAAMMJJ integer; 0 when it is no date.
int64_t date_entiere(const std::string& jjmmaaaa) {
  // Eight characters is the shortest accepted form, JJ/MM/AA.
  if (jjmmaaaa.size() < 8) return 0;
  char t[16] = {};
  DateVersAAAAMMJJHHMM(jjmmaaaa.c_str(), t);
  // Drops the hour and minute digits, so that 01/02/2003 becomes 20030201.
  t[8] = '\0';
  // The buffer starts zeroed, so a conversion that leaves fewer than eight characters fails here
  // on a null character and gives 0.
  for (int i = 0; i < 8; ++i)
    if (t[i] < '0' || t[i] > '9') return 0;
  return std::atoll(t);
}

// Keeps the hour and minute part that date_entiere cuts off, since the date fields of the zone
// take the long form.
std::string douze(const std::string& date) {
  char t[16] = {};
  DateVersAAAAMMJJHHMM(date.c_str(), t);
  return std::string(t, std::strlen(t));
}

// The values the dialog ends with (the model is cleared when it ends).
struct Valeurs {
  // Indexes are the control numbers given in construire_dialogue. A vector stays empty when the
  // callback receives no values of that kind.
  std::vector<std::string> textes;
  std::vector<int32_t> entiers;
  std::vector<int32_t> cases;
  std::vector<int64_t> dates;
  std::string refus;
};
// One instance shared by valider, which fills it, and DefinirPatient, which reads it: the
// callback's fixed parameters leave no room for a context pointer.
Valeurs& valeurs() {
  static Valeurs v;
  return v;
}

int32_t valider(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b, int32_t bn,
                int32_t id, int32_t* i, int32_t in, int32_t nd, double* n, int32_t nn, int32_t dd,
                int64_t* d, int32_t dn) {
  Valeurs& v = valeurs();
  // Starts afresh at each attempt. The loops below append, so values of a refused entry would
  // otherwise stay in front and shift the indexes.
  v = Valeurs{};
  const int32_t accepte =
      DefinitionPatient_Valider(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn);
  // The callback may rewrite values (the centre of régime 03): keep them as it leaves them.
  for (int32_t k = 0; td != 0 && t != nullptr && k < tn; ++k) v.textes.emplace_back(t[k] ? t[k] : "");
  for (int32_t k = 0; bd != 0 && b != nullptr && k < bn; ++k) v.cases.push_back(b[k]);
  for (int32_t k = 0; id != 0 && i != nullptr && k < in; ++k) v.entiers.push_back(i[k]);
  for (int32_t k = 0; dd != 0 && d != nullptr && k < dn; ++k) v.dates.push_back(d[k]);
  // The message is copied, so DefinirPatient can still show it after Dlg_Effacer.
  if (accepte == 0 && Dlg_LireMessageRefus() != nullptr) v.refus = Dlg_LireMessageRefus();
  return accepte;
}

// An index beyond the captured values gives an empty text, and the readers below give 0, so a
// control without a value needs no test by the caller.
std::string texte(std::size_t i) {
  return i < valeurs().textes.size() ? valeurs().textes[i] : std::string();
}
int32_t entier(std::size_t i) { return i < valeurs().entiers.size() ? valeurs().entiers[i] : 0; }
int64_t date(std::size_t i) { return i < valeurs().dates.size() ? valeurs().dates[i] : 0; }
int32_t case_cochee(std::size_t i) { return i < valeurs().cases.size() ? valeurs().cases[i] : 0; }

// Column 1 of the line of the table keyed by `cle`; nullopt without a line.
std::optional<std::string> colonne(const char* table, const std::string& cle) {
  // A line whose column is empty gives an empty string, not nullopt; the default qualité relies on
  // that difference. The tables are asked with a code to get a label and with a label to get a
  // code, so both must exist as keys.
  char t[256] = {};
  if (Table_Lire(cle.c_str(), cle.size(), 1, table, t, sizeof t) == 0) return std::nullopt;
  return std::string(t);
}

// The labels of a fixed list of codes joined by '+', at most `maximum` characters.
std::string liste_libelles(const char* table, const char* codes, std::size_t maximum) {
  std::string liste;
  std::string c;
  bool premier = true;
  // The loop has no end condition because the terminator also closes the last code; the break
  // comes after that code is handled.
  for (const char* p = codes;; ++p) {
    if (*p == '+' || *p == '\0') {
      // A code without a line gives a blank item.
      const std::string l = colonne(table, c).value_or(" ");
      const std::string ajout = (premier ? "" : "+") + l;
      premier = false;
      // A label that would pass the limit is left out whole, not cut, and a shorter one after it
      // may still fit. With 8 characters used of 10, "+Bc" is skipped but "+D" is added.
      if (liste.size() + ajout.size() <= maximum) liste += ajout;
      c.clear();
      if (*p == '\0') break;
    } else {
      c.push_back(*p);
    }
  }
  return liste;
}

void libelle(int32_t i, const char* t, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, t);
  Dlg_TextePosition(i, x, y, l, h);
}

// Loads the source into the dialog model. The control numbers used here are a contract with
// DefinirPatient, premier_invalide and the two callbacks: renumbering a field means changing them
// too.
void construire_dialogue(int64_t fenetre, const Source& s) {
  Dlg_Effacer();
  Dlg_FenetreParente(Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) != 0 ? 0 : fenetre);
  Dlg_Taille(360, 230);
  // The first argument of these calls is the number of controls: labels 0 to 19, text fields 0 to
  // 9, integers 0 to 4, dates 0 and 1, box 0. Adding a control means raising its count.
  Dlg_Textes(20);
  Dlg_Saisies(10, 500);
  Dlg_Entiers(5, 700);
  Dlg_Dates(2, 900);
  Dlg_Cases(1, 600);
  Dlg_SurChangement(DefinitionPatient_SurChangement);
  // The local wrapper is installed rather than DefinitionPatient_Valider itself, so that the
  // values are captured before the model is cleared.
  Dlg_SurValidation(valider);
  auto rogner = [](std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  };
  // Strict unless the setting says otherwise. It decides what happens to a beneficiary's twin rank
  // that cannot be converted: marked not valid when strict, replaced by 1 when not.
  const bool strict = Ini_LireOuiNon(Ini_SectionParametres(), "Syntaxe_stricte", 1, profil()) != 0;

  libelle(0, "Bénéficiaire :"_w1252.c_str(), 12, 8, 336, 8);
  Dlg_TexteIcone(0, -1);
  libelle(1, "Nom", 24, 20, 72, 8);
  Dlg_Saisie(0, rogner(s.b("Nom", "Nom", 255, true)).c_str());
  Dlg_SaisiePosition(0, 112, 18, 56, 12, 1);
  Dlg_SaisieRetourLigne(0, 0);
  libelle(2, "Prénom"_w1252.c_str(), 192, 20, 72, 8);
  Dlg_Saisie(1, rogner(s.b("Prénom"_w1252.c_str(), "Prenom", 255, true)).c_str());
  Dlg_SaisiePosition(1, 280, 18, 56, 12, 2);
  libelle(3, "Date de naissance", 24, 36, 72, 8);
  // Gives 0 both for a missing date and for a text that is no date.
  auto date_source = [&](const char* section) {
    char t[16] = {};
    Ini_LireDate(section, "Date_de_naissance", "", t, sizeof t, s.fichier.c_str());
    return date_entiere(t);
  };
  // Unlike Source::lire, the fallback to the accented section also applies when the plain section
  // holds a date that cannot be read.
  const int64_t naissance = date_source("Beneficiaire") != 0 ? date_source("Beneficiaire")
                                                             : date_source("Bénéficiaire"_w1252.c_str());
  Dlg_Date(0, naissance, 1);
  Dlg_DateControle(0, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(0, 112, 34, 56, 12, 3);
  Dlg_DateRetourLigne(0, 0);
  libelle(4, "Rang gémellaire"_w1252.c_str(), 192, 36, 72, 8);
  std::string rang = s.b("Rang_gémellaire"_w1252.c_str(), "Rang_gemellaire", 255, true);
  int32_t r = 0;
  // A return of 0 means the text was converted.
  if (ChaineZVersEntierCourt(rang.data(), &r) == 0)
    Dlg_Entier(0, r, 0);
  else if (strict)
    Dlg_EntierValide(0, 0);
  else
    Dlg_Entier(0, 1, 0);
  Dlg_EntierControle(0, ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(0, 280, 34, 28, 12, 4);

  libelle(5, "Qualité"_w1252.c_str(), 24, 52, 72, 8);
  std::string qualite = s.b("Qualité"_w1252.c_str(), "Qualite", 255, true);
  if (qualite.empty()) {
    // Without a label in the source, the code is translated: an unknown code shows "Erreur", and a
    // known code with an empty label shows "Assuré".
    const std::string code = s.b("Code_qualité"_w1252.c_str(), "Code_qualite");
    const auto l = colonne("Qualite", code);
    qualite = !l ? "Erreur" : l->empty() ? "Assuré"_w1252.c_str() : *l;
  }
  Dlg_Saisie(2, qualite.c_str());
  Dlg_SaisieListe(2, liste_libelles("Qualite", "00+01+02+03+04+05+06+08+09", 255).c_str());
  Dlg_SaisiePosition(2, 112, 50, 56, 40, 5);
  // The change callback of the qualité makes the insured person's identity optional.
  Dlg_NotifierSaisie(2);
  libelle(6, "NIR individuel (optionnel)", 24, 68, 82, 8);
  Dlg_Saisie(3, s.b("Numéro_individuel"_w1252.c_str(), "Numero_individuel", 255, true).c_str());
  Dlg_SaisieObligatoire(3, 0);
  Dlg_SaisiePosition(3, 112, 66, 56, 12, 6);
  Dlg_SaisieRetourLigne(3, 0);
  libelle(7, "Clé"_w1252.c_str(), 192, 68, 72, 8);
  Dlg_Saisie(4, s.b("Clé_individuel"_w1252.c_str(), "Cle_individuel", 255, true).c_str());
  Dlg_SaisieObligatoire(4, 0);
  Dlg_SaisiePosition(4, 280, 66, 28, 12, 7);

  libelle(8, "Assuré (si différent du bénéficiaire) :"_w1252.c_str(), 12, 88, 336, 8);
  Dlg_TexteIcone(8, -1);
  libelle(9, "Nom", 24, 100, 72, 8);
  const std::string nom_a = s.a("Nom", "Nom", 255, true);
  // The insured person's names are set just when the source has them; both fields are optional, as
  // the beneficiary may be the insured person.
  if (!nom_a.empty()) Dlg_Saisie(5, nom_a.c_str());
  Dlg_SaisieObligatoire(5, 0);
  Dlg_SaisiePosition(5, 112, 98, 56, 12, 8);
  Dlg_SaisieRetourLigne(5, 0);
  libelle(10, "Prénom"_w1252.c_str(), 192, 100, 72, 8);
  const std::string prenom_a = s.a("Prénom"_w1252.c_str(), "Prenom", 255, true);
  if (!prenom_a.empty()) Dlg_Saisie(6, prenom_a.c_str());
  Dlg_SaisieObligatoire(6, 0);
  Dlg_SaisiePosition(6, 280, 98, 56, 12, 9);
  libelle(11, "Date de naissance", 24, 116, 72, 8);
  const int64_t naissance_a = date_source("Assure") != 0 ? date_source("Assure")
                                                         : date_source("Assuré"_w1252.c_str());
  // Optional before its value: making a date optional marks it unfilled, which would exempt
  // the flux's date (30 February) from the calendar check.
  Dlg_DateObligatoire(1, 0);
  // A missing date is not set, so the field keeps the unfilled state that makes it acceptable when
  // empty.
  if (naissance_a != 0) Dlg_Date(1, naissance_a, 1);
  Dlg_DateControle(1, Dlg_ControleDateCalendrier);
  Dlg_DatePosition(1, 112, 114, 56, 12, 10);
  Dlg_DateRetourLigne(1, 0);
  libelle(12, "Rang gémellaire"_w1252.c_str(), 192, 116, 72, 8);
  // The accented key, or 1 without it, is the default of the scrambled plain key: the same
  // precedence as Source::lire, for an integer.
  const int32_t rang_a = Ini_LireEntierBrouille(
      "Assure", "Rang_gemellaire",
      static_cast<int32_t>(GetPrivateProfileInt("Assuré"_w1252.c_str(), "Rang_gémellaire"_w1252.c_str(), 1,
                                                s.fichier.c_str())),
      s.fichier.c_str());
  Dlg_Entier(1, rang_a, 0);
  Dlg_EntierControle(1, ChaineVersEntierUnChiffre);
  Dlg_EntierPosition(1, 280, 114, 28, 12, 11);

  libelle(13, "Renseignements médico-administratifs :"_w1252.c_str(), 12, 136, 336, 8);
  Dlg_TexteIcone(13, -1);
  libelle(14, "NIR assuré"_w1252.c_str(), 24, 148, 72, 8);
  Dlg_Saisie(7, s.a("Numéro"_w1252.c_str(), "Numero", 255, true).c_str());
  Dlg_SaisiePosition(7, 112, 146, 56, 12, 12);
  Dlg_SaisieRetourLigne(7, 0);
  libelle(15, "Clé"_w1252.c_str(), 192, 148, 72, 8);
  Dlg_Saisie(8, s.a("Clé"_w1252.c_str(), "Cle", 255, true).c_str());
  Dlg_SaisiePosition(8, 280, 146, 28, 12, 13);
  libelle(16, "Grand régime"_w1252.c_str(), 24, 164, 72, 8);
  std::string regime = s.m("Code_régime"_w1252.c_str(), "Code_regime");
  // A source without a régime is taken as code 01. A code missing from the table gives an empty
  // label instead.
  if (regime.empty()) regime = "01";
  Dlg_Saisie(9, colonne("Regimes", regime).value_or("").c_str());
  Dlg_SaisieListe(9, liste_libelles("Regimes",
                                    "01+02+03+04+05+06+07+08+10+12+13+14+15+16+17+80+90+91+92+93+94+95+96+99",
                                    511)
                         .c_str());
  Dlg_SaisiePosition(9, 192, 162, 144, 50, 14);
  // Changes of régime reach the same callback as those of the qualité, which lists no control to
  // redraw for them.
  Dlg_NotifierSaisie(9);
  libelle(17, "Caisse gestionnaire", 24, 180, 72, 8);
  // There is no default here: an empty or unconvertible text marks the field not valid. The hidden
  // path then refuses the patient, while the shown dialog lets the user type the number.
  auto entier_strict = [&](int32_t i, std::string t, Dlg_FonctionControle controle) {
    int32_t v = 0;
    if (!t.empty() && ChaineZVersEntierCourt(t.data(), &v) == 0)
      Dlg_Entier(i, v, 0);
    else
      Dlg_EntierValide(i, 0);
    Dlg_EntierControle(i, controle);
  };
  entier_strict(2, s.m("Caisse_gestionnaire", "Caisse_gestionnaire"), ChaineVersEntierTroisChiffres);
  Dlg_EntierPosition(2, 112, 178, 56, 12, 15);
  Dlg_EntierRetourLigne(2, 0);
  libelle(18, "Centre gestionnaire", 192, 180, 72, 8);
  entier_strict(3, s.m("Centre_gestionnaire", "Centre_gestionnaire"), ChaineVersEntierQuatreChiffres);
  Dlg_EntierPosition(3, 280, 178, 56, 12, 16);
  std::string alsace = Ini_LireCle("Assurance", "Alsace_Moselle", "N", s.fichier.c_str(), 3);
  // Lets a lower-case answer count. The cast to unsigned char is needed because toupper is
  // undefined for negative values, which accented characters can give.
  for (char& c : alsace) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Dlg_CasePosition(0, " Régime local d'Alsace-Moselle"_w1252.c_str(), 24, 194, 132, 14, 17);
  Dlg_CaseRetourLigne(0, 0);
  Dlg_CocherON(0, alsace.c_str());
  libelle(19, "Code couverture (sinon 0)", 192, 196, 112, 8);
  // A patient base file copied as the flux keeps the coverage code, its list and the address
  // only scrambled: they are read scrambled first, so that such a definition recovers them.
  const int32_t couverture = Ini_LireEntierBrouille(
      "Beneficiaire", "Code_couverture",
      static_cast<int32_t>(GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Code_couverture", 0,
                                                s.fichier.c_str())),
      s.fichier.c_str());
  Dlg_Entier(4, couverture, 0);
  // Five digits at most, because DefinirPatient splits the number into one leading digit and four
  // others.
  Dlg_EntierControle(4, ChaineVersEntierCinqChiffres);
  Dlg_EntierPosition(4, 308, 194, 28, 12, 18);
}

// The message of the first field the model marks not valid, in the order of the hidden check.
const char* premier_invalide() {
  struct Champ {
    char sorte;
    int32_t i;
    const char* message;
  };
  // Static, because the function returns a pointer into one of these strings, which must outlive
  // the call.
  static const std::string m[] = {
      "Erreur de saisie Nom bénéficiaire"_w1252.c_str(),
      "Erreur de saisie Prénom bénéficiaire"_w1252.c_str(),
      "Erreur de saisie Date de naissance bénéficiaire"_w1252.c_str(),
      "Erreur de saisie Rang gémellaire bénéficiaire"_w1252.c_str(),
      "Erreur de saisie Qualité bénéficiaire"_w1252.c_str(),
      "Erreur de saisie Nom assuré"_w1252.c_str(),
      "Erreur de saisie Prénom assuré"_w1252.c_str(),
      "Erreur de saisie Date de naissance assuré"_w1252.c_str(),
      "Erreur de saisie Rang gémellaire assuré"_w1252.c_str(),
      "Erreur de saisie Régime"_w1252.c_str(),
      "Erreur de saisie Caisse gestionnaire",
      "Erreur de saisie Centre gestionnaire",
      "Erreur de saisie Code couverture",
      "Erreur de saisie Alsace-Moselle"};
  // When several fields are not valid, the first in this order is reported. Text fields 3, 4, 7
  // and 8 (registration numbers and keys) have no entry and end in the general message below.
  const Champ ordre[] = {{'T', 0, m[0].c_str()},  {'T', 1, m[1].c_str()},  {'D', 0, m[2].c_str()},
                         {'I', 0, m[3].c_str()},  {'T', 2, m[4].c_str()},  {'T', 5, m[5].c_str()},
                         {'T', 6, m[6].c_str()},  {'D', 1, m[7].c_str()},  {'I', 1, m[8].c_str()},
                         {'T', 9, m[9].c_str()},  {'I', 2, m[10].c_str()}, {'I', 3, m[11].c_str()},
                         {'I', 4, m[12].c_str()}, {'C', 0, m[13].c_str()}};
  for (const Champ& c : ordre) {
    const int32_t valide = c.sorte == 'T'   ? Dlg_EstSaisieValide(c.i)
                           : c.sorte == 'I' ? Dlg_EstEntierValide(c.i)
                           : c.sorte == 'D' ? Dlg_EstDateValide(c.i)
                                            : Dlg_EstCaseValide(c.i);
    if (valide == 0) return c.message;
  }
  return "Erreur de saisie patient";
}

// Writes into the zone within its capacity: a value that does not fit is not written.
struct Zone {
  // Not owned: the memory comes from Appel_KOB_AllouerZoneMem and is freed by echec or handed to
  // the caller.
  uint8_t* donnees;
  // The bytes in use. The KOB calls take it as the current length and return the change, so it
  // must be updated after each call or the next one would work on a wrong length.
  uint64_t utilise;
  void champ(int32_t g, int32_t o, int32_t n, const std::string& v) {
    utilise += KOB_Replace_field(g, o, n, donnees, kTailleZone, utilise, v.data(), v.size());
  }
  // Adds an item to a repeated field, where champ replaces the content.
  void ajouter(int32_t g, int32_t o, int32_t n, const std::string& v) {
    utilise += KOB_Extend_field(g, o, n, donnees, kTailleZone, utilise, 0, v.data(), v.size());
  }
  bool groupe(int32_t id, int32_t k) {
    // Inserts at the end of the used part, so the offsets of the groups already there do not move.
    const int64_t d = KOB_Insert_struct_at(utilise, donnees, kTailleZone, utilise, id, k);
    utilise += d;
    return d != 0;
  }
  // The list form: the field emptied, then one item per element split at '+' or ','.
  template <typename Item>
  void liste(int32_t g, int32_t o, int32_t n, const std::string& valeur, Item item) {
    // Emptied first, so that items from an earlier write do not stay in front of the new list.
    champ(g, o, n, "");
    std::string e;
    const std::string v = valeur.substr(0, 255);
    // The index goes one past the last character so that the end closes the last element. "a+b,c"
    // gives three items, "a+" gives "a" and an empty one, and an empty text gives one empty item.
    for (std::size_t i = 0; i <= v.size(); ++i) {
      if (i == v.size() || v[i] == '+' || v[i] == ',') {
        item(e);
        e.clear();
      } else {
        e.push_back(v[i]);
      }
    }
  }
  void liste_dates(int32_t g, int32_t o, int32_t n, const std::string& valeur) {
    liste(g, o, n, valeur, [&](const std::string& e) {
      // "Néant" becomes twelve zeros rather than being skipped, so that the dates after it keep
      // their place in the list.
      ajouter(g, o, n, e == "Néant"_w1252.c_str() ? std::string(12, '0') : douze(e));
    });
  }
};


// Keeps two characters at most and puts one zero before a shorter text: "7" becomes "07" and "123"
// becomes "12".
std::string cle_deux(const std::string& t) {
  std::string c = t.substr(0, 2);
  if (c.size() < 2) c = "0" + c;
  return Chaine_FiltreeMajuscules(c);
}

// Pads to the width without cutting: 12 on three digits gives "012". Zero and negative values give
// zeros alone. The dialog controls keep typed numbers within the widths used.
std::string chiffres(int32_t v, int largeur) {
  if (v < 1) return std::string(static_cast<std::size_t>(largeur), '0');
  char t[16];
  std::snprintf(t, sizeof t, "%0*d", largeur, v);
  return t;
}

// The common way out on failure: shows the message unless it is null, frees the zone if there is
// one, and returns the failure code. DefinirPatient's outputs are still null and 0 at that point.
int32_t echec(int64_t fenetre, void* z, const char* message, const char* titre) {
  if (message != nullptr) KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
  if (z != nullptr) Appel_KOB_LibererZoneMem(z);
  return 1;
}

}  // namespace

// Gives the path to read the patient from. It also changes state: it can delete files and clear
// the patient flag, so DefinirPatient must call it before testing that flag.
std::string SourceFluxPatient() {
  if ((Mode_KOB & kBitPatient) == 0) {
    // Without the patient flag the profile is the source, and a leftover OB.par is removed so that
    // a later call cannot take it for a new patient.
    if (Chemin_InterfaceExiste("OB.par")) ::unlink(Chemin_FichierInterfaceTexte("OB.par").c_str());
    return profil();
  }
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) {
    for (const char* xml : {"OB.xml", "OBActes.xml"}) {
      const std::string c = Chemin_FichierInterfaceTexte(xml);
      // The XML is deleted just when the conversion returns nonzero, so a converted file is not
      // converted again at the next call.
      if (ConvertirXMLEnPar(c.c_str()) != 0) ::unlink(c.c_str());
    }
  }
  // OB.par wins when both files are there.
  if (Chemin_InterfaceExiste("OB.par")) return Chemin_FichierInterfaceTexte("OB.par");
  if (Chemin_InterfaceExiste("OBActes.par")) return Chemin_FichierInterfaceTexte("OBActes.par");
  // No file came, so the flag is dropped: the profile is used, and DefinirPatient then does not
  // treat the 'H' and 'M' parameters as a request for the hidden path.
  Mode_KOB &= ~kBitPatient;
  return profil();
}

int32_t DefinirPatient(int64_t fenetre, uint8_t** sortie, uint64_t* utilise) {
  *sortie = nullptr;
  *utilise = 0;
  // Comes first because it may clear the patient flag, on which the choice of the hidden path
  // below depends.
  const Source s{SourceFluxPatient()};
  const std::string erreur_saisie = "Erreur de saisie";
  void* z = nullptr;
  if (Appel_KOB_AllouerZoneMem(&z, kTailleZone) != 0 || z == nullptr)
    return echec(fenetre, nullptr, "Erreur d'allocation", "Définition d'un patient"_w1252.c_str());
  Zone zw{static_cast<uint8_t*>(z), 0};
  // The three groups are laid one after the other, each starting where the previous one ends and
  // limited to the room that is left.
  zw.utilise = KOB_Init_struct(kGroupeAssure, kChampsAssure, zw.donnees, kTailleZone);
  zw.utilise += KOB_Init_struct(kGroupeIdentite, kChampsIdentite, zw.donnees + zw.utilise,
                                kTailleZone - zw.utilise);
  zw.utilise += KOB_Init_struct(kGroupeDroits, kChampsDroits, zw.donnees + zw.utilise,
                                kTailleZone - zw.utilise);

  valeurs() = Valeurs{};
  construire_dialogue(fenetre, s);
  // The dialog stays hidden for a patient file with parameter 'H' or 'M'. A box that is not valid
  // also leads here, since this path can name it in a message.
  const bool cache = ((Mode_KOB & kBitPatient) != 0 && (szParam_KOB[0] == 'H' || szParam_KOB[0] == 'M')) ||
                     Dlg_CasesValides() == 0;
  if (cache) {
    if (Dlg_ToutValide() == 0) {
      // Must come before Dlg_Effacer, because it asks the model which field is not valid.
      const std::string m = premier_invalide();
      Dlg_Effacer();
      return echec(fenetre, z, m.c_str(), "Champ de donnée Patient invalide"_w1252.c_str());
    }
    // Ends the model without showing it, so that the entry goes through valider as it would in the
    // shown dialog. A refusal without a message frees the zone silently.
    if (Dlg_Conclure(0) == 0) {
      Dlg_Effacer();
      const std::string refus = valeurs().refus;
      return echec(fenetre, z, refus.empty() ? nullptr : refus.c_str(),
                   "Champ de donnée patient invalide"_w1252.c_str());
    }
    Dlg_Effacer();
  } else if (Dlg_Executer("Définition d'un patient"_w1252.c_str(), fenetre) == 0) {
    return echec(fenetre, z, "Erreur de définition d'un patient"_w1252.c_str(), erreur_saisie.c_str());
  }

  // Qualité and occurrences.
  const std::string nom_assure = texte(5);
  const std::string code_qualite = colonne("Qualite", texte(2)).value_or("");
  // The occurrence that holds the patient in groups 5 and 7. With qualité "02" and an insured name
  // it is 2, and occurrence 1 describes the insured person. With "00", or without an insured name,
  // the patient takes occurrence 1.
  int32_t B = 1;
  if (code_qualite != "00" && !nom_assure.empty()) {
    B = 2;
    // The second occurrences must exist before any field is written to them.
    zw.groupe(kGroupeIdentite, kChampsIdentite);
    zw.groupe(kGroupeDroits, kChampsDroits);
  }
  // Written before the patient's own qualité: when both share occurrence 1, the next line replaces
  // this value.
  if (!nom_assure.empty()) zw.champ(kGroupeIdentite, 1, 7, "00");
  zw.champ(kGroupeIdentite, B, 7, code_qualite);
  auto identite = [&](int32_t o, const std::string& nom, const std::string& prenom, int64_t d,
                      int32_t rang) {
    zw.champ(kGroupeIdentite, o, 1, Chaine_FiltreeMajuscules(nom, true));
    zw.champ(kGroupeIdentite, o, 3, Chaine_FiltreeMajuscules(prenom, true));
    char t[32];
    // Date fields take twelve digits, so midnight is added: 20030201 gives "200302010000", and a
    // missing date gives twelve zeros.
    std::snprintf(t, sizeof t, "%08lld0000", static_cast<long long>(d));
    zw.champ(kGroupeIdentite, o, 5, t);
    zw.champ(kGroupeIdentite, o, 6, std::to_string(rang));
  };
  identite(B, texte(0), texte(1), date(0), entier(0));
  zw.champ(kGroupeDroits, B, 8, Chaine_FiltreeMajuscules(texte(3)));
  zw.champ(kGroupeDroits, B, 9, cle_deux(texte(4)));
  // With a single occurrence the patient's identity is already there, and writing the insured
  // person's would overwrite it.
  if (B == 2) identite(1, texte(5), texte(6), date(1), entier(1));

  // Group 4 has one occurrence whatever B is, as it describes the insured person's affiliation.
  zw.champ(kGroupeAssure, 1, 1, "A");
  zw.champ(kGroupeAssure, 1, 2, Chaine_FiltreeMajuscules(texte(7)));
  zw.champ(kGroupeAssure, 1, 3, cle_deux(texte(8)));
  // The table turns the label back into a code; an unknown label leaves the field as it was
  // created.
  if (const auto regime = colonne("Regimes", texte(9))) zw.champ(kGroupeAssure, 1, 4, *regime);
  zw.champ(kGroupeAssure, 1, 5, chiffres(entier(2), 3));
  zw.champ(kGroupeAssure, 1, 6, chiffres(entier(3), 4));
  zw.champ(kGroupeDroits, B, 1, case_cochee(0) != 0 ? "O" : "N");

  const int32_t c = entier(4);
  if (c > 0) {
    // The first digit and the other four go to separate fields, without padding: 12345 gives "1"
    // and "2345", and 10005 gives "1" and "5".
    zw.champ(kGroupeIdentite, B, 9, std::to_string(c / 10000));
    zw.champ(kGroupeIdentite, B, 10, std::to_string(c % 10000));
    // A bound left at 0 means that the period is open on that side.
    int64_t bornes[2] = {0, 0};
    const std::string periodes[2][2] = {{"Période_AMO_1"_w1252.c_str(), "Periode_AMO_1"},
                                        {"Période_AMO_2"_w1252.c_str(), "Periode_AMO_2"}};
    for (int k = 0; k < 2; ++k) {
      const std::string p = s.b(periodes[k][0].c_str(), periodes[k][1].c_str(), 10);
      if (p.empty()) continue;
      const std::string d = douze(p);
      zw.champ(kGroupeDroits, B, 6 + k, d);
      bornes[k] = std::atoll(d.substr(0, 8).c_str());
    }
    const int64_t R = DateReference();
    // Both bounds are inclusive. A missing reference date is refused as well, since the period
    // could not be checked.
    if (R == 0 || (bornes[0] > 0 && R < bornes[0]) || (bornes[1] > 0 && R > bornes[1]))
      return echec(fenetre, z,
                   "Code couverture présenté obsolète - effectuer une saisie manuelle du patient"_w1252.c_str(),
                   erreur_saisie.c_str());
  }
  if (const std::string debut = s.b("Début_AMO"_w1252.c_str(), "Debut_AMO"); !debut.empty())
    zw.liste_dates(kGroupeDroits, B, 10, debut);
  if (const std::string fin = s.b("Fin_AMO", "Fin_AMO"); !fin.empty())
    zw.liste_dates(kGroupeDroits, B, 11, fin);
  // From here on the optional values come straight from the source, not from the dialog. A missing
  // one leaves its field untouched.
  if (const std::string v = s.b("Nom_naissance", "Nom_naissance"); !v.empty())
    zw.champ(kGroupeIdentite, B, 2, v);
  if (const std::string v = s.b("Adresse", "Adresse", 255, true); !v.empty())
    zw.champ(kGroupeIdentite, B, 4, v);
  if (const std::string v = s.m("Code_gestion", "Code_gestion", 2); !v.empty())
    zw.champ(kGroupeAssure, 1, 7, v);
  const std::string mt = s.simple("Bénéficiaire"_w1252.c_str(), "MT");
  // The letter is inverted: 'N' is stored as "1" and 'O' as "0". Any other text writes nothing.
  if (!mt.empty() && (mt[0] == 'N' || mt[0] == 'O')) zw.champ(kGroupeDroits, B, 12, mt[0] == 'N' ? "1" : "0");

  // The next free field of the rights group, moved on by each organisme found. The first has no
  // identifier and takes 13; the other two take a pair each, 14 and 15, then 16 and 17.
  int32_t F = 13;
  for (int i = 0; i < 3; ++i) {
    const std::string organisme = s.simple("AT", ("Organisme_" + std::to_string(i)).c_str());
    if (organisme.empty()) continue;
    zw.champ(kGroupeDroits, B, F, organisme);
    if (i == 0) {
      F += 1;
      continue;
    }
    const std::string id = s.simple("AT", ("Identifiant_" + std::to_string(i)).c_str());
    if (!id.empty()) zw.champ(kGroupeDroits, B, F + 1, id);
    F += 2;
  }

  if (const std::string codes = s.b("Codes_couverture", "Codes_couverture", 255, true);
      codes.size() >= 2) {
    // A list of codes replaces the single code written above. Field 10 is emptied here because the
    // list call empties field 9 alone.
    zw.champ(kGroupeIdentite, B, 10, "");
    zw.liste(kGroupeIdentite, B, 9, codes, [&](const std::string& e) {
      // Splits each code as above: "12345+10100" gives "1" and "1" in field 9, "2345" and "0100"
      // in field 10.
      zw.ajouter(kGroupeIdentite, B, 9, e.substr(0, 1));
      if (e.size() > 1) zw.ajouter(kGroupeIdentite, B, 10, e.substr(1, 4));
    });
    // These lists take the place of the single period's bounds in fields 6 and 7.
    zw.liste_dates(kGroupeDroits, B, 6, s.b("Périodes_AMO_1"_w1252.c_str(), "Periodes_AMO_1"));
    zw.liste_dates(kGroupeDroits, B, 7, s.b("Périodes_AMO_2"_w1252.c_str(), "Periodes_AMO_2"));
  }

  if (std::string service = s.b("Code_serviceAMO", "Code_serviceAMO", 2); !service.empty()) {
    int32_t n = 0;
    char ligne[64] = {};
    // The code must be a number and have a line in the table; otherwise the whole definition is
    // refused. Its period is read only after this check.
    if (ChaineZVersEntierCourt(service.data(), &n) != 0 ||
        Table_LireCode(n, 1, "Codserv", ligne, sizeof ligne) == 0)
      return echec(fenetre, z, "Code service AMO présenté erroné"_w1252.c_str(), erreur_saisie.c_str());
    zw.champ(kGroupeDroits, B, 2, std::to_string(n));
    if (const std::string p = s.b("Période_serviceAMO_1"_w1252.c_str(), "Periode_serviceAMO_1", 10); !p.empty())
      zw.champ(kGroupeDroits, B, 3, douze(p));
    if (const std::string p = s.b("Période_serviceAMO_2"_w1252.c_str(), "Periode_serviceAMO_2", 10); !p.empty())
      zw.champ(kGroupeDroits, B, 4, douze(p));
  }

  if (const std::string v = s.simple("OSKA", "Nature_pièce_justificative"_w1252.c_str()); !v.empty())
    zw.champ(kGroupeDroits, B, 5, v);
  // Reorders JJ/MM/AAAA into AAAAMMJJ and adds it to what field 5 holds. The length test keeps the
  // substr calls within the text.
  if (const std::string v = s.simple("TLSi", "Date"); v.size() >= 10)
    zw.ajouter(kGroupeDroits, B, 5, v.substr(6, 4) + v.substr(3, 2) + v.substr(0, 2));
  // Comes last because champ replaces field 5: when a state is read, it takes the place of the
  // justification and date written above.
  if (char etat[32]; ADR_LireEtatAMO(etat, sizeof etat, s.fichier.c_str()) != 0)
    zw.champ(kGroupeDroits, B, 5, etat);

  // Goes to the main profile even when the patient came from an interface file, and is reached
  // only once no refusal remains.
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", std::to_string(B).c_str(), profil());

  // The second key is read as the default of the first, so it counts when "Image_a_enregistrer" is
  // missing. A result of 0 means that no simulation file is written.
  const int32_t cas = static_cast<int32_t>(GetPrivateProfileInt(
      Ini_SectionParametres(), "Image_a_enregistrer",
      static_cast<int32_t>(GetPrivateProfileInt(Ini_SectionParametres(), "Cas_simu_a_enregistrer", 0, profil())),
      profil()));
  if (zw.utilise != 0 && cas != 0) {
    // The converted form is built in its own buffer, three times the size of the zone, so the zone
    // given to the caller is not changed.
    std::vector<uint8_t> carte(3 * zw.utilise);
    const uint64_t n = ConvertirPatientEnZoneCarte(carte.data(), carte.size(), zw.donnees, zw.utilise);
    const auto erreur = static_cast<uint16_t>(
        GetPrivateProfileInt(Ini_SectionParametres(), "Erreur_lecteur", 1024, profil()));
    if (n != 0) EcrireFichierSimulation(cas, "OBD", erreur, carte.data(), n);
  }
  *sortie = zw.donnees;
  *utilise = zw.utilise;
  // The file is consumed on success alone; after a refusal it stays in place. OBActes.par is not
  // deleted here.
  if (Chemin_InterfaceExiste("OB.par")) ::unlink(Chemin_FichierInterfaceTexte("OB.par").c_str());
  return 0;
}

// Undoes a definition: both patient zones, the current beneficiary and the panel line are cleared
// together, so that none still shows the former patient.
void EffacerPatient(int64_t fenetre) {
  Commande_LibererZone(ZoneCartePatient);
  Commande_LibererZone(ZoneDroitsPatient);
  // The patient gone, no print is named after him.
  BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
  AfficherChampPanneau(fenetre, kChampPanneauPatient, "");
}

namespace {

// IDM_EFFACE_PATIENT (21), which the reload of a stored invoice posts.
void effacer_patient(int64_t fenetre, CodeCommande) noexcept { EffacerPatient(fenetre); }

}  // namespace

void DefinitionPatientFlux_Installer() {
  // The services are handled as one set: the set returned by this first call is changed in one
  // entry and installed again, so its other entries are carried over.
  ServicesCommandesCartes s = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  s.Patient_DefinirDepuisFlux = DefinirPatient;
  CommandesCartes_DefinirServices(s);
  Commande_DefinirGestionnaire(21, effacer_patient);
}
