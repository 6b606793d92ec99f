/*
 * Builds the dialogs in which the complementary (AMC) amounts of an invoice's acts are given or
 * corrected, and applies their result. An entry point walks a group zone, fills one shared dialog
 * model with a line per act and one for the totals, runs it or concludes it unattended, then caps
 * the field values and writes them to a zone. The model, the zone walk and the block search keep
 * their state in static objects shared with their callbacks, so they must not be nested or used
 * from two threads. Counters set while applying amounts are read later by the marking step, which
 * has to follow.
 */
#include "montants_amc_dialogues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "conversion_decimale.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "formules_amc.h"
#include "profils.h"
#include "rapport_regles.h"
#include "requete_clc.h"
#include "ressources.h"
#include "services_pont.h"
#include "tarification_complementaire.h"
#include "textes_actes.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

// Field 1 of the marker group holds the act number and field 2 the one-character mark; see
// Acte_MarquerAMC.
constexpr int32_t kMarqueur = 2010, kChampsMarqueur = 2;
constexpr int32_t kAttributs = 3790;
// The model of the amount dialogs: its texts and decimal fields never exceed these.
constexpr int32_t kTextesModele = 335, kChampsModele = 334;
constexpr int32_t kControleMontants = 800;
constexpr int32_t kOptionSansParent = 9;
constexpr uint32_t kTailleMontants = 4096;
constexpr std::size_t kTailleLigneExport = 256;
constexpr int32_t kDrapeauErreur = 0x08, kDrapeauAvertissement = 0x02,
                  kDrapeauInformation = 0x04;

const char* profil() { return Chemin_ProfilPrincipal(); }

bool est_ligne_acte(int32_t id) {
  return id == zf::kDetailActe || id == zf::kDetailActe1620 || id == zf::kDetailIndemnites;
}
int32_t champ_montant_amc(int32_t g) { return zf::RoleDetail(g, zf::Role::montant_amc); }

