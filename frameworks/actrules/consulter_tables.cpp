// The consult queries on the tables that hang on no act: modifiers and their values, tariff
// grids, unforeseen associations, exoneration thresholds, values for practitioners outside the
// agreement, grouping codes, public holidays, keywords. None checks an act at the reference date;
// the handlers without input read nothing (the frame refuses an input zone for them).
#include <cstring>

#include "fonctions_consulter.h"
#include "passage_fonction.h"
#include "statuts_vod.h"

using namespace vod;

namespace {

// The unnamed namespace keeps this function local, so it does not clash with the one of the same
// name beside the act handlers. It counts bytes without the terminating zero.
uint64_t longueurTexte(const Texte& t) { return std::strlen(t.lireValeur()); }

// A holiday matches on month and day, its year 0 (every year) or the reference year.
bool ferie(const TypeListe<Date>& jours, const Date& reference) {
  // The reference date is split once, each holiday inside the loop, in the order year, month, day.
  // An entry with year 0, month 5, day 1 matches that day in any year; with year 2010 it matches
  // in 2010 alone. An empty list gives false.
  unsigned short a = 0, aj = 0;
  unsigned char m = 0, j = 0, mj = 0, jj = 0;
  reference.lireValeur(a, m, j);
  for (uint16_t i = 0; i < jours.lireNombreElements(); ++i) {
    jours[i].lireValeur(aj, mj, jj);
    if (mj == m && jj == j && (aj == 0 || aj == a)) return true;
  }
  return false;
}

}  // namespace

// The entry trace of a handler and its running status.
#define DEBUT(nom)                                          \
  Passage p(MOD_CONSULTATION, "FonctionsConsulter::" nom); \
  uint16_t cr = 0

// The grid number must be known first, since both the coefficient and its effective date are
// looked up in that grid. If no grid is found, grille leaves its error in cr and neither search
// runs.
uint16_t FonctionsConsulter::TB02_1(ZoneVOD*& z) {
  DEBUT("TB02_1");
  const Code code = lireCode(cr);
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  finLecture(cr);
  Nombre numero;
  grille(cr, ps, bs, numero);
  Coefficient coefficient;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherCoefficientAssociationNonPrevue(code, dateReference_, numero, coefficient);
  if (cr == 0) cr = lecteur_.rechercherDateModificationCoefficientAssociationNP(code, dateReference_, numero, effet);
  repondreModifie(cr, z, G_COEFFICIENT, coefficient, PLACE_VALEUR, effet);
  return p.fin(cr);
}

// Lists the association codes of one grid. The two contexts are read only to find the grid number
// and do not appear in the answer.
uint16_t FonctionsConsulter::TB02_2(ZoneVOD*& z) {
  DEBUT("TB02_2");
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  finLecture(cr);
  Nombre numero;
  grille(cr, ps, bs, numero);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherCodesAssociationsNonPrevues(dateReference_, numero, codes);
  repondreCodesLibelles(cr, z, codes, TABLE_ASSOCIATIONS, PLACE_UN);
  return p.fin(cr);
}

// An age limit of a modifier in group 3115.
#define AGE_MODIFICATEUR(nom, requete)                                    \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                         \
    DEBUT(#nom);                                                          \
    const Code modificateur = lireCode(cr);                               \
    finLecture(cr);                                                       \
    Periode age;                                                          \
    if (cr == 0) cr = lecteur_.requete(modificateur, dateReference_, age); \
    repondrePeriode(cr, z, age);                                          \
    return p.fin(cr);                                                     \
  }

// Both handlers take the modifier code alone and ask for its limit at the reference date; they
// differ only in the reader method that is called.
AGE_MODIFICATEUR(TB06_1, rechercherAgeMinimumModificateur)
AGE_MODIFICATEUR(TB06_2, rechercherAgeMaximumModificateur)

uint16_t FonctionsConsulter::TB07_1(ZoneVOD*& z) {
  // The fund is optional in effect: positionSeuil gives 1 for any code it does not list, so an
  // unknown fund gets the threshold of position 1 and no error. "974" gives position 3. The
  // position is worked out before cr is tested, but it is used only if the reading succeeded.
  DEBUT("TB07_1");
  const Code caisse = lireCode(cr);
  finLecture(cr);
  const unsigned short position = positionSeuil(caisse);
  Montant seuil;
  Date effet;
  if (cr == 0) cr = lecteur_.rechercherSeuilExoTM(position, dateReference_, seuil);
  if (cr == 0) cr = lecteur_.rechercherDateModificationSeuilExoTM(position, dateReference_, effet);
  repondreModifie(cr, z, G_MONTANT, seuil, PLACE_VALEUR, effet);
  return p.fin(cr);
}

