/*
 * Runs the edit forms of the parameter tables, and answers the host commands that read or change
 * such tables without a form. A form goes through EditerTableParametresRappels, which fills one
 * static Etat, builds a text field per column and runs the dialog. Changing the key field loads
 * that line, valider keeps the confirmed values, and ecrire then puts them in the table. Because
 * the Etat is shared, one form must end before another starts. Column reads and writes apply to
 * the table's current line, so a lookup or Table_PositionnerLigne has to come first.
 */
#include "editeurs_tables.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "admission_ps.h"
#include "cellules_table.h"
#include "chemins.h"
#include "commande.h"
#include "convention_caisse.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "import_conventions.h"
#include "profils.h"
#include "reglages_tarifs.h"
#include "retour.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// Field i of a form is control 500 + i, and the same i is its column number in the table.
constexpr int32_t kIdPremierChamp = 500;
// Limit for column 0, applied both to the key typed in a form and to the code sent by the host.
constexpr std::size_t kCleMax = 15;
// Limit for the other columns; the buffers that read a column have one more byte for the
// terminator.
constexpr std::size_t kValeurMax = 79;
constexpr std::size_t kLibelleLuMax = 63;  // column 1 as the change callback copies it
constexpr int32_t kChampsMax = 20;         // text fields of the dialog model
// Bit of the command mode that asks the CCAMbis edit through the command parameter.
constexpr uint64_t kModeParametre = 0x800000;
// The tariff command's interaction bit (letters '$' and 'M'): served, with the parameter bit,
// by the answer of a host's tariff selection, so that the user's next tariff command opens the
// editor and not the host's selection.
constexpr uint64_t kBitTarifs = 0x4000000;
// Longest host text accepted, code, separators and values together.
constexpr std::size_t kParametreCCAMbisMax = 127;
// The code in column 0 plus eight values; the label list of EditerCodeCCAMbis must keep the same
// count.
constexpr int32_t kColonnesCCAMbis = 9;
constexpr int32_t kLettreCCAMbis = 'C';
constexpr int32_t kDrapeauErreurTarifs = 0x08;

// The form being run: the table and column count the change callback reads, the callbacks, and
// the values of the last confirmation.
struct Etat {
  std::string table;
  int32_t colonnes = 0;
  // Copied from the caller, because valider needs them during the dialog to name the refused
  // field.
  std::vector<std::string> libelles;
  Editeur_Validation validation = nullptr;
  // Cleared when a form starts, so a cancelled form cannot write the values of an earlier one.
  std::vector<std::string> valeurs;
};
Etat& etat() {
  static Etat e;
  return e;
}

// An emptied field is written as the Cellule_Neant() marker, not as an empty cell.
std::string en_cellule(const std::string& valeur) {
  return valeur.empty() ? Cellule_Neant() : valeur;
}

// The constant result lets a validation show its message and refuse in a single return statement.
int32_t refuser(int64_t fenetre, const std::string& message) {
  Dlg_MessageRefus(fenetre, message.c_str(), "Erreur de saisie", 48);
  return 0;
}

// Keeps the confirmed values, refuses any that would not stay one cell, then asks the form's
// own validation.
int32_t valider(int64_t fenetre, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                int64_t*, int32_t) {
  Etat& e = etat();
  // Every column gets an entry even if the dialog hands over fewer fields; the entries left empty
  // are later written as Cellule_Neant().
  e.valeurs.assign(static_cast<std::size_t>(e.colonnes), std::string());
  if (t_declare == 0 || t_valeurs == nullptr) return 0;
  for (int32_t i = 0; i < e.colonnes && i < t_nombre; ++i) {
    const std::string v = t_valeurs[i] != nullptr ? t_valeurs[i] : "";
    if (!Cellule_Acceptable(v, i == 0 ? kCleMax : kValeurMax))
      return refuser(fenetre, "Valeur incorrecte (',', '+', fin de ligne ou trop longue) : " +
                                  e.libelles[static_cast<std::size_t>(i)]);
    e.valeurs[static_cast<std::size_t>(i)] = v;
  }
  // The key selects the line to write, so a form without one is refused here, with no message.
  if (e.valeurs.empty() || e.valeurs[0].empty()) return 0;
  return e.validation == nullptr ? 1 : e.validation(fenetre, t_valeurs, t_nombre);
}

