// The consult queries on one act, its activities and its phases, and the steps every consult
// handler shares (fonctions_consulter.h).
#include <cstring>
#include <string_view>

#include "cp1252.h"
#include "fonctions_consulter.h"
#include "liaison_vod.h"
#include "passage_fonction.h"
#include "statuts_referentiel.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

// Counts the bytes before the terminating zero, so the zero itself takes no place in the answer.
// The handlers use it to size the zone before a text is written into it.
uint64_t longueurTexte(const Texte& t) { return std::strlen(t.lireValeur()); }

}  // namespace

// ---- positions of a practitioner's fund ----

uint16_t vod::positionDOM(const Code& caisse, unsigned short& position) {
  // The view points into the storage of caisse, which outlives it here. The match is exact, and
  // position 0 serves as the "no match" mark: "973" gives position 3 and status 0, while "75" or
  // an empty code leaves position at 0, traces the code and returns VOD_ERR_CAISSE_DOM. A caller
  // must therefore test the status before using the position.
  const std::string_view c = caisse.lireValeur();
  position = c == "971" ? 1 : c == "972" ? 2 : c == "973" ? 3 : c == "974" ? 4 : 0;
  if (position != 0) return 0;
  tracer1252(MOD_CONSULTATION, NIVEAU_ERREUR, "ERREUR: Le numéro de caisse PS (%s) n'est pas un numéro de DOM."_w1252.c_str(),
             caisse.lireValeur());
  return VOD_ERR_CAISSE_DOM;
}

// This numbering differs from that of positionDOM and the two must not be exchanged: "974" is 3
// here but 4 there, "973" is 4 here but 3 there, and "971" and "972" share position 2. Every other
// code, an empty one included, falls back to 1, so this function has no failure to report.
unsigned short vod::positionSeuil(const Code& caisse) {
  const std::string_view c = caisse.lireValeur();
  if (c == "971" || c == "972") return 2;
  if (c == "974") return 3;
  if (c == "973") return 4;
  return 1;
}

// ---- shared steps ----

FonctionsConsulter::FonctionsConsulter(const Date& dateReference, ZoneVOD* zone, const SuperGroupe& description,
                                       LectureDonnees& lecteur)
    : Fonctions(zone, description), dateReference_(dateReference), lecteur_(lecteur) {}

// Checks that the reference date lies within the life of the act, both ends included. With a
// creation on day 10 and an end on day 20, days 10 and 20 pass while days 9 and 21 give
// VOD_ERR_DATE_REFERENCE. A status that has already failed is left as it is, so the first error of
// a handler is the one it returns.
void FonctionsConsulter::controlerDateReference(uint16_t& cr, const Code& acte) {
  if (cr != 0) return;
  tracer(MOD_CONSULTATION, NIVEAU_DETAIL, "FonctionsModifier::controlerDateReference >> IN");
  Date creation;
  cr = lecteur_.rechercherDateCreation(acte, creation);
  if (cr == 0 && dateReference_ < creation) {
    tracer1252(MOD_CONSULTATION, NIVEAU_ERREUR, "Date de référence antérieure à la date de création de l'acte"_w1252.c_str());
    cr = VOD_ERR_DATE_REFERENCE;
  }
  // The end date is looked up only once the creation test has passed, so a failed search or a date
  // that is too early keeps its own status.
  if (cr == 0) {
    Date fin;
    cr = lecteur_.rechercherDateFin(acte, fin);
    // An act without an end date is still open. The estRenseigne test must come before the
    // comparison, so that an unset date is not taken for a bound.
    if (cr == 0 && fin.estRenseigne() && fin < dateReference_) {
      tracer1252(MOD_CONSULTATION, NIVEAU_ERREUR, "Date de référence postérieure à la date de fin de l'acte"_w1252.c_str());
      cr = VOD_ERR_DATE_REFERENCE;
    }
  }
  tracer(MOD_CONSULTATION, NIVEAU_DETAIL, "FonctionsModifier::controlerDateReference << OUT : cr = 0x%04X", cr);
}