// National holidays are tried first, and those of the fund only if none of them matches, which
// saves the second search on a national holiday.
uint16_t FonctionsConsulter::TB08_1(ZoneVOD*& z) {
  DEBUT("TB08_1");
  const Code caisse = lireCode(cr);
  finLecture(cr);
  TypeListe<Date> jours;
  bool reponse = false;
  if (cr == 0) cr = lecteur_.rechercherJoursFeriesNationaux(dateReference_, jours);
  if (cr == 0) reponse = ferie(jours, dateReference_);
  // The same list is used for both searches. Even if national days remained in it, the answer
  // would not change, since they have already failed to match.
  if (cr == 0 && !reponse) cr = lecteur_.rechercherJoursFeriesCaisse(caisse, dateReference_, jours);
  if (cr == 0 && !reponse) reponse = ferie(jours, dateReference_);
  repondre(cr, z, G_BOOLEEN, Booleen(reponse ? 'O' : 'N'), PLACE_UN);
  return p.fin(cr);
}

// The question is put from the side of the first modifier: the second is sought in the list of
// those compatible with it. Swapping the two inputs therefore reads another list.
uint16_t FonctionsConsulter::TB09_1(ZoneVOD*& z) {
  DEBUT("TB09_1");
  const Code premier = lireCode(cr);
  const Code second = lireCode(cr);
  finLecture(cr);
  ListeCodes compatibles;
  if (cr == 0) cr = lecteur_.rechercherModificateursCompatibles(premier, dateReference_, compatibles);
  // The test of cr keeps an incomplete list from being searched after a failure; the 'N' is then
  // only a filler beside the error status.
  repondre(cr, z, G_BOOLEEN, Booleen(cr == 0 && compatibles.contient(second) ? 'O' : 'N'), PLACE_UN);
  return p.fin(cr);
}

// A yes/no indicator of a modifier in group 3116.
#define TOP_MODIFICATEUR(nom, requete)                                     \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                          \
    DEBUT(#nom);                                                           \
    const Code modificateur = lireCode(cr);                                \
    finLecture(cr);                                                        \
    Booleen top;                                                           \
    if (cr == 0) cr = lecteur_.requete(modificateur, dateReference_, top); \
    repondre(cr, z, G_BOOLEEN, top, PLACE_UN);                             \
    return p.fin(cr);                                                      \
  }

// The search fills the yes/no value itself, so it goes into the answer without any conversion.
TOP_MODIFICATEUR(TB10_1, rechercherTopControleCoherence)
TOP_MODIFICATEUR(TB10_2, rechercherTopPresenceMultiple)