// Writes fields premiere .. n-1 into the columns of the same number of the current line.
void ecrire_colonnes(int32_t premiere, int32_t nombre, const char* table) {
  for (int32_t i = premiere; i < nombre; ++i)
    Table_ModifierColonne(i, table, en_cellule(Editeur_Valeur(i)).c_str());
}

// The line of the key rewritten, or a new line inserted before "#FIN"; nothing without "#FIN".
void ecrire(const char* table, int32_t nombre, Editeur_Ecriture ecriture) {
  // The backup comes before either branch, since both go on to change the table.
  Table_Sauvegarder(table, 1);
  const std::string& cle = Editeur_Valeur(0);
  char ligne[256] = {};
  if (Table_Lire(cle.c_str(), cle.size(), 0, table, ligne, sizeof ligne) != 0) {
    // Starts at column 1: the lookup has just matched column 0, so the key needs no rewriting.
    if (ecriture != nullptr)
      ecriture(1, nombre, table);
    else
      ecrire_colonnes(1, nombre, table);
    return;
  }
  if (Table_Lire("#FIN", 4, 0, table, ligne, sizeof ligne) == 0) return;
  const uint32_t fin = Table_LigneCourante();
  // The insertion works from the line before "#FIN", so there has to be one; fin - 1 would
  // otherwise be 0 or wrap around.
  if (fin < 2) return;
  Table_PositionnerLigne(fin - 1);
  if (Table_InsererLigneVide(table, nombre) == 0) return;
  Table_PositionnerLigne(fin);
  if (ecriture != nullptr)
    ecriture(0, nombre, table);
  else
    ecrire_colonnes(0, nombre, table);
}

// Gives an empty string when the column cannot be read, which commence_par treats as no match; the
// line then counts as not protected.
std::string colonne_courante(int32_t colonne, const char* table) {
  char t[kValeurMax + 1] = {};
  if (Table_LireColonne(colonne, table, t, sizeof t) == 0) return {};
  return t;
}

// Conventions: fields 0, 3, 4, 5, 6 mandatory; the type of TP agreement is T or H.
void conventions_preaffichage() {
  for (int32_t i : {0, 3, 4, 5, 6}) Dlg_SaisieObligatoire(i, 1);
}

// Called by valider once each value has passed the cell check. The comparison is exact: "t", "TH"
// and an empty or absent field 5 are all refused.
int32_t conventions_valider(int64_t fenetre, char** valeurs, int32_t nombre) {
  const char* tp = nombre > 5 && valeurs[5] != nullptr ? valeurs[5] : "";
  if (std::strcmp(tp, "T") == 0 || std::strcmp(tp, "H") == 0) return 1;
  return refuser(fenetre, "Type d'accord de TP incorrect (devrait valoir T ou H)");
}

bool commence_par(const std::string& s, std::string_view lettres) {
  return !s.empty() && lettres.find(s[0]) != std::string_view::npos;
}

// A line whose state letter (column 17) starts with I, M or X keeps its key and its columns 3
// to 6 (type of convention, secondary criterion, type of TP agreement, AMC organism); any edited
// line is then a grouped convention ("?"), and a line that was not protected is marked "M".
int32_t conventions_ecrire(int32_t premiere, int32_t nombre, const char* table) {
  // Read before anything is written, because the end of the function may change this letter. "M"
  // is itself among the protected letters: the first edit of an unmarked line takes all its fields
  // and marks it, and the next edit already keeps columns 3 to 6.
  const bool protegee = commence_par(colonne_courante(17, table), "IMX");
  // Stops at 16, the last form field; column 17 holds the state letter and is only set below.
  for (int32_t i = premiere; i < nombre && i <= 16; ++i) {
    if (protegee && (i == 0 || (i >= 3 && i <= 6))) continue;
    Table_ModifierColonne(i, table, en_cellule(Editeur_Valeur(i)).c_str());
  }
  // Written after the loop so that it replaces whatever field 2 has just put there.
  Table_ModifierColonne(2, table, "?");
  if (!protegee) Table_ModifierColonne(17, table, "M");
  return 1;
}