// Accepts plain digits only, so a sign, a blank or a decimal point makes the text no number. The
// limit of 11 characters keeps std::stoll from overflowing and throwing.
bool nombre(const std::string& texte, int64_t* valeur) {
  if (texte.empty() || texte.size() > 11 ||
      texte.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *valeur = std::stoll(texte);
  return true;
}
// A role of act (g, o) of the zone as a number; absent or not a number counts 0.
int64_t montant(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o, zf::Role role) {
  int64_t v = 0;
  return nombre(Regles_Champ(zone, longueur, g, o, zf::RoleDetail(g, role)), &v) ? v : 0;
}
int64_t champ_nombre(const uint8_t* zone, uint64_t longueur, int32_t g, int32_t o, int32_t n) {
  int64_t v = 0;
  return nombre(Regles_Champ(zone, longueur, g, o, n), &v) ? v : 0;
}

bool automatique() { return (Pont_ModeKOB() & kInteractionAutomatique) != 0; }
// The command's parameter asks the amount dialogs to run unattended ('H' ninth).
bool parametre_sans_dialogue() { return std::strlen(szParam_KOB) > 8 && szParam_KOB[8] == 'H'; }

// A group of a zone walked in order, with its occurrence and offset.
struct GroupeZone {
  int32_t id;
  int32_t occurrence;
  uint64_t offset;
};
// State of one walk, shared with noter_groupe, whose signature has no room for a context. The five
// counters number the occurrences of each kind of group separately.
struct Parcours {
  const uint8_t* zone = nullptr;
  std::vector<GroupeZone>* groupes = nullptr;
  bool entetes = false;
  int32_t occurrences[5] = {};
};
Parcours& parcours() {
  static Parcours p;
  return p;
}
int64_t noter_groupe(int32_t id, const uint8_t* groupe, uint64_t) {
  Parcours& p = parcours();
  const uint64_t offset = static_cast<uint64_t>(groupe - p.zone);
  const int32_t k = id == zf::kDetailActe        ? 0
                    : id == zf::kDetailActe1620    ? 1
                    : id == zf::kDetailIndemnites  ? 2
                    : id == zf::kTotaux            ? 3
                    : id == zf::kActe && p.entetes ? 4
                                                   : -1;
  // Counting before storing makes occurrences start at 1, as the KOB functions expect. In a zone
  // with two act lines of one kind and then the totals, the entries get occurrences 1, 2 and 1.
  // Other groups are passed over.
  if (k >= 0) p.groupes->push_back({id, ++p.occurrences[k], offset});
  return 0;
}
// The act lines and totals groups of a zone (with the act headers 1600 when asked), in zone
// order.
std::vector<GroupeZone> lignes(const uint8_t* zone, uint64_t longueur, bool entetes = false) {
  std::vector<GroupeZone> r;
  if (zone == nullptr) return r;
  Parcours& p = parcours();
  p = Parcours{zone, &r, entetes, {}};
  KOB_For_each_struct(zone, longueur, noter_groupe);
  // Drops the pointers to the caller's zone and to the local vector, so that nothing stale stays
  // in the static state.
  p = Parcours{};
  return r;
}
int32_t compter_actes(const std::vector<GroupeZone>& g) {
  return static_cast<int32_t>(
      std::count_if(g.begin(), g.end(), [](const GroupeZone& l) { return est_ligne_acte(l.id); }));
}

// The block of act (g, o): from its act line to the next group 1600 to 1699 or 1910 (offsets).
struct Bloc {
  uint64_t debut = 0, fin = 0;
};
struct RechercheFin {
  const uint8_t* debut = nullptr;
  bool premier = true;
  bool trouve = false;
  uint64_t fin = 0;
};
RechercheFin& recherche_fin() {
  static RechercheFin r;
  return r;
}
int64_t fin_bloc(int32_t id, const uint8_t* groupe, uint64_t) {
  RechercheFin& r = recherche_fin();
  // The walk starts on the act line itself, which could otherwise be taken for the end of its own
  // block.
  if (r.premier) {
    r.premier = false;
    return 0;
  }
  if ((id < 1600 || id > 1699) && id != zf::kTotaux) return 0;
  r.trouve = true;
  // This offset counts from the start of the block, not of the zone; bloc adds the start back.
  r.fin = static_cast<uint64_t>(groupe - r.debut);
  return 1;
}
bool bloc(int32_t g, int32_t o, const uint8_t* zone, uint64_t longueur, Bloc* b) {
  if (zone == nullptr || KOB_Struct_exists(g, o, zone, longueur) == 0) return false;
  b->debut = KOB_Find_struct(g, o, zone, longueur);
  RechercheFin& r = recherche_fin();
  r = RechercheFin{zone + b->debut, true, false, 0};
  // The result of the walk serves as the block length only when no end group was met. A negative
  // result counts as 0 and leaves the block empty.
  const int64_t parcouru = KOB_For_each_struct(zone + b->debut, longueur - b->debut, fin_bloc);
  // Without a next act or totals group the block runs to the zone's end (or its malformed part).
  b->fin = b->debut + (r.trouve ? r.fin : static_cast<uint64_t>(std::max<int64_t>(0, parcouru)));
  r = RechercheFin{};
  return true;
}

// ---------------------------------------------------------------------------------------------
// The amount dialog model.

// One line of the model: an act line (its group and occurrence in the walked zone) or the
// totals, and its decimal field (-1: none).
struct Ligne {
  int32_t groupe = 0;
  int32_t occurrence = 0;
  int32_t champ = -1;
  bool modifiable = true;
  bool attribut = true;  // the walked zone gives the amount's attribute
};

// One model exists at a time: preparer_modele replaces it, ajouter_ligne fills it, terminer_modele
// closes it, and the values are there only after garder_valeurs has run.
struct Modele {
  int32_t textes = 1;  // text 0 is the heading
  int32_t champs = 0;
  double somme = 0;
  std::vector<Ligne> lignes;
  std::vector<double> valeurs;  // the fields' values once the dialog ended
  bool valeurs_lues = false;
};
Modele& modele() {
  static Modele m;
  return m;
}

void preparer_modele() {
  Dlg_Effacer();
  Dlg_Textes(kTextesModele);
  Dlg_Nombres(kChampsModele, kControleMontants);
  Dlg_Texte(0, "Toutes les sommes sont en euros");
  Dlg_TextePosition(0, 10, 8, 134, 8);
  modele() = Modele{};
}

// A line of text, and its decimal field when `valeur` is given; false (nothing made) when the
// model is full.
bool ajouter_ligne(const std::string& texte, int32_t largeur, const double* valeur, int32_t x,
                   Ligne ligne) {
  Modele& m = modele();
  // Both limits are checked before anything is created, so a refused line leaves neither a text
  // without its field nor a changed count. Callers add to the sum only on true, which keeps the
  // total equal to the fields shown.
  if (m.textes >= kTextesModele || (valeur != nullptr && m.champs >= kChampsModele)) return false;
  const int32_t k = m.textes++;
  Dlg_Texte(k, texte.c_str());
  Dlg_TextePosition(k, 10, 15 * k + 8, largeur, 8);
  // Texts and fields are numbered apart. With an editable act, a read-only act and an editable
  // total, the texts are 1, 2 and 3 while the fields are 0, none and 1; that is why each line
  // keeps its own field number.
  ligne.champ = -1;
  if (valeur != nullptr) {
    const int32_t j = m.champs++;
    Dlg_Nombre(j, 1, *valeur);
    Dlg_NombreDecimales(j, 2);
    // A row is 15 units high and the field sits 2 units above its text: row 1 has its text at 23
    // and its field at 21. The tab order follows the field number, from 1.
    Dlg_NombrePosition(j, x, 15 * k + 6, 40, 14, j + 1);
    ligne.champ = j;
  }
  m.lignes.push_back(ligne);
  return true;
}

// Validation callback that copies the field values out of the dialog, since they are needed after
// it has ended. Fields without a value given stay at 0, and fields beyond those of the model are
// ignored.
int32_t garder_valeurs(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                       int32_t*, int32_t, int32_t n_declare, double* v, int32_t n, int32_t,
                       int64_t*, int32_t) {
  Modele& m = modele();
  m.valeurs.assign(static_cast<std::size_t>(m.champs), 0.0);
  if (n_declare != 0 && v != nullptr)
    for (int32_t i = 0; i < n && i < m.champs; ++i) m.valeurs[static_cast<std::size_t>(i)] = v[i];
  m.valeurs_lues = true;
  return 1;
}

// The fields left over: no place, no tab stop, 0; then the size.
void terminer_modele(int32_t largeur) {
  Modele& m = modele();
  // The model was declared with its full number of fields in preparer_modele, so the unused ones
  // are neutralised here and not left out.
  for (int32_t j = m.champs; j < kChampsModele; ++j) {
    Dlg_Nombre(j, 1, 0);
    Dlg_NombrePosition(j, 0, 0, 0, 0, -1);
  }
  // The height follows the number of rows: a heading and two lines give 15 * 3 + 30 = 75.
  Dlg_Taille(largeur, 15 * m.textes + 30);
  Dlg_SurValidation(garder_valeurs);
}

int64_t parent(int64_t fenetre) { return Ressource_Existe(kOptionSansParent) != 0 ? 0 : fenetre; }

// The value of field j in hundredths once the dialog ended.
int64_t valeur_champ(int32_t j) {
  // Fields hold euros while the zones hold hundredths, so 12.34 becomes 1234. A line without a
  // field, or a dialog whose values were never copied, counts 0.
  const Modele& m = modele();
  if (j < 0 || static_cast<std::size_t>(j) >= m.valeurs.size()) return 0;
  return ArrondiEntier(m.valeurs[static_cast<std::size_t>(j)] * 100);
}

std::string texte_acte(int64_t numero) {
  char t[128];
  std::snprintf(t, sizeof t, "Acte %ld (%s)", static_cast<long>(numero),
                Zone_DecrireActe(static_cast<int32_t>(numero), ZoneFacture.donnees,
                                 ZoneFacture.utilise));
  return t;
}

std::string euros(int64_t centimes) {
  char t[32];
  std::snprintf(t, sizeof t, "%.2f", static_cast<double>(centimes) / 100);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Zone writes (each adds its change to the zone's used length).

void ecrire(uint8_t* zone, uint64_t capacite, uint64_t* utilise, int32_t g, int32_t o, int32_t n,
            const std::string& valeur) {
  *utilise = static_cast<uint64_t>(static_cast<int64_t>(*utilise) +
                                   KOB_Replace_field(g, o, n, zone, capacite, *utilise,
                                                     valeur.data(), valeur.size()));
}
void ecrire_facture(int32_t g, int32_t o, int32_t n, const std::string& valeur) {
  ecrire(ZoneFacture.donnees, ZoneFacture.capacite, &ZoneFacture.utilise, g, o, n, valeur);
}

EtatTarificationZUV& etat() { return TarificationZUV_Etat(); }
void effacer_compteurs() { etat().compteurs.fill(0); }
// Occurrences outside 1 to kActesComptesZUV are ignored here and read as 0 by compteur, so the
// array is never indexed out of bounds.
void compter(int32_t occurrence) {
  if (occurrence >= 1 && occurrence <= kActesComptesZUV) ++etat().compteurs[occurrence - 1];
}
int32_t compteur(int32_t occurrence) {
  return occurrence >= 1 && occurrence <= kActesComptesZUV ? etat().compteurs[occurrence - 1] : 0;
}

// ---------------------------------------------------------------------------------------------
// Amounts given with the act data flux.

bool lire_reel(const std::string& texte, double* valeur) {
  // The conversion gets a writable, zero-terminated copy, and the caller's text stays as it was. A
  // result of 0 means the number was read.
  std::vector<char> t(texte.begin(), texte.end());
  t.push_back('\0');
  return ChaineZVersReel(t.data(), valeur) == 0;
}

// Item k (from 1) of a '+' list: the walk stops early at the last item or at an empty one.
std::string item_liste(const std::string& liste, int64_t k) {
  // With "10.00+5.50+3", item 2 is "5.50" and item 5 is "3", so an act beyond the end of the list
  // takes the last amount. With "10.00++3", item 3 is empty because the walk stops at the empty
  // second item. A k of 0 or less gives the first item.
  std::size_t debut = 0;
  for (int64_t i = 1;; ++i) {
    const std::size_t fin = liste.find('+', debut);
    const std::string item =
        liste.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    if (i >= k || fin == std::string::npos || item.empty()) return item;
    debut = fin + 1;
  }
}

std::string montants_par_acte() {
  std::vector<char> t(kTailleMontants);
  Ini_LireSectionsNumerotees("AMC", "Montant_remboursable", "", t.data(), kTailleMontants,
                             Chemin_FluxActes().c_str());
  return t.data();
}

// The act lines of `zone` with the amounts of the list, then the total line; steps shared by the
// initial and the local amounts.
void remplir_par_acte(const std::string& liste, const uint8_t* zone, uint64_t longueur) {
  // Each act takes one of three ways: a readable item fills the field; an unreadable one under
  // strict syntax gives a field marked invalid; otherwise the AMC amount already in the invoice is
  // shown.
  Modele& m = modele();
  const bool stricte = Configuration_Reglages().syntaxe_stricte != 0;
  for (const GroupeZone& l : lignes(zone, longueur)) {
    if (!est_ligne_acte(l.id)) continue;
    const int64_t numero = montant(zone, longueur, l.id, l.occurrence, zf::Role::numero);
    // The item is chosen by the act number written in the line, not by the line's rank in the
    // zone.
    const std::string item = item_liste(liste, numero);
    double v = 0;
    const std::string texte = texte_acte(numero) + " :";
    if (lire_reel(item, &v)) {
      if (ajouter_ligne(texte, 64, &v, 76, Ligne{l.id, l.occurrence})) m.somme += v;
    } else if (!item.empty() && stricte) {
      const double zero = 0;
      if (ajouter_ligne(texte, 64, &zero, 76, Ligne{l.id, l.occurrence})) {
        // The field just added is the last one, hence champs - 1. Marking it invalid is what lets
        // the Dlg_ToutValide test of MontantsAMC_Initiaux refuse the amounts when no dialog is
        // run.
        Dlg_NombreControle(m.champs - 1, Dlg_ControleNombrePositif);
        Dlg_NombreValide(m.champs - 1, 0);
      }
    } else {
      // The act is looked up again in the invoice by its number, because its occurrence in the
      // walked zone may differ. If it is not found, the occurrence returned does not exist and the
      // amount counts 0.
      const int32_t i = ZoneZUV_OccurrenceActe(l.id, numero, ZoneFacture.donnees, ZoneFacture.utilise);
      v = static_cast<double>(montant(ZoneFacture.donnees, ZoneFacture.utilise, l.id, i,
                                      zf::Role::montant_amc)) / 100;
      if (ajouter_ligne(texte, 64, &v, 76, Ligne{l.id, l.occurrence})) m.somme += v;
    }
  }
}

void ligne_total(const uint8_t* zone, uint64_t longueur) {
  if (KOB_Struct_exists(zf::kTotaux, 1, zone, longueur) == 0) return;
  const Modele& m = modele();
  // Amounts of 12.50 and 7.50 propose a total of 20.00; when the acts add up to nothing, field 6
  // of the zone's totals group is proposed instead, converted from hundredths to euros.
  const double total = m.somme > 0 ? m.somme
                                   : static_cast<double>(champ_nombre(zone, longueur, zf::kTotaux,
                                                                      1, 6)) / 100;
  ajouter_ligne("Total facture :", 54, &total, 76, Ligne{zf::kTotaux, 1});
}

// The fields applied to the act lines of `zone` (the request or the work zone): each act's
// amount capped; the totals capped.
void appliquer(uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  // The counters are started again on each application, so they describe the latest amounts only.
  effacer_compteurs();
  const int64_t fenetre = etat().fenetre;
  for (const Ligne& l : modele().lignes) {
    if (l.champ < 0) continue;
    if (l.groupe == zf::kTotaux) {
      const int64_t t = MontantAMC_PlafonnerFacture(fenetre, valeur_champ(l.champ));
      // A zero total is written as an empty field, whereas a zero act amount below is written as
      // "0". Fields 5 and 6 of the totals receive the same value.
      const std::string v = t != 0 ? std::to_string(t) : std::string();
      ecrire(zone, capacite, utilise, zf::kTotaux, 1, 5, v);
      ecrire(zone, capacite, utilise, zf::kTotaux, 1, 6, v);
      continue;
    }
    const int64_t garde = MontantAMC_PlafonnerActe(fenetre, l.groupe, l.occurrence, l.champ + 1,
                                                   valeur_champ(l.champ));
    ecrire(zone, capacite, utilise, l.groupe, l.occurrence, champ_montant_amc(l.groupe),
           std::to_string(garde));
    // Only an amount other than 0 is counted; MontantsAMC_MarquerActes later gives the mark '1' to
    // the acts counted here.
    if (garde != 0) compter(l.occurrence);
  }
}

// Shows the error and clears the dialog being built; the callers then return 0 without applying
// anything.
void erreur_saisie(const std::string& message) {
  const std::string titre = "Champ de donnée Actes - AMC invalide"_w1252.c_str();
  KOB_Err_Message(etat().fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
  Dlg_Effacer();
}

// The capped warning of an act or of the invoice.
int64_t plafonner(int64_t fenetre, int64_t propose, int64_t plafond, const std::string& plafonne,
                  const std::string& arrondi, const std::string& titre) {
  // A fee lower than the AMO part gives a ceiling of 0. With a ceiling of 2300, a proposal of 2500
  // is cut to 2300, and 2299 is raised to 2300 as a rounding gap of one hundredth; 2298 passes
  // unchanged and without a message.
  plafond = std::max<int64_t>(0, plafond);
  const std::string* message = propose > plafond         ? &plafonne
                               : propose == plafond - 1 ? &arrondi
                                                        : nullptr;
  if (message == nullptr) return propose;
  CapturerSignalement(fenetre, message->c_str(), titre.c_str(), kDrapeauAvertissement,
                      automatique() ? 0 : 1);
  return plafond;
}

// The attributes of the amount in field `champ` of an act line or of the totals: 'O'/'F' shown,
// second 'F' may be changed; "OF" when the zone gives none.
struct Attribut {
  bool montre = true, modifiable = true, donne = false;
};
// The attribute of field n is in field n + 1 of group 3790, so that of totals field 6 is in field
// 7. "OF" or "FF" gives an editable amount, "O" alone a read-only one, and an empty attribute
// hides the line. When the field is not found, the defaults apply: shown, editable, and not given
// by the zone.
Attribut attribut(const uint8_t* zone, uint64_t longueur, int32_t champ) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  Attribut a;
  if (KOB_Find_field(kAttributs, 1, champ + 1, zone, longueur, &d, &l) == 0) return a;
  a.donne = true;
  const char c1 = l > 0 ? static_cast<char>(d[0]) : '\0';
  const char c2 = l > 1 ? static_cast<char>(d[1]) : '\0';
  a.montre = c1 == 'O' || c1 == 'F';
  a.modifiable = c2 == 'F';
  return a;
}

// The user refused the amounts: the invoice's AMC part emptied, its markers removed.
void vider_part_complementaire() {
  for (int32_t g : {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites})
    for (int32_t o = 1; !Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, 1).empty(); ++o)
      ecrire_facture(g, o, champ_montant_amc(g), "");
  ecrire_facture(zf::kTotaux, 1, 5, "");
  ecrire_facture(zf::kTotaux, 1, 6, "");
  for (;;) {
    // Occurrence 1 is deleted each time because the following markers move up one place. The used
    // length must be corrected before the next search, and a change of 0 means that no marker is
    // left.
    const int64_t d = KOB_Delete_struct(kMarqueur, 1, ZoneFacture.donnees, ZoneFacture.utilise);
    if (d == 0) break;
    ZoneFacture.utilise = static_cast<uint64_t>(static_cast<int64_t>(ZoneFacture.utilise) + d);
  }
}

}  // namespace

// Finds the line of an act by comparing field 1 as text, so "03" does not match act 3. When there
// is no match it returns the first free occurrence: with lines for acts 1 and 3, act 3 gives 2 and
// act 2 gives 3. A null zone gives 1. Callers must not take the result as proof that the line
// exists.
int32_t ZoneZUV_OccurrenceActe(int32_t groupe, int64_t acte, const uint8_t* zone,
                               uint64_t longueur) {
  const std::string numero = std::to_string(acte);
  int32_t o = 1;
  for (; zone != nullptr && KOB_Struct_exists(groupe, o, zone, longueur) != 0; ++o)
    if (Regles_Champ(zone, longueur, groupe, o, 1) == numero) return o;
  return o;
}

int64_t MontantAMC_PlafonnerActe(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                 int32_t ligne, int64_t propose) {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  // The ceiling comes from the invoice zone, whichever zone the amount will be written to. A fee
  // of 5000 with an AMO part of 3500 leaves at most 1500.
  const int64_t plafond = montant(z, u, groupe, occurrence, zf::Role::honoraires) -
                          montant(z, u, groupe, occurrence, zf::Role::montant_amo);
  const std::string titre = "Avertissement sur montant AMC " + std::to_string(ligne % 1000);
  return plafonner(
      fenetre, propose, plafond,
      "Montant remboursable acte plafonné à Dépense Réelle - Remb. AMO"_w1252.c_str(),
      "Montant remboursable acte arrondi à Dépense Réelle - Remb. AMO"_w1252.c_str(), titre);
}

int64_t MontantAMC_PlafonnerFacture(int64_t fenetre, int64_t total) {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  // For the whole invoice, the ceiling is field 2 less field 3 of the totals group.
  const int64_t plafond = champ_nombre(z, u, zf::kTotaux, 1, 2) - champ_nombre(z, u, zf::kTotaux, 1, 3);
  return plafonner(
      fenetre, total, plafond,
      "Montant remboursable facture plafonné à Dépense Réelle - Remb. AMO"_w1252.c_str(),
      "Montant remboursable facture arrondi à Dépense Réelle - Remb. AMO"_w1252.c_str(),
      "Avertissement sur total AMC");
}

int32_t Acte_AMarqueurAMC(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                          uint64_t longueur) {
  Bloc b;
  if (!bloc(groupe, occurrence, zone, longueur, &b)) return 0;
  // The search is limited to the act's block, so a marker that belongs to a later act is not taken
  // for this one's.
  return KOB_Struct_exists(kMarqueur, 1, zone + b.debut, b.fin - b.debut);
}

int32_t Acte_MarquerAMC(int32_t groupe, int32_t occurrence, int64_t acte, char marque) {
  // A null mark means nothing to mark, and an act that is not in the invoice is passed over in the
  // same way; the result is 1 in each case.
  if (marque == '\0') return 1;
  ZoneGroupes& z = ZoneFacture;
  Bloc b;
  if (!bloc(groupe, occurrence, z.donnees, z.utilise, &b)) return 1;
  if (KOB_Struct_exists(kMarqueur, 1, z.donnees + b.debut, b.fin - b.debut) == 0) {
    // Before the block's complement group 2020 when it has one, else at its end.
    uint64_t place = b.fin;
    if (KOB_Struct_exists(zf::kComplementActe, 1, z.donnees + b.debut, b.fin - b.debut) != 0)
      place = b.debut + KOB_Find_struct(zf::kComplementActe, 1, z.donnees + b.debut, b.fin - b.debut);
    const int64_t d = KOB_Insert_struct_at(place, z.donnees, z.capacite, z.utilise, kMarqueur,
                                           kChampsMarqueur);
    if (d <= 0) return 1;
    // The zone and the block have both grown. Without the new block end, the search for the marker
    // further down could stop before reaching it.
    z.utilise += static_cast<uint64_t>(d);
    b.fin += static_cast<uint64_t>(d);
    const std::string numero = std::to_string(acte);
    // Working from the insertion point makes the new marker occurrence 1 of what follows, whatever
    // markers earlier acts have. The remaining length is computed after the insertion so that it
    // includes the new group.
    uint64_t reste = z.utilise - place;
    const int64_t e = KOB_Replace_field(kMarqueur, 1, 1, z.donnees + place, z.capacite - place,
                                        reste, numero.data(), numero.size());
    z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + e);
    b.fin = static_cast<uint64_t>(static_cast<int64_t>(b.fin) + e);
  }
  // The marker is located again because it may have existed already, somewhere else in the block.
  // In that case only field 2 changes and its act number stays.
  const uint64_t m = b.debut + KOB_Find_struct(kMarqueur, 1, z.donnees + b.debut, b.fin - b.debut);
  const int64_t e = KOB_Replace_field(kMarqueur, 1, 2, z.donnees + m, z.capacite - m, z.utilise - m,
                                      &marque, 1);
  z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + e);
  return 1;
}