// A modifier's value in the practitioner's grid (flat amount or rate) with the date it took effect.
#define VALEUR_MODIFICATEUR(nom, Type, recherche, groupe)                                             \
  uint16_t FonctionsConsulter::nom(ZoneVOD*& z) {                                                  \
    DEBUT(#nom);                                                                                   \
    const Code modificateur = lireCode(cr);                                                        \
    const Nombre ps = lireNombre(cr);                                                              \
    const Nombre bs = lireNombre(cr);                                                              \
    finLecture(cr);                                                                                \
    Nombre numero;                                                                                 \
    grille(cr, ps, bs, numero);                                                                    \
    Type valeur;                                                                                   \
    Date effet;                                                                                    \
    if (cr == 0) cr = lecteur_.recherche(modificateur, dateReference_, numero, valeur);            \
    if (cr == 0) cr = lecteur_.rechercherDateModificationModificateur(modificateur, dateReference_, \
                                                                      numero, effet);              \
    repondreModifie(cr, z, groupe, valeur, PLACE_VALEUR, effet);                                   \
    return p.fin(cr);                                                                              \
  }

VALEUR_MODIFICATEUR(TB11_1, Montant, rechercherForfaitModificateur, G_MONTANT)
VALEUR_MODIFICATEUR(TB11_2, Coefficient, rechercherTauxModificateur, G_COEFFICIENT)

uint16_t FonctionsConsulter::TB11_3(ZoneVOD*& z) {
  // The list comes before the grid number in this search, whereas
  // rechercherCodesAssociationsNonPrevues takes the number first. Mind the order when one call is
  // modelled on the other.
  DEBUT("TB11_3");
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  finLecture(cr);
  Nombre numero;
  grille(cr, ps, bs, numero);
  ListeCodes codes;
  if (cr == 0) cr = lecteur_.rechercherModificateurs(dateReference_, codes, numero);
  repondreCodesLibelles(cr, z, codes, TABLE_MODIFICATEURS, PLACE_UN);
  return p.fin(cr);
}

// There is no input to read, so neither a read nor finLecture appears, and the first search needs
// no test because cr has just been set to 0.
uint16_t FonctionsConsulter::TB12_1(ZoneVOD*& z) {
  DEBUT("TB12_1");
  Montant forfait;
  Date effet;
  cr = lecteur_.rechercherForfaitNonConventionnes(dateReference_, forfait);
  if (cr == 0) cr = lecteur_.rechercherDateModificationNonConventionnes(dateReference_, effet);
  repondreModifie(cr, z, G_MONTANT, forfait, PLACE_VALEUR, effet);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::TB12_2(ZoneVOD*& z) {
  DEBUT("TB12_2");
  Coefficient taux;
  Date effet;
  cr = lecteur_.rechercherTauxNonConventionnes(dateReference_, taux);
  // The flat amount of TB12_1 and this rate share one effective date search, so both answers carry
  // the same date for a given reference date.
  if (cr == 0) cr = lecteur_.rechercherDateModificationNonConventionnes(dateReference_, effet);
  repondreModifie(cr, z, G_COEFFICIENT, taux, PLACE_VALEUR, effet);
  return p.fin(cr);
}

// Lists the grouping codes, each with its label and, if known, its creation date.
// repondreCodesLibelles cannot serve here because a date group may follow each code. Three codes
// of which two have a date make five groups.
uint16_t FonctionsConsulter::TB13_1(ZoneVOD*& z) {
  DEBUT("TB13_1");
  ListeCodes codes;
  cr = lecteur_.rechercherCodesRegroupement(dateReference_, codes);
  // After a failed search the count is forced to 0, so the two lists are created empty and no loop
  // runs.
  const uint16_t n = cr == 0 ? codes.lireNombreElements() : 0;
  TypeListe<Texte> libelles(n, true);
  TypeListe<Date> creations(n, true);
  uint64_t taille = 0;
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    cr = lecteur_.rechercherLibelleCode(TABLE_REGROUPEMENTS, codes[i], libelles[i]);
    if (cr == 0) cr = lecteur_.rechercherDateCreationCodeRegroupement(codes[i], creations[i]);
    taille += ZoneVOD::calculerTailleGroupe({PLACE_REGROUPEMENT, longueurTexte(libelles[i])});
    // This test must match the one made when writing, as it reserves the room for the optional
    // date group.
    if (creations[i].estRenseigne()) taille += ZoneVOD::calculerTailleGroupe({PLACE_DATE});
  }
  z = allouerZoneOut(cr, taille);
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    ajouterGroupe(cr, z, G_CODE_LIBELLE);
    ajouterChamp(cr, z, codes[i]);
    ajouterChamp(cr, z, libelles[i]);
    // The date group comes straight after the group of its code. It carries no code itself, so its
    // position alone ties it to the right one.
    if (creations[i].estRenseigne()) {
      ajouterGroupe(cr, z, G_DATE_MODIFICATION);
      ajouterChamp(cr, z, creations[i]);
    }
  }
  return p.fin(cr);
}

// Only the corresponding code is answered, without a label, for the modifier at the reference
// date.
uint16_t FonctionsConsulter::TB15_1(ZoneVOD*& z) {
  DEBUT("TB15_1");
  const Code modificateur = lireCode(cr);
  finLecture(cr);
  Code codeOC;
  if (cr == 0) cr = lecteur_.rechercherModificateurOC(modificateur, dateReference_, codeOC);
  repondre(cr, z, G_CODE, codeOC, PLACE_UN);
  return p.fin(cr);
}