void regroupements_preaffichage() {
  for (int32_t i : {0, 2, 4, 5}) Dlg_SaisieObligatoire(i, 1);
}

// A regroupement marked 'X' keeps its columns 0, 2, 4 and 5; any other line takes every field
// and is marked "M".
int32_t regroupements_ecrire(int32_t premiere, int32_t nombre, const char* table) {
  // Only "X" protects here, unlike the conventions: a line marked "M" by an earlier edit still
  // takes every field.
  const bool protegee = commence_par(colonne_courante(7, table), "X");
  for (int32_t i = premiere; i < nombre; ++i) {
    if (protegee && (i == 0 || i == 2 || i == 4 || i == 5)) continue;
    Table_ModifierColonne(i, table, en_cellule(Editeur_Valeur(i)).c_str());
  }
  if (!protegee) Table_ModifierColonne(7, table, "M");
  return 1;
}

std::vector<std::string> libelles(std::initializer_list<const char*> textes) {
  return std::vector<std::string>(textes.begin(), textes.end());
}

// The pointers refer to the strings of l, so l must neither change nor go away while they are in
// use.
std::vector<const char*> pointeurs(const std::vector<std::string>& l) {
  std::vector<const char*> p;
  for (const std::string& s : l) p.push_back(s.c_str());
  return p;
}

// The column count is the number of labels, so adding a label adds a column to the form. The null
// change callback selects Editeur_SurChangement.
int32_t editer(int64_t fenetre, const std::string& table, const char* titre,
               const std::vector<std::string>& libelles, Editeur_Validation validation,
               Editeur_Preaffichage preaffichage, Editeur_Ecriture ecriture) {
  const std::vector<const char*> p = pointeurs(libelles);
  return EditerTableParametresRappels(fenetre, table.c_str(), titre, static_cast<int32_t>(p.size()),
                                      p.data(), nullptr, validation, preaffichage, ecriture);
}

// The previous value of a CCAMbis column as answered to the host.
std::string valeur_hote(const std::string& v) { return v == Cellule_Neant() ? "NEANT" : v; }
// Reverse of valeur_hote: the host writes "NEANT", or nothing between two separators, for a cell
// without a value.
std::string valeur_table(const std::string& v) {
  return v.empty() || v == "NEANT" ? Cellule_Neant() : v;
}

void commande_editeur(int64_t fenetre, CodeCommande code) {
  if (Garde_CartePS_B(fenetre, "Fonction Korum") == 0) return;
  // A host's tariff selection: the parameter names the act, speciality and group of table
  // Tarifcv, and gets its values back (new values given after them are written).
  if (code == 111 && (Mode_KOB & kModeParametre) != 0) {
    if (TableTarifcv_Commande(szParam_KOB, kTailleParamKOB) == 1) {
      Mode_KOB &= ~(kBitTarifs | kModeParametre);
      KOB_Retour(fenetre, 'M', szParam_KOB, Chemin_ProfilPrincipal());
    } else
      KOB_Err_Message(fenetre, "Valeurs de tarifs incorrectes",
                      "S\xE9lection tarifs", kDrapeauErreurTarifs);
    return;
  }
  switch (code) {
    case 111:
      EditerTarifNGAP(fenetre);
      break;
    case 114:
      EditerConventionAMC(fenetre);
      break;
    case 115:
      EditerRegroupementAMC(fenetre);
      break;
    case 116:
      EditerCorrespondanceAMC(fenetre);
      break;
    case 117:
      EditerEmetteurConfiance(fenetre);
      break;
    case 118:
      Conventions_Importer(fenetre, ZonePS.donnees, ZonePS.utilise);
      break;
    default:
      break;
  }
}