// Serves the handlers whose whole input is one act code. It ends the reading right after that
// code, so a handler that expects an activity or a phase must do these steps itself. The code is
// returned even when cr reports a failure, hence the test of cr before each query that uses it.
Code FonctionsConsulter::acteDate(uint16_t& cr) {
  Code acte = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  return acte;
}

// Finds the tariff grid that matches the two contexts at the reference date. The search needs
// somewhere to put the label and the definition even when the caller wants neither, so they go
// into locals first. They are copied out only on success and only through a pointer that is not
// null; after a failure the caller's texts keep their former content.
void FonctionsConsulter::grille(uint16_t& cr, const Nombre& contextePS, const Nombre& contexteBS, Nombre& numero,
                                Texte* libelle, Texte* definition) {
  Texte l, d;
  if (cr == 0) cr = lecteur_.rechercherUneGrilleTarifaire(contextePS, contexteBS, dateReference_, numero, l, d);
  if (cr == 0 && libelle != nullptr) *libelle = l;
  if (cr == 0 && definition != nullptr) *definition = d;
}

// Answers with one group holding one field. The handlers call it without testing cr first, so the
// status is handed to each step. The order matters: the zone is sized and allocated, then the
// group is opened, then its field is added. The place given must cover the value written.
void FonctionsConsulter::repondre(uint16_t& cr, ZoneVOD*& z, uint16_t groupe, const TypeSimple& valeur,
                                  uint64_t place) {
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({place}));
  ajouterGroupe(cr, z, groupe);
  ajouterChamp(cr, z, valeur);
}

// Answers with a value and, when the effective date is known, a second group holding that date. An
// unset date is no error; the answer is then one group shorter.
void FonctionsConsulter::repondreModifie(uint16_t& cr, ZoneVOD*& z, uint16_t groupe, const TypeSimple& valeur,
                                         uint64_t place, const Date& effet) {
  // The same flag decides both the size and the writing. If the two tests differed, the zone would
  // be reserved for another number of groups than the number written.
  const bool modifie = effet.estRenseigne();
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({place}) +
                             (modifie ? ZoneVOD::calculerTailleGroupe({PLACE_DATE}) : 0));
  ajouterGroupe(cr, z, groupe);
  ajouterChamp(cr, z, valeur);
  if (modifie) {
    ajouterGroupe(cr, z, G_DATE_MODIFICATION);
    ajouterChamp(cr, z, effet);
  }
}

// Gives each code a group of its own, all of the same size: three codes reserve three times the
// size of one group. The count is widened first so that the product is computed on 64 bits. An
// empty list asks for a size of 0 and writes no group.
void FonctionsConsulter::repondreCodes(uint16_t& cr, ZoneVOD*& z, const ListeCodes& codes, uint64_t place) {
  const uint16_t n = codes.lireNombreElements();
  z = allouerZoneOut(cr, uint64_t{n} * ZoneVOD::calculerTailleGroupe({place}));
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    ajouterGroupe(cr, z, G_CODE);
    ajouterChamp(cr, z, codes[i]);
  }
}

// Works in two passes because the size of the zone depends on the length of each label: the first
// pass looks up the labels and adds up the sizes, the second writes. On a failed status it returns
// at once, before z is assigned.
void FonctionsConsulter::repondreCodesLibelles(uint16_t& cr, ZoneVOD*& z, const ListeCodes& codes,
                                               unsigned short table, uint64_t place) {
  if (cr != 0) return;
  const uint16_t n = codes.lireNombreElements();
  // The list is created with its n entries, so each search can write straight into the slot that
  // has the same index as its code.
  TypeListe<Texte> libelles(n, true);
  uint64_t taille = 0;
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    cr = lecteur_.rechercherLibelleCode(table, codes[i], libelles[i]);
    taille += ZoneVOD::calculerTailleGroupe({place, longueurTexte(libelles[i])});
  }
  z = allouerZoneOut(cr, taille);
  // The label of a code is found again by its index, so both passes must walk the codes in the
  // same order.
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    ajouterGroupe(cr, z, G_CODE_LIBELLE);
    ajouterChamp(cr, z, codes[i]);
    ajouterChamp(cr, z, libelles[i]);
  }
}