int32_t MontantsAMC_Initiaux(uint8_t* requete, uint64_t capacite, uint64_t* utilise) {
  if (requete == nullptr || utilise == nullptr) return 0;
  preparer_modele();
  Modele& m = modele();
  const std::string flux = Chemin_FluxActes();
  const std::string total =
      Ini_LireCle("AMC", "Total_montant_remboursable", "", flux.c_str(), kTailleMontants);
  std::string liste;
  const uint8_t* parcourue = requete;
  uint64_t longueur = *utilise;
  // A total in the flux takes precedence: the amounts per act are then not read at all.
  if (!total.empty()) {
    double v = 0;
    if (!lire_reel(total, &v)) {
      erreur_saisie("Erreur de saisie Total montant rembousable");
      return 0;
    }
    // The total goes to the acts in order, each up to its fee less its AMO; the rest stays
    // unassigned.
    int64_t restant = std::max<int64_t>(0, ArrondiEntier(v * 100));
    for (const GroupeZone& l : lignes(requete, *utilise)) {
      if (!est_ligne_acte(l.id)) continue;
      const int64_t plafond = std::max<int64_t>(
          0, montant(requete, *utilise, l.id, l.occurrence, zf::Role::honoraires) -
                 montant(requete, *utilise, l.id, l.occurrence, zf::Role::montant_amo));
      // With a total of 50.00 and ceilings of 15.00, 23.00 and 20.00, the acts get 15.00, 23.00
      // and 12.00. With 80.00 they are all filled and 22.00 is left over.
      const int64_t part = std::min(plafond, restant);
      restant -= part;
      const int64_t numero = montant(requete, *utilise, l.id, l.occurrence, zf::Role::numero);
      const double euros_part = static_cast<double>(part) / 100;
      const int32_t i = ZoneZUV_OccurrenceActe(l.id, numero, ZoneFacture.donnees, ZoneFacture.utilise);
      if (ajouter_ligne(texte_acte(numero) + " :", 64, &euros_part, 76, Ligne{l.id, i}))
        m.somme += euros_part;
    }
  } else {
    liste = montants_par_acte();
    parcourue = ZoneFacture.donnees;
    longueur = ZoneFacture.utilise;
    remplir_par_acte(liste, parcourue, longueur);
  }
  ligne_total(parcourue, longueur);
  terminer_modele(140);
  // Tells whether the flux gave amounts. If it did not, the model is concluded without a dialog
  // and the request keeps its own amounts.
  const bool donne = !total.empty() || !item_liste(liste, 1).empty();
  if (!donne || m.champs == 0 || automatique() || parametre_sans_dialogue()) {
    // No user will correct a wrong entry on this path, so the fields are checked before the model
    // is concluded.
    if (Dlg_ToutValide() == 0) {
      erreur_saisie("Erreur de saisie Montant rembousable");
      return 0;
    }
    Dlg_Conclure(etat().fenetre);
    if (donne && m.champs > 0) appliquer(requete, capacite, utilise);
    return 1;
  }
  const std::string titre = "Définition initiale des montants AMC"_w1252.c_str();
  // Cancelling is not an error: the request is left as it was and the function still returns 1.
  if (Dlg_Executer(titre.c_str(), parent(etat().fenetre)) != 0 && m.valeurs_lues)
    appliquer(requete, capacite, utilise);
  return 1;
}