// Without the parameter bit the command opens the form; with it, the host's text is handled and no
// form appears.
void commande_ccambis(int64_t fenetre, CodeCommande) {
  if ((Mode_KOB & kModeParametre) == 0) {
    EditerCodeCCAMbis(fenetre);
    return;
  }
  // The host's text follows the option letter ('C' of the tariff command) that posted 139; the
  // answer takes its place behind the letter.
  char* texte = szParam_KOB[0] != '\0' ? szParam_KOB + 1 : szParam_KOB;
  // The size passed is what remains of the buffer after the letter. With an empty buffer texte
  // stays on the terminator, and the empty code is refused.
  if (ModifierCCAMbisParametre(
          texte, sizeof szParam_KOB - static_cast<std::size_t>(texte - szParam_KOB)) != 0) {
    Mode_KOB &= ~(kBitTarifs | kModeParametre);
    // The host reads the code and the line's previous values under the option letter.
    if ((Mode_KOB & kModeCommandeHote) != 0)
      KOB_Retour(fenetre, kLettreCCAMbis, texte, Chemin_ProfilPrincipal());
    return;
  }
  KOB_Err_Message(fenetre, "Valeurs incorrectes", "Sélection table CCAMbis"_w1252.c_str(), 8);
}

}  // namespace

// An index outside the confirmed values gives a static empty string, so the result is always a
// valid reference. It refers to the shared state and lasts only until the next confirmation or the
// next form.
const std::string& Editeur_Valeur(int32_t i) {
  static const std::string vide;
  const Etat& e = etat();
  if (i < 0 || static_cast<std::size_t>(i) >= e.valeurs.size()) return vide;
  return e.valeurs[static_cast<std::size_t>(i)];
}

// Change callback that loads a line when its key is entered. It reacts to the first field only,
// fills or empties the others in place, and returns how many control numbers it wrote to sortie.
int32_t Editeur_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs,
                              int32_t t_nombre, int32_t, int32_t, int32_t*, int32_t, int32_t,
                              int32_t, int32_t*, int32_t, int32_t, int32_t, double*, int32_t,
                              int32_t, int32_t, int64_t*, int32_t, char* sortie,
                              int32_t taille_sortie) {
  const Etat& e = etat();
  if (t_declare == 0 || t_valeurs == nullptr || t_nombre <= 0 || controle != t_base ||
      t_valeurs[0] == nullptr)
    return 0;
  const int32_t n = std::min(t_nombre, e.colonnes);
  // Each text field of the model holds 8192 / n bytes.
  const std::size_t place = static_cast<std::size_t>(8192 / t_nombre);
  // Cuts the text to the smallest of its length, the column limit and the room in the field less
  // the terminator. With 17 fields a slot has 8192 / 17 = 481 bytes, so the column limit decides.
  const auto copier = [&](int32_t i, const char* texte, std::size_t maximum) {
    const std::size_t l = std::min({std::strlen(texte), maximum, place - 1});
    std::memcpy(t_valeurs[i], texte, l);
    t_valeurs[i][l] = '\0';
  };
  const char* table = e.table.c_str();
  char t[kValeurMax + 1] = {};
  // Finds the line and reads its column 1 in one call; the loop below then reads the other columns
  // from the line found.
  const bool trouvee =
      Table_Lire(t_valeurs[0], std::strlen(t_valeurs[0]), 1, table, t, kLibelleLuMax + 1) != 0;
  int32_t listes = 0;
  const auto lister = [&](int32_t i) {
    const int32_t id = t_base + i;
    // A field that no longer fits in sortie is still updated but not listed: 32 bytes hold eight
    // numbers.
    if (sortie == nullptr || (listes + 1) * static_cast<int32_t>(sizeof id) > taille_sortie) return;
    std::memcpy(sortie + listes * sizeof id, &id, sizeof id);
    ++listes;
  };
  for (int32_t i = 1; i < n; ++i) {
    if (t_valeurs[i] == nullptr) continue;
    if (!trouvee) {
      // An unknown key empties the other fields, so values loaded for the previous key are not
      // saved under the new one.
      t_valeurs[i][0] = '\0';
    } else if (i == 1) {
      copier(i, t, kLibelleLuMax);
    } else {
      char c[kValeurMax + 1] = {};
      Table_LireColonne(i, table, c, sizeof c);
      copier(i, c, kValeurMax);
    }
    lister(i);
  }
  if (trouvee) Dlg_SignalerModification(1);
  return listes;
}