// Answers with one code and its label, which is looked up here so that callers need only the code
// and its table. The date is optional: a null pointer and an unset date both leave out the second
// group.
void FonctionsConsulter::repondreCodeLibelle(uint16_t& cr, ZoneVOD*& z, const Code& code, unsigned short table,
                                             uint64_t place, const Date* effet) {
  Texte libelle;
  if (cr == 0) cr = lecteur_.rechercherLibelleCode(table, code, libelle);
  const bool modifie = effet != nullptr && effet->estRenseigne();
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({place, longueurTexte(libelle)}) +
                             (modifie ? ZoneVOD::calculerTailleGroupe({PLACE_DATE}) : 0));
  ajouterGroupe(cr, z, G_CODE_LIBELLE);
  ajouterChamp(cr, z, code);
  ajouterChamp(cr, z, libelle);
  if (modifie) {
    ajouterGroupe(cr, z, G_DATE_MODIFICATION);
    ajouterChamp(cr, z, *effet);
  }
}

// Splits the period into years and days and answers them as two number fields of one group, years
// first.
void FonctionsConsulter::repondrePeriode(uint16_t& cr, ZoneVOD*& z, const Periode& periode) {
  unsigned short annees = 0, jours = 0;
  periode.lireValeur(annees, jours);
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_ANNEES_JOURS, PLACE_ANNEES_JOURS}));
  ajouterGroupe(cr, z, G_PERIODE);
  ajouterChamp(cr, z, Nombre(long{annees}));
  ajouterChamp(cr, z, Nombre(long{jours}));
}

// ---- the handlers on acts ----

// The entry trace of a handler and its running status.
#define DEBUT(nom)                                          \
  Passage p(MOD_CONSULTATION, "FonctionsConsulter::" nom); \
  uint16_t cr = 0

// The reference date is not checked, since the question is only whether the act exists. The result
// of the search goes into the answer and not into cr: an unknown act is a normal 'N' with status
// 0.
uint16_t FonctionsConsulter::CCAM_1(ZoneVOD*& z) {
  DEBUT("CCAM_1");
  const Code acte = lireCode(cr);
  finLecture(cr);
  Booleen existe;
  if (cr == 0) existe = Booleen(lecteur_.rechercherExistenceActe(acte) ? 'O' : 'N');
  repondre(cr, z, G_BOOLEEN, existe, PLACE_UN);
  return p.fin(cr);
}

// Shows the course that the act handlers follow with few changes: read the input, check the date,
// query if cr is still 0, build the answer, then close the trace with the final status. The answer
// step is called without a test, as it receives cr itself.
uint16_t FonctionsConsulter::CCAM_2(ZoneVOD*& z) {
  DEBUT("CCAM_2");
  const Code acte = acteDate(cr);
  ListeCodes activites;
  if (cr == 0) cr = lecteur_.rechercherActivites(acte, activites);
  repondreCodesLibelles(cr, z, activites, TABLE_ACTIVITES, PLACE_UN);
  return p.fin(cr);
}

// The input holds two codes, so acteDate cannot be used: it would end the reading after the act.
// The order of the two reads is the order of the fields in the input zone.
uint16_t FonctionsConsulter::CCAM_3(ZoneVOD*& z) {
  DEBUT("CCAM_3");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherCodesExtensionDocumentaire(acte, activite, codes);
  repondreCodesLibelles(cr, z, codes, TABLE_EXTENSIONS, PLACE_UN);
  return p.fin(cr);
}

// Answers only how many phases there are. The list is fetched in full and its length is taken; an
// activity whose list comes back empty answers 0, not an error.
uint16_t FonctionsConsulter::CCAM_4a(ZoneVOD*& z) {
  DEBUT("CCAM_4a");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes phases;
  if (cr == 0) cr = lecteur_.rechercherPhasesDeTraitement(acte, activite, phases);
  repondre(cr, z, G_NOMBRE, Nombre(long{phases.lireNombreElements()}), PLACE_DEUX);
  return p.fin(cr);
}