// The search returns the number itself, so no list is fetched and counted as CCAM_4a does for the
// phases.
uint16_t FonctionsConsulter::TB15_2(ZoneVOD*& z) {
  DEBUT("TB15_2");
  Nombre nombre;
  cr = lecteur_.rechercherNombreModificateursTransmissibles(dateReference_, nombre);
  repondre(cr, z, G_NOMBRE, nombre, PLACE_NOMBRE_MODIFICATEURS);
  return p.fin(cr);
}

uint16_t FonctionsConsulter::TB19_1(ZoneVOD*& z) {
  DEBUT("TB19_1");
  Nombre nombre;
  cr = lecteur_.rechercherNombreModificateursTarifants(dateReference_, nombre);
  repondre(cr, z, G_NOMBRE, nombre, PLACE_NOMBRE_MODIFICATEURS);
  return p.fin(cr);
}

// The values of the concept are labelled from the association table, but with PLACE_CONCEPT as
// their room and not the PLACE_UN that TB02_2 uses with that table.
uint16_t FonctionsConsulter::TB20_1(ZoneVOD*& z) {
  DEBUT("TB20_1");
  ListeCodes valeurs;
  cr = lecteur_.rechercherValeursConcept(CONCEPT_19, dateReference_, valeurs);
  repondreCodesLibelles(cr, z, valeurs, TABLE_ASSOCIATIONS, PLACE_CONCEPT);
  return p.fin(cr);
}

// Answers all keywords in one group: their count, then one field each. The search takes no
// reference date, so the answer does not depend on it.
uint16_t FonctionsConsulter::TB21_1(ZoneVOD*& z) {
  DEBUT("TB21_1");
  TypeListe<Texte> motsCles;
  cr = lecteur_.rechercherMotsCles(motsCles);
  const uint16_t n = cr == 0 ? motsCles.lireNombreElements() : 0;
  // The count field has to be included in the content even when there are no keywords, since it is
  // written in that case too, with the value 0.
  uint64_t contenu = ZoneVOD::calculerTailleChamp(PLACE_COMPTE_MOTS_CLES);
  for (uint16_t i = 0; i < n; ++i) contenu += ZoneVOD::calculerTailleChamp(longueurTexte(motsCles[i]));
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe(contenu));
  ajouterGroupe(cr, z, G_TEXTES);
  ajouterChamp(cr, z, Nombre(long{n}));
  for (uint16_t i = 0; cr == 0 && i < n; ++i) ajouterChamp(cr, z, motsCles[i]);
  return p.fin(cr);
}

// Here the label and definition of the grid are wanted as well, so their addresses are passed to
// grille. If it fails, both stay empty and count for 0 in the size.
uint16_t FonctionsConsulter::TB22_3(ZoneVOD*& z) {
  DEBUT("TB22_3");
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  finLecture(cr);
  Nombre numero;
  Texte libelle, definition;
  grille(cr, ps, bs, numero, &libelle, &definition);
  z = allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({PLACE_GRILLE, longueurTexte(libelle), longueurTexte(definition)}));
  ajouterGroupe(cr, z, G_GRILLE);
  ajouterChamp(cr, z, numero);
  ajouterChamp(cr, z, libelle);
  ajouterChamp(cr, z, definition);
  return p.fin(cr);
}

// The three lists run in parallel: entry i of each describes the same grid. The count is taken
// from the numbers, so the labels and definitions must have at least as many entries.
uint16_t FonctionsConsulter::TB23(ZoneVOD*& z) {
  DEBUT("TB23");
  TypeListe<Nombre> numeros;
  TypeListe<Texte> libelles, definitions;
  cr = lecteur_.rechercherGrillesTarifaires(numeros, libelles, definitions);
  const uint16_t n = cr == 0 ? numeros.lireNombreElements() : 0;
  uint64_t taille = 0;
  for (uint16_t i = 0; i < n; ++i)
    taille += ZoneVOD::calculerTailleGroupe({PLACE_GRILLE, longueurTexte(libelles[i]), longueurTexte(definitions[i])});
  z = allouerZoneOut(cr, taille);
  // Each grid has its own group, with the same three fields in the same order as the single grid
  // of TB22_3.
  for (uint16_t i = 0; cr == 0 && i < n; ++i) {
    ajouterGroupe(cr, z, G_GRILLE);
    ajouterChamp(cr, z, numeros[i]);
    ajouterChamp(cr, z, libelles[i]);
    ajouterChamp(cr, z, definitions[i]);
  }
  return p.fin(cr);
}