int32_t EditerTableParametres(int64_t fenetre, const char* table, const char* titre,
                              int32_t colonnes, const char* const* libelles) {
  return EditerTableParametresRappels(fenetre, table, titre, colonnes, libelles, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Returns 1 when the form was confirmed with a key and handed to ecrire, 0 on a bad argument or a
// cancelled form. A null callback selects the default: Editeur_SurChangement, no extra validation,
// or every field written to its column.
int32_t EditerTableParametresRappels(int64_t fenetre, const char* table, const char* titre,
                                     int32_t colonnes, const char* const* libelles,
                                     Dlg_FonctionChangement changement,
                                     Editeur_Validation validation,
                                     Editeur_Preaffichage preaffichage, Editeur_Ecriture ecriture) {
  if (table == nullptr || colonnes <= 0 || colonnes > kChampsMax) return 0;
  Etat& e = etat();
  e.table = table;
  e.colonnes = colonnes;
  e.validation = validation;
  e.valeurs.clear();
  e.libelles.clear();
  for (int32_t i = 0; i < colonnes; ++i)
    e.libelles.emplace_back(libelles != nullptr && libelles[i] != nullptr ? libelles[i] : "");
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  // Each row takes 14 units and the rest of the form 32, so 17 columns give a height of 270.
  Dlg_Taille(154, 14 * colonnes + 32);
  Dlg_Textes(colonnes);
  Dlg_Saisies(colonnes, kIdPremierChamp);
  for (int32_t i = 0; i < colonnes; ++i) {
    Dlg_Texte(i, e.libelles[static_cast<std::size_t>(i)].c_str());
    Dlg_TextePosition(i, 10, 8 + 14 * i, 74, 8);
    Dlg_Saisie(i, "");
    Dlg_SaisiePosition(i, 86, 6 + 14 * i, 54, 12, i + 1);
    Dlg_SaisieObligatoire(i, i == 0 ? 1 : 0);
  }
  // Has to follow the loop, which makes every field but the key optional and would undo the
  // mandatory fields set by the callback.
  if (preaffichage != nullptr) preaffichage();
  Dlg_SurChangement(changement != nullptr ? changement : Editeur_SurChangement);
  Dlg_SurValidation(valider);
  if (Dlg_Executer(titre, fenetre) == 0) return 0;
  if (e.valeurs.empty() || e.valeurs[0].empty()) return 0;
  ecrire(table, colonnes, ecriture);
  return 1;
}

// The practitioner's identifier becomes part of the table name: "12345" gives "12345_Convention".
// The prefix is empty when Cabinet_groupe is on or NomPraticienSur rejects the identifier, and the
// unprefixed table is then edited.
std::string PrefixeTablesEditees() {
  const char* profil = Chemin_ProfilPrincipal();
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil) != 0) return {};
  const std::string id = Ini_LireCle("PS", "Identifiant", "", profil, 9);
  return NomPraticienSur(id) ? id + "_" : std::string();
}

// Prefers the table of the fund when it exists: fund 7 looks for "Tarifcv_007". A number outside 1
// to 999 or a missing table falls back to "Tarifcv".
std::string NomTableTarifNGAP() {
  const int32_t caisse = CaisseExecutant(0, 0, nullptr, 0);
  if (caisse > 0 && caisse <= 999) {
    char nom[16];
    std::snprintf(nom, sizeof nom, "Tarifcv_%03d", static_cast<int>(caisse));
    if (Table_Existe(nom) != 0) return nom;
  }
  return "Tarifcv";
}