// The code found is given PLACE_ACTE, the same room as an act code in the other answers.
uint16_t FonctionsConsulter::CCAM_5(ZoneVOD*& z) {
  DEBUT("CCAM_5");
  const Code acte = acteDate(cr);
  Code code;
  if (cr == 0) cr = lecteur_.rechercherCodeStructure(acte, code);
  repondre(cr, z, G_CODE, code, PLACE_ACTE);
  return p.fin(cr);
}

// Unlike the extension codes of CCAM_3, the modifiers are asked for at the reference date, so the
// same act and activity can answer differently from one date to another.
uint16_t FonctionsConsulter::CCAM_6(ZoneVOD*& z) {
  DEBUT("CCAM_6");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherModificateursApplicables(acte, activite, dateReference_, codes);
  repondreCodesLibelles(cr, z, codes, TABLE_MODIFICATEURS, PLACE_UN);
  return p.fin(cr);
}

// One text of the act in group 3112.
#define TEXTE_ACTE(nom, requete)                                    \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                   \
    DEBUT(#nom);                                                    \
    const Code acte = acteDate(cr);                                 \
    Texte texte;                                                    \
    if (cr == 0) cr = lecteur_.requete(acte, texte);                \
    repondre(cr, z, G_TEXTE, texte, longueurTexte(texte));          \
    return p.fin(cr);                                               \
  }

// The four handlers differ only in the reader method named as second argument. The text has no
// fixed place: its length is measured after the query, so an empty text still gets its group, with
// a field of length 0.
TEXTE_ACTE(CCAM_7, rechercherLibelleCourt)
TEXTE_ACTE(CCAM_8, rechercherLibelleLong)
TEXTE_ACTE(CCAM_10, rechercherConditionsGenerales)
TEXTE_ACTE(CCAM_11, rechercherNotesActe)

uint16_t FonctionsConsulter::CCAM_9(ZoneVOD*& z) {
  // No effective date is passed on, so the answer is the single group of code and label.
  DEBUT("CCAM_9");
  const Code acte = acteDate(cr);
  Code type;
  if (cr == 0) cr = lecteur_.rechercherTypeActe(acte, type);
  repondreCodeLibelle(cr, z, type, TABLE_TYPES_ACTE, PLACE_UN);
  return p.fin(cr);
}

// A list of codes about the act at the reference date, one group 3110 each.
#define CODES_ACTE_DATE(nom, requete, place)                             \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                        \
    DEBUT(#nom);                                                         \
    const Code acte = acteDate(cr);                                      \
    ListeCodes codes;                                                    \
    if (cr == 0) cr = lecteur_.requete(acte, dateReference_, codes);     \
    repondreCodes(cr, z, codes, place);                                  \
    return p.fin(cr);                                                    \
  }

// The third argument is the room for one code and must suit the codes the query returns: the first
// two lists use the act size, the last has a size of its own.
CODES_ACTE_DATE(CCAM_9_1, rechercherProcedures, PLACE_ACTE)
CODES_ACTE_DATE(CCAM_14, rechercherActesIncompatibles, PLACE_ACTE)
CODES_ACTE_DATE(CCAM_52a, rechercherActesForfaitCMU, PLACE_FORFAIT_CMU)