void MontantsAMC_Locaux(int32_t reste_entier, uint8_t* travail, uint64_t capacite,
                        uint64_t* utilise) {
  if (travail == nullptr || utilise == nullptr) return;
  const std::string flux = Chemin_FluxActes();
  if (reste_entier != 0) {
    // Each act line takes its act's total (field 10 of the act header before it) less its AMO
    // reimbursement, never below 0.
    const uint8_t* z = ZoneFacture.donnees;
    const uint64_t u = ZoneFacture.utilise;
    // Carries the total from an act header to the lines after it, which works because the groups
    // come in zone order and the headers were asked for. With a header total of 6000 and an AMO
    // part of 1750, the line gets 4250, listed as "42.50".
    int64_t total_acte = 0;
    for (const GroupeZone& l : lignes(z, u, true)) {
      if (l.id == zf::kActe) {
        total_acte = champ_nombre(z, u, zf::kActe, l.occurrence, 10);
      } else if (est_ligne_acte(l.id)) {
        const int64_t part = std::max<int64_t>(
            0, total_acte - montant(z, u, l.id, l.occurrence, zf::Role::montant_amo));
        Ini_AjouterListe("AMC", "Montant_remboursable", euros(part).c_str(), flux.c_str());
      }
    }
  }
  preparer_modele();
  // The list is read only now so that it includes the amounts added above.
  const std::string liste = montants_par_acte();
  remplir_par_acte(liste, ZoneFacture.donnees, ZoneFacture.utilise);
  ligne_total(ZoneFacture.donnees, ZoneFacture.utilise);
  terminer_modele(140);
  Dlg_Conclure(etat().fenetre);
  // No dialog is run here. The amounts are applied only when the list gives some, although the
  // model is concluded in both cases.
  if (!item_liste(liste, 1).empty() && modele().champs > 0) appliquer(travail, capacite, utilise);
  WritePrivateProfileString("AMC", "Montant_remboursable", nullptr, profil());
}