// Two columns identify the tariff, then three periods take five columns each, starting at columns
// 2, 7 and 12, for 17 in all.
int32_t EditerTarifNGAP(int64_t fenetre) {
  std::vector<std::string> l = libelles({"Code acte", "Spécialité PS"_w1252.c_str()});
  for (int periode = 0; periode < 3; ++periode)
    for (const char* t :
         {"Date Début"_w1252.c_str(), "Date Fin",
          periode == 0 ? "Tarif letrre clé"_w1252.c_str() : "Tarif lettre clé"_w1252.c_str(),
          "Supplément Nuit"_w1252.c_str(), "Supplément Férié"_w1252.c_str()})
      l.emplace_back(t);
  return editer(fenetre, NomTableTarifNGAP(), "Définir un tarif NGAP"_w1252.c_str(), l, nullptr,
                nullptr, nullptr);
}

// The order of the labels is the column order, and the conventions_ callbacks use these positions
// as numbers; moving a label means changing them too. The 17 labels cover columns 0 to 16.
int32_t EditerConventionAMC(int64_t fenetre) {
  const auto l = libelles(
      {"Organisme signataire", "Libellé organisme"_w1252.c_str(),
       "Convention groupée"_w1252.c_str(), "Type de convention", "Critère secondaire"_w1252.c_str(),
       "Type d'accord de TP", "N° organisme AMC"_w1252.c_str(), "Libellé organisme"_w1252.c_str(),
       "Désactivation ZUV"_w1252.c_str(), "Code aiguillage ZUV", "Indic. usage attestation",
       "DRE d'annulation", "DRE de rectification", "Opér. de règlement"_w1252.c_str(),
       "Code routage", "Hôte"_w1252.c_str(), "Domaine"});
  return editer(fenetre, PrefixeTablesEditees() + "Convention",
                "Définir une convention AMC"_w1252.c_str(), l, conventions_valider,
                conventions_preaffichage, conventions_ecrire);
}

// Seven labels for columns 0 to 6; column 7, the state letter, is not shown and is handled by
// regroupements_ecrire.
int32_t EditerRegroupementAMC(int64_t fenetre) {
  const auto l = libelles({"N° organisme AMC"_w1252.c_str(), "Libellé organisme"_w1252.c_str(),
                           "Type de convention", "Libellé type de conv."_w1252.c_str(),
                           "Critère secondaire"_w1252.c_str(), "Organisme signataire",
                           "Libellé organisme"_w1252.c_str()});
  return editer(fenetre, PrefixeTablesEditees() + "Regroup",
                "Définir un regroupement AMC"_w1252.c_str(), l, nullptr, regroupements_preaffichage,
                regroupements_ecrire);
}

int32_t EditerCorrespondanceAMC(int64_t fenetre) {
  const auto l = libelles({"N° mutuelle"_w1252.c_str(), "Régime-caisse-centre"_w1252.c_str(),
                           "N° organisme AMC"_w1252.c_str(), "Libellé organisme"_w1252.c_str()});
  return editer(fenetre, PrefixeTablesEditees() + "Correspond",
                "Définir une correspondance AMC"_w1252.c_str(), l, nullptr, nullptr, nullptr);
}

int32_t EditerEmetteurConfiance(int64_t fenetre) {
  const auto l = libelles({"Adresse", "Libellé"_w1252.c_str()});
  // The trusted issuers live in the certificates directory, under their full name.
  const std::string dossier = Cellule_DossierTables("Certificats");
  if (dossier.empty()) return 0;
  // This setting outlives the call, so it must be reset after the form whatever its result; that
  // is why the result is kept in r before returning.
  Table_DefinirFichier(dossier.c_str());
  const int32_t r =
      editer(fenetre, PrefixeTablesEditees() + "EmetConf.tab",
             "Définir un émetteur de confiance"_w1252.c_str(), l, nullptr, nullptr, nullptr);
  Table_DefinirFichier(nullptr);
  return r;
}

int32_t EditerCodeCCAMbis(int64_t fenetre) {
  const auto l = libelles({"Code", "Activité/Phase"_w1252.c_str(), "Regroupement", "PU",
                           "Exonération"_w1252.c_str(), "Taux", "Date Début"_w1252.c_str(),
                           "Date Fin", "Libellé"_w1252.c_str()});
  return editer(fenetre, "CCAMbis", "Définir un code CCAM complémentaire"_w1252.c_str(), l, nullptr,
                nullptr, nullptr);
}