uint16_t FonctionsConsulter::CCAM_12(ZoneVOD*& z) {
  // The medical category may be missing, which is not an error. repondreCodeLibelle is not used
  // because it would look up a label for the empty code.
  DEBUT("CCAM_12");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  Code categorie;
  Texte libelle;
  if (cr == 0) cr = lecteur_.rechercherCategorieMedicale(acte, activite, dateReference_, categorie);
  // The label is searched only for a category that is set. Otherwise libelle stays empty and
  // counts for 0 in the size below.
  if (cr == 0 && categorie.estRenseigne()) cr = lecteur_.rechercherLibelleCode(TABLE_CATEGORIES, categorie, libelle);
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_DEUX, longueurTexte(libelle)}));
  ajouterGroupe(cr, z, G_CODE_LIBELLE);
  if (categorie.estRenseigne()) {
    ajouterChamp(cr, z, categorie);
    ajouterChamp(cr, z, libelle);
  } else {
    // Two empty fields keep the group in its usual shape of code then label, so a missing category
    // does not change the number of fields.
    ajouterChampVide(cr, z);
    ajouterChampVide(cr, z);
  }
  return p.fin(cr);
}

// Compatible acts depend on the activity as well as the act, whereas the incompatible acts of
// CCAM_14 are asked for by act alone. That is why this handler is written out and not made by the
// macro above.
uint16_t FonctionsConsulter::CCAM_13(ZoneVOD*& z) {
  DEBUT("CCAM_13");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherActesCompatibles(acte, activite, dateReference_, codes);
  repondreCodes(cr, z, codes, PLACE_ACTE);
  return p.fin(cr);
}

// The sex is answered as a bare code, without the label that other coded values receive.
uint16_t FonctionsConsulter::CCAM_15(ZoneVOD*& z) {
  DEBUT("CCAM_15");
  const Code acte = acteDate(cr);
  Code sexe;
  if (cr == 0) cr = lecteur_.rechercherSexeCompatible(acte, sexe);
  repondre(cr, z, G_CODE, sexe, PLACE_UN);
  return p.fin(cr);
}

// Climbs the menu tree from the act's own menu towards the root and collects one text per level.
// The nearest menu comes first and the root is left out. An act placed directly under the root
// menu code gives a count of 0 and no text.
uint16_t FonctionsConsulter::CCAM_16a(ZoneVOD*& z) {
  DEBUT("CCAM_16a");
  const Code acte = acteDate(cr);
  unsigned long menu = 0;
  if (cr == 0) cr = lecteur_.rechercherCodeMenu(acte, menu);
  TypeListe<Texte> entrees;
  unsigned niveaux = 0;
  while (cr == 0 && menu != MENU_RACINE) {
    // A tree whose parent links never reach the root would climb for ever.
    if (++niveaux > PROFONDEUR_MENU_MAX) {
      tracer(MOD_CONSULTATION, NIVEAU_ERREUR, "ERREUR: le menu %lu n'atteint pas la racine en %u niveaux", menu,
             PROFONDEUR_MENU_MAX);
      cr = VOD_ERR_DONNEE;
      break;
    }
    Texte titre, notes;
    cr = lecteur_.rechercherTitreMenu(menu, titre);
    if (cr == 0) cr = lecteur_.rechercherNotesMenu(menu, notes);
    if (cr == 0) {
      Texte entree(titre);
      // The line break is added only when notes follow, so a menu without notes gives its bare
      // title with no empty line after it.
      if (notes.lireValeur()[0] != '\0') {
        entree += Texte("\n");
        entree += notes;
      }
      cr = entrees.ajouterElement(entree);
    }
    // The same variable gives the current menu and receives its parent; this is the step that
    // moves the loop up. It comes last because the title and the notes must be read for the
    // current menu first.
    if (cr == 0) cr = lecteur_.rechercherMenuPere(menu, menu);
  }
  const uint16_t n = entrees.lireNombreElements();
  // The number of fields varies, so the content is added up field by field before the group size
  // is taken from the total. Two menus make three fields: the count, then two texts.
  uint64_t contenu = ZoneVOD::calculerTailleChamp(PLACE_COMPTE_MENU);
  for (uint16_t i = 0; i < n; ++i) contenu += ZoneVOD::calculerTailleChamp(longueurTexte(entrees[i]));
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe(contenu));
  ajouterGroupe(cr, z, G_TEXTES);
  ajouterChamp(cr, z, Nombre(long{n}));
  // The count written just before tells the reader how many texts follow, so both must come from
  // the same n.
  for (uint16_t i = 0; cr == 0 && i < n; ++i) ajouterChamp(cr, z, entrees[i]);
  return p.fin(cr);
}