// Carries marks into the invoice after amounts were applied, while the counters still describe
// them. An amount applied here outweighs the mark of the response.
void MontantsAMC_MarquerActes(const uint8_t* reponse, uint64_t longueur) {
  for (const GroupeZone& l : lignes(reponse, longueur)) {
    if (!est_ligne_acte(l.id)) continue;
    const int64_t numero = montant(reponse, longueur, l.id, l.occurrence, zf::Role::numero);
    const int32_t i = ZoneZUV_OccurrenceActe(l.id, numero, ZoneFacture.donnees, ZoneFacture.utilise);
    char marque = '\0';
    if (compteur(i) >= 1) {
      marque = '1';
    } else if (Acte_AMarqueurAMC(l.id, l.occurrence, reponse, longueur) != 0) {
      Bloc b;
      // The result needs no test, since Acte_AMarqueurAMC has just found this same block.
      bloc(l.id, l.occurrence, reponse, longueur, &b);
      const std::string c = Regles_Champ(reponse + b.debut, b.fin - b.debut, kMarqueur, 1, 2);
      if (!c.empty() && c[0] != ' ') marque = c[0];
    }
    // A mark still null at this point, because there was no counter and the response had none or a
    // blank one, leaves the act untouched.
    Acte_MarquerAMC(l.id, i, numero, marque);
  }
}