// Takes "code_v1_v2..." and replaces it with the code and the eight values the line had before the
// call. Fewer than two values make it a query that leaves an existing line unchanged; a code not
// yet in the table gets a new line in either case. Returns 0 for refused text or when a column
// could not be read or written.
int32_t ModifierCCAMbisParametre(char* parametre, std::size_t taille) {
  if (parametre == nullptr || taille == 0) return 0;
  // strnlen keeps the read inside the buffer even if the text has no terminator.
  const std::string texte(parametre, strnlen(parametre, taille));
  if (texte.size() > kParametreCCAMbisMax) return 0;
  std::vector<std::string> parties;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find('_', debut);
    // Two separators in a row give an empty part, later written as Cellule_Neant(). There is
    // always at least one part, so parties[0] exists even for an empty text.
    parties.push_back(texte.substr(debut, fin == std::string::npos ? fin : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  const std::string code = parties[0];
  std::vector<std::string> valeurs(parties.begin() + 1, parties.end());
  if (code.empty() || !Cellule_Acceptable(code, kCleMax) || valeurs.size() > 8) return 0;
  for (const std::string& v : valeurs)
    if (!Cellule_Acceptable(v, kValeurMax)) return 0;

  const char* table = "CCAMbis";
  char ligne[256] = {};
  const bool ecrire_ligne = valeurs.size() > 1;
  if (Table_Lire(code.c_str(), code.size(), 0, table, ligne, sizeof ligne) == 0) {
    if (Table_Lire("#FIN", 4, 0, table, ligne, sizeof ligne) == 0) return 0;
    const uint32_t fin = Table_LigneCourante();
    if (fin < 2) return 0;
    Table_Sauvegarder(table, 1);
    Table_PositionnerLigne(fin - 1);
    if (Table_InsererLigneVide(table, kColonnesCCAMbis) == 0) return 0;
    Table_PositionnerLigne(fin);
    if (Table_ModifierColonne(0, table, code.c_str()) == 0) return 0;
  } else if (ecrire_ligne) {
    Table_Sauvegarder(table, 1);
  }
  // Kept so that each column access below can return to this line, whatever line the previous call
  // left current.
  const uint32_t ligne_code = Table_LigneCourante();
  std::string reponse = code;
  bool complet = true;
  // Must run before the writing loop, since the answer carries the previous values. A column that
  // fails clears complet but does not stop the loop.
  for (int32_t i = 1; i < kColonnesCCAMbis; ++i) {
    Table_PositionnerLigne(ligne_code);
    char c[kValeurMax + 1] = {};
    if (Table_LireColonne(i, table, c, sizeof c) == 0) complet = false;
    reponse += '_';
    reponse += valeur_hote(c);
  }
  if (ecrire_ligne) {
    for (int32_t i = 1; i < kColonnesCCAMbis; ++i) {
      // The last value given is repeated to the end of the line: with "ABC_1_2", column 1 gets 1
      // and columns 2 to 8 get 2.
      const std::size_t k = std::min(static_cast<std::size_t>(i), valeurs.size()) - 1;
      Table_PositionnerLigne(ligne_code);
      if (Table_ModifierColonne(i, table, valeur_table(valeurs[k]).c_str()) == 0) complet = false;
    }
  }
  // An answer exactly as long as the buffer is refused too, because the terminator needs a byte.
  if (reponse.size() >= taille) return 0;
  std::memcpy(parametre, reponse.c_str(), reponse.size() + 1);
  return complet ? 1 : 0;
}

// A new form needs its code both in this list and in the switch of commande_editeur, which ignores
// codes it does not know.
void EditeursTables_Installer() {
  for (CodeCommande code : {111, 114, 115, 116, 117, 118})
    Commande_DefinirGestionnaire(code, commande_editeur);
  Commande_DefinirGestionnaire(139, commande_ccambis);
}