// The creation date is answered without checking the reference date against it, so the query also
// works for a reference date outside the life of the act.
uint16_t FonctionsConsulter::CCAM_18(ZoneVOD*& z) {
  DEBUT("CCAM_18");
  const Code acte = lireCode(cr);
  finLecture(cr);
  Date date;
  if (cr == 0) cr = lecteur_.rechercherDateCreation(acte, date);
  repondre(cr, z, G_DATE, date, PLACE_DATE);
  return p.fin(cr);
}

// An act that is still open has no end date. The unset date is then passed to the answer as it is,
// and the date group is still written.
uint16_t FonctionsConsulter::CCAM_19(ZoneVOD*& z) {
  DEBUT("CCAM_19");
  const Code acte = lireCode(cr);
  finLecture(cr);
  Date date;
  if (cr == 0) cr = lecteur_.rechercherDateFin(acte, date);
  repondre(cr, z, G_DATE, date, PLACE_DATE);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::CCAM_20(ZoneVOD*& z) {
  DEBUT("CCAM_20");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherRMO(acte, activite, codes);
  repondreCodes(cr, z, codes, PLACE_RMO);
  return p.fin(cr);
}

// The query depends on the reference date, while the label is looked up afterwards from the code
// alone.
uint16_t FonctionsConsulter::CCAM_22(ZoneVOD*& z) {
  DEBUT("CCAM_22");
  const Code acte = acteDate(cr);
  Code code;
  if (cr == 0) cr = lecteur_.rechercherAdmissionRemboursement(acte, dateReference_, code);
  repondreCodeLibelle(cr, z, code, TABLE_ADMISSIONS, PLACE_UN);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::CCAM_24(ZoneVOD*& z) {
  DEBUT("CCAM_24");
  const Code acte = acteDate(cr);
  Booleen entente;
  if (cr == 0) cr = lecteur_.rechercherEntentePrealable(acte, dateReference_, entente);
  repondre(cr, z, G_BOOLEEN, entente, PLACE_UN);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::CCAM_25(ZoneVOD*& z) {
  DEBUT("CCAM_25");
  const Code acte = acteDate(cr);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherCodesExonerationTM(acte, dateReference_, codes);
  repondreCodesLibelles(cr, z, codes, TABLE_EXONERATIONS, PLACE_UN);
  return p.fin(cr);
}

// These codes are given PLACE_DEUX, where the exoneration codes of CCAM_25 have PLACE_UN. The
// place goes with the table, so both arguments must be changed together.
uint16_t FonctionsConsulter::CCAM_30_1(ZoneVOD*& z) {
  DEBUT("CCAM_30_1");
  const Code acte = acteDate(cr);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherNaturesAssurance(acte, codes);
  repondreCodesLibelles(cr, z, codes, TABLE_NATURES, PLACE_DEUX);
  return p.fin(cr);
}

// Gets the specialities in two steps: first the classes allowed for the act and activity, then the
// specialities of each class, merged into one list. Both searches use the reference date, and the
// first failure stops the loop.
uint16_t FonctionsConsulter::CCAM_32a(ZoneVOD*& z) {
  DEBUT("CCAM_32a");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes classes, specialites;
  if (cr == 0) cr = lecteur_.rechercherClassesSpecialitesExecutant(acte, activite, dateReference_, classes);
  for (uint16_t i = 0; cr == 0 && i < classes.lireNombreElements(); ++i) {
    ListeCodes classe;
    cr = lecteur_.rechercherSpecialitesDansClasse(classes[i], dateReference_, classe);
    if (cr == 0) cr = specialites.unionListe(classe);
  }
  // A speciality is answered on two characters: "7" is "07".
  ListeCodes deuxCaracteres;
  // The padding comes after the merge, so the lists are merged on the codes as the reader gives
  // them. Only a length of exactly one is padded: "12" passes unchanged.
  for (uint16_t i = 0; cr == 0 && i < specialites.lireNombreElements(); ++i) {
    const Code& s = specialites[i];
    cr = deuxCaracteres.ajouterElement(std::strlen(s.lireValeur()) == 1 ? Code((std::string("0") + s.lireValeur()).c_str())
                                                                       : s);
  }
  repondreCodes(cr, z, deuxCaracteres, PLACE_DEUX);
  return p.fin(cr);
}

// The five inputs are read in the order of the input zone. The grid number must be found before
// the price, which depends on it; the effective date is asked for by act, activity and phase.
uint16_t FonctionsConsulter::CCAM_37(ZoneVOD*& z) {
  DEBUT("CCAM_37");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  const Nombre contextePS = lireNombre(cr);
  const Nombre contexteBS = lireNombre(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  Nombre numero;
  grille(cr, contextePS, contexteBS, numero);
  Montant prix;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherPrixUnitaire(acte, activite, phase, numero, dateReference_, prix);
  if (cr == 0) cr = lecteur_.rechercherDateModificationPrixUnitaire(acte, activite, phase, dateReference_, effet);
  repondreModifie(cr, z, G_MONTANT, prix, PLACE_VALEUR, effet);
  return p.fin(cr);
}

// The supplement depends on no tariff grid, so no practitioner context is read, unlike for the
// unit price of CCAM_37.
uint16_t FonctionsConsulter::CCAM_39(ZoneVOD*& z) {
  DEBUT("CCAM_39");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  Montant supplement;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherSupplementCharges(acte, activite, phase, dateReference_, supplement);
  if (cr == 0)
    cr = lecteur_.rechercherDateModificationSupplementCharges(acte, activite, phase, dateReference_, effet);
  repondreModifie(cr, z, G_MONTANT, supplement, PLACE_VALEUR, effet);
  return p.fin(cr);
}

// Reduces the list of agreements to a yes or no: one entry is enough for 'O', an empty list gives
// 'N'.
uint16_t FonctionsConsulter::CCAM_40a(ZoneVOD*& z) {
  DEBUT("CCAM_40a");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes agrements;
  if (cr == 0) cr = lecteur_.rechercherAgrementsRadio(acte, activite, agrements);
  repondre(cr, z, G_BOOLEEN, Booleen(agrements.lireNombreElements() > 0 ? 'O' : 'N'), PLACE_UN);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::CCAM_41(ZoneVOD*& z) {
  DEBUT("CCAM_41");
  const Code acte = acteDate(cr);
  Code frais;
  if (cr == 0) cr = lecteur_.rechercherFraisDeplacement(acte, frais);
  repondreCodeLibelle(cr, z, frais, TABLE_FRAIS, PLACE_UN);
  return p.fin(cr);
}

// The date is passed by address because it is optional in repondreCodeLibelle. If it is unset, the
// answer holds just the code and its label.
uint16_t FonctionsConsulter::CCAM_42(ZoneVOD*& z) {
  DEBUT("CCAM_42");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  Code code;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherCodeRegroupement(acte, activite, dateReference_, code);
  if (cr == 0) cr = lecteur_.rechercherDateModificationCodeRegroupement(acte, activite, dateReference_, effet);
  repondreCodeLibelle(cr, z, code, TABLE_REGROUPEMENTS, PLACE_REGROUPEMENT, &effet);
  return p.fin(cr);
}

// Tells whether the act is dental and, if so, for how many teeth. An act is dental when its
// medical category is among the values of a concept at the reference date. The second group is
// present only after 'O', so its absence after 'N' is normal.
uint16_t FonctionsConsulter::CCAM_43a(ZoneVOD*& z) {
  DEBUT("CCAM_43a");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  Code categorie, dents;
  ListeCodes dentaires;
  if (cr == 0) cr = lecteur_.rechercherCategorieMedicale(acte, activite, dateReference_, categorie);
  if (cr == 0) cr = lecteur_.rechercherValeursConcept(CONCEPT_CATEGORIES_DENTAIRES, dateReference_, dentaires);
  // A failed search gives false here, so the number of teeth is not looked up and the first error
  // is kept.
  const bool dentaire = cr == 0 && dentaires.contient(categorie);
  long nombre = 0;
  if (dentaire) {
    cr = lecteur_.rechercherNombreDents(acte, activite, phase, dents);
    const char* d = dents.lireValeur();
    const std::size_t n = std::strlen(d);
    // The number is stored as a code and must be checked before it is converted. "12" passes, "1A"
    // stops at its second character, and an empty code fails at once because n is 0; the last two
    // end in VOD_ERR_DONNEE. When the search itself fails, its own status stands.
    bool chiffres = cr == 0 && n > 0;
    for (std::size_t i = 0; chiffres && i < n; ++i) chiffres = d[i] >= '0' && d[i] <= '9';
    if (cr == 0 && !chiffres) {
      tracer1252(MOD_CONSULTATION, NIVEAU_ERREUR, "Nombre de dents (%s) non numérique"_w1252.c_str(), d);
      cr = VOD_ERR_DONNEE;
    }
    if (cr == 0) nombre = Nombre(reinterpret_cast<const unsigned char*>(d), n).lireValeur();
  }
  // The room for the second group hangs on the same flag as its writing below; the two conditions
  // must stay alike.
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_UN}) +
                             (dentaire ? ZoneVOD::calculerTailleGroupe({PLACE_DEUX}) : 0));
  ajouterGroupe(cr, z, G_BOOLEEN);
  ajouterChamp(cr, z, Booleen(dentaire ? 'O' : 'N'));
  if (dentaire) {
    ajouterGroupe(cr, z, G_NOMBRE);
    ajouterChamp(cr, z, Nombre(nombre));
  }
  return p.fin(cr);
}

uint16_t FonctionsConsulter::CCAM_44(ZoneVOD*& z) {
  DEBUT("CCAM_44");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  finLecture(cr);
  controlerDateReference(cr, acte);
  ListeCodes dents;
  if (cr == 0) cr = lecteur_.rechercherDentsIncompatibles(acte, activite, phase, dents);
  repondreCodes(cr, z, dents, PLACE_DEUX);
  return p.fin(cr);
}

// An age limit of the phase in group 3115.
#define AGE_PHASE(nom, requete)                                              \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                            \
    DEBUT(#nom);                                                             \
    const Code acte = lireCode(cr);                                          \
    const Code activite = lireCode(cr);                                      \
    const Code phase = lirePhase(cr);                                        \
    finLecture(cr);                                                          \
    controlerDateReference(cr, acte);                                        \
    Periode age;                                                             \
    if (cr == 0) cr = lecteur_.requete(acte, activite, phase, age);          \
    repondrePeriode(cr, z, age);                                             \
    return p.fin(cr);                                                        \
  }

// The age limits are asked for by act, activity and phase. The reference date plays its part only
// in the check of the act that comes before.
AGE_PHASE(CCAM_45, rechercherAgeMinimal)
AGE_PHASE(CCAM_46, rechercherAgeMaximal)

uint16_t FonctionsConsulter::CCAM_47a(ZoneVOD*& z) {
  // The fund comes first in the input, ahead of the act.
  DEBUT("CCAM_47a");
  const Code caisse = lireCode(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  finLecture(cr);
  unsigned short position = 0;
  // The fund is turned into its position before the act is checked, so a fund outside the four
  // accepted codes is reported ahead of a wrong reference date. On success the position is between
  // 1 and 4, and both queries below use it.
  if (cr == 0) cr = positionDOM(caisse, position);
  controlerDateReference(cr, acte);
  Coefficient majoration;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherMajorationDOM(acte, activite, phase, position, dateReference_, majoration);
  if (cr == 0)
    cr = lecteur_.rechercherDateModificationMajorationDOM(acte, activite, phase, position, dateReference_, effet);
  repondreModifie(cr, z, G_COEFFICIENT, majoration, PLACE_VALEUR, effet);
  return p.fin(cr);
}