int32_t MontantsAMC_Modifier(const uint8_t* reponse, uint64_t longueur_reponse,
                             const uint8_t* requete, uint64_t longueur_requete) {
  preparer_modele();
  Modele& m = modele();
  const bool exporter = etat().export_formules;
  const std::vector<GroupeZone> de_reponse = lignes(reponse, longueur_reponse);
  // A response without act lines is replaced by the request as a whole. Its totals and attributes
  // are then not used either, as zone and longueur follow the same choice.
  const bool sur_reponse = compter_actes(de_reponse) > 0;
  const uint8_t* zone = sur_reponse ? reponse : requete;
  const uint64_t longueur = sur_reponse ? longueur_reponse : longueur_requete;
  const int32_t x = exporter ? 196 : 76;
  for (const GroupeZone& l : sur_reponse ? de_reponse : lignes(requete, longueur_requete)) {
    if (est_ligne_acte(l.id)) {
      const Attribut a = attribut(zone, longueur, champ_montant_amc(l.id));
      if (!a.montre) continue;
      const int64_t numero = montant(zone, longueur, l.id, l.occurrence, zf::Role::numero);
      std::vector<char> texte(kTailleLigneExport + 1, '\0');
      std::snprintf(texte.data(), texte.size(), "%s", texte_acte(numero).c_str());
      if (exporter)
        FormuleAMC_Decrire(zone + l.offset, longueur - l.offset, texte.data(), texte.size());
      Chaine_AjouterSiPlace(texte.data(), texte.size(), " :");
      const int64_t amc = montant(zone, longueur, l.id, l.occurrence, zf::Role::montant_amc);
      Ligne ligne{l.id, l.occurrence, -1, a.modifiable, a.donne};
      if (a.modifiable) {
        const double v = static_cast<double>(amc) / 100;
        ajouter_ligne(texte.data(), exporter ? 184 : 64, &v, x, ligne);
      } else {
        // A read-only amount has no field, so the applying loop further down skips it.
        ajouter_ligne(texte.data() + std::to_string(amc), exporter ? 224 : 104, nullptr, x, ligne);
      }
    } else if (l.id == zf::kTotaux && l.occurrence == 1) {
      const Attribut a = attribut(zone, longueur, 6);
      if (!a.montre) continue;
      const int64_t total = champ_nombre(zone, longueur, zf::kTotaux, 1, 6);
      Ligne ligne{zf::kTotaux, 1, -1, a.modifiable, a.donne};
      if (a.modifiable) {
        const double v = static_cast<double>(total) / 100;
        ajouter_ligne("Total facture :", exporter ? 174 : 54, &v, x, ligne);
      } else {
        ajouter_ligne("Total facture : " + std::to_string(total), exporter ? 224 : 104, nullptr, x,
                      ligne);
      }
    }
  }
  terminer_modele(exporter ? 260 : 140);
  const int64_t fenetre = etat().fenetre;
  const bool sans_dialogue = automatique() || parametre_sans_dialogue();
  if (m.champs == 0 || sans_dialogue) {
    Dlg_Conclure(fenetre);
    // With a user present and nothing editable, the work ends here and the invoice is left as it
    // is. An unattended run goes on to apply the amounts.
    if (!sans_dialogue) return 1;
  } else {
    const std::string titre = "Modifications éventuelles de tarif. AMC"_w1252.c_str();
    if (Dlg_Executer(titre.c_str(), parent(fenetre)) == 0 || !m.valeurs_lues) {
      // A refusal empties the amounts already in the invoice, and the 0 returned tells the caller
      // that none was accepted.
      vider_part_complementaire();
      const std::string message = "Pas de montant accepté"_w1252.c_str();
      BoiteMessage(fenetre, message.c_str(), "Interruption de la tarification ZUV",
                   kDrapeauInformation);
      return 0;
    }
  }
  // Applying: an amount the user changed is capped and marked as the user's.
  effacer_compteurs();
  for (const Ligne& l : m.lignes) {
    if (l.groupe == zf::kTotaux) continue;
    if (l.champ < 0) continue;
    const int64_t numero = montant(zone, longueur, l.groupe, l.occurrence, zf::Role::numero);
    const int32_t i =
        ZoneZUV_OccurrenceActe(l.groupe, numero, ZoneFacture.donnees, ZoneFacture.utilise);
    int64_t a = montant(zone, longueur, l.groupe, l.occurrence, zf::Role::montant_amc);
    // Without an attribute from the zone, and when CLC_EnCours is below 1, the comparison starts
    // from 0. Any amount kept other than 0 then counts as changed, and is written and marked.
    if (!l.attribut && CLC_EnCours() < 1) {
      ecrire_facture(l.groupe, i, champ_montant_amc(l.groupe), "0");
      a = 0;
    }
    const int64_t garde =
        MontantAMC_PlafonnerActe(fenetre, l.groupe, i, l.champ + 1, valeur_champ(l.champ));
    // A field left at 12.50 for an amount of 1250 changes nothing; 13.00 writes 1300 and marks the
    // act, provided the ceiling allows it.
    if (garde != a) {
      ecrire_facture(l.groupe, i, champ_montant_amc(l.groupe), std::to_string(garde));
      Acte_MarquerAMC(l.groupe, i, numero, '1');
    }
  }
  // The totals follow the acts whenever the walked zone has them, shown or not; a total the user
  // changed to something else than the acts' sum is taken, every act then counting as the
  // user's.
  if (KOB_Struct_exists(zf::kTotaux, 1, zone, longueur) == 0) return 1;
  // The sum is read from the invoice after the writes above, so it includes capped amounts and
  // acts that had no line in the dialog.
  int64_t s = 0;
  for (int32_t g : {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites})
    for (int32_t o = 1; KOB_Struct_exists(g, o, ZoneFacture.donnees, ZoneFacture.utilise) != 0; ++o)
      s += montant(ZoneFacture.donnees, ZoneFacture.utilise, g, o, zf::Role::montant_amc);
  ecrire_facture(zf::kTotaux, 1, 5, std::to_string(s));
  ecrire_facture(zf::kTotaux, 1, 6, std::to_string(s));
  const auto total = std::find_if(m.lignes.begin(), m.lignes.end(), [](const Ligne& l) {
    return l.groupe == zf::kTotaux && l.modifiable && l.champ >= 0;
  });
  // Without an editable total there is nothing to compare, and the sum just written stands.
  if (total == m.lignes.end()) return 1;
  const int64_t t = MontantAMC_PlafonnerFacture(fenetre, valeur_champ(total->champ));
  // The comparison uses the total after capping. With acts adding up to 3000, a total of 2800
  // brings the warning, marks the acts and replaces 3000 in both totals fields.
  if (t == s) return 1;
  const std::string message = "Total AMC incohérent avec le reste des montants"_w1252.c_str();
  CapturerSignalement(fenetre, message.c_str(), "Avertissement", kDrapeauAvertissement,
                      automatique() ? 0 : 1);
  // The request, when there is one, gives the list of acts to mark, even if the dialog was built
  // from the response.
  const uint8_t* actes = requete != nullptr ? requete : zone;
  const uint64_t lg = requete != nullptr ? longueur_requete : longueur;
  for (const GroupeZone& g : lignes(actes, lg)) {
    if (!est_ligne_acte(g.id)) continue;
    const int64_t numero = montant(actes, lg, g.id, g.occurrence, zf::Role::numero);
    Acte_MarquerAMC(g.id, ZoneZUV_OccurrenceActe(g.id, numero, ZoneFacture.donnees, ZoneFacture.utilise),
                    numero, '1');
  }
  ecrire_facture(zf::kTotaux, 1, 5, std::to_string(t));
  ecrire_facture(zf::kTotaux, 1, 6, std::to_string(t));
  return 1;
}
