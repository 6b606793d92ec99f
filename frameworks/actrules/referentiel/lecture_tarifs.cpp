// The read view's tariff queries: the prices of a phase history, the modifiers, the unplanned
// associations and tariff rules, the grids, thresholds and reductions, the dated counts, and the
// effect dates of the user modifications of these values.
#include <cstring>

#include "lecture_commun.h"
#include "lecture_donnees.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "lignes_modificateurs.h"
#include "lignes_modifications.h"
#include "lignes_tarifs.h"
#include "niveau_acte.h"
#include "referentiel.h"

using namespace lecture;

// ---- prices of the phase history ----

namespace {

// Common frame of the three phase history queries: it journals the call, echoes the search keys,
// finds the history in force and hands it to `lire`. `lire` runs only after VOD_OK, so it can take
// the history by reference; the status it returns becomes the status of the whole query.
template <class F>
uint16_t histoPhase(LectureDonnees& l, const char* nom, const char* quoi, const Code& acte, const Code& activite,
                    const Code& phase, const Date& date, F lire) {
  Journal j(nom, quoi);
  echo("Code acte recherche", acte);
  echo("Code activite recherche", activite);
  echo("Code phase recherche", phase);
  echoDate(date);
  HistoriqueNiveauPhase* h = nullptr;
  // On any other status `h` is not read, and the lookup's own status goes back to the caller
  // through the journal.
  uint16_t statut = l.chercherHistoPhase(acte, activite, phase, date, &h);
  if (statut == vod::VOD_OK) statut = lire(*h);
  return j.fin(statut);
}

}  // namespace

// The price is found by walking the unit price rows of the phase history for the requested grid;
// the first row with that grid wins. Without a match the result is VOD_ERR_ABSENT and `prix` keeps
// the caller's value.
uint16_t LectureDonnees::rechercherPrixUnitaire(const Code& acte, const Code& activite, const Code& phase,
                                                const Nombre& grille, const Date& date, Montant& prix) {
  return histoPhase(*this, "rechercherPrixUnitaire", "prix unitaire d'une phase", acte, activite, phase, date,
                    [&](const HistoriqueNiveauPhase& h) {
                      echoGrille(grille);
                      // Starts as absent so that an empty list of grids and a list without the
                      // requested grid end the same way; only a match turns it into VOD_OK.
                      uint16_t s = vod::VOD_ERR_ABSENT;
                      for (const GrillePU& g : h.grillesPU) {
                        if (g.codeGrille != grille.lireValeur()) continue;
                        prix = Montant(g.prixUnitaire);
                        s = vod::VOD_OK;
                        break;
                      }
                      if (s != vod::VOD_OK) Trace::erreur(M, "ERREUR : pas de prix pour la grille tarifaire");
                      // In verification mode the matching user modification is also looked up and
                      // its result goes to `compter`. This happens whether or not a price was
                      // found, and it does not change `s`.
                      if (verification_)
                        compter(chercherModificationPrixUnitaire(acte, activite, phase, date));
                      return s;
                    });
}

// The supplement is a single value of the phase history, with no grid to choose, so once the
// history is found the query succeeds.
uint16_t LectureDonnees::rechercherSupplementCharges(const Code& acte, const Code& activite, const Code& phase,
                                                     const Date& date, Montant& supplement) {
  return histoPhase(*this, "rechercherSupplementCharges", "supplement de charges d'une phase", acte, activite, phase,
                    date, [&](const HistoriqueNiveauPhase& h) {
                      supplement = Montant(h.supplementCharge);
                      if (verification_)
                        compter(chercherModificationSupplementCharge(acte, activite, phase, date));
                      return vod::VOD_OK;
                    });
}

// The history carries four increases and `position` selects one, counted from 1. The phase is
// searched first, so an unknown phase is reported by the lookup's status even when the position is
// also wrong.
uint16_t LectureDonnees::rechercherMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                                 unsigned short position, const Date& date, Coefficient& majoration) {
  return histoPhase(*this, "rechercherMajorationDOM", "majoration DOM d'une phase", acte, activite, phase, date,
                    [&](const HistoriqueNiveauPhase& h) {
                      Trace::ecrire(M, "Position DOM : %u", position);
                      const double valeurs[4] = {h.majorationDOM1, h.majorationDOM2, h.majorationDOM3,
                                                 h.majorationDOM4};
                      // This must come before the array access: position 0 would read index -1 and
                      // position 5 index 4, both outside the four values. On refusal `majoration`
                      // is left as it was.
                      if (position < 1 || position > 4) {
                        Trace::erreur(M, "parametre Position DOM incorrect (valeurs autorisees:1,2,3,4)");
                        return vod::VOD_ERR_ABSENT;
                      }
                      // Positions start at 1 and the array at 0: position 3 reads valeurs[2], that
                      // is majorationDOM3.
                      majoration = Coefficient(valeurs[position - 1]);
                      if (verification_)
                        compter(chercherModificationMajorationDOM(acte, activite, phase, position, date));
                      return vod::VOD_OK;
                    });
}

// ---- modifiers ----

namespace {

// The value history of a modifier's grid in force at the date: 0, VOD_ERR_HISTORIQUE (grid or
// history missing), VOD_ERR_TABLE (a block out of reach).
uint16_t valeurModificateur(const Modificateur& m, const Nombre& grille, const Date& date,
                            HistoriqueValeurModificateur** h, const SourceTables* r) {
  // The lookup takes the grid as an unsigned short. A number that `grilleStockable` refuses is
  // reported as a missing history, so callers handle it like a grid the modifier does not have.
  unsigned short g = 0;
  if (!grilleStockable(grille, g)) return vod::VOD_ERR_HISTORIQUE;
  ModificaGrille* mg = nullptr;
  const uint16_t statut = m.rechercherGrille(g, &mg, r);
  // The grid is the middle step between the modifier and its dated values; `mg` may only be
  // followed after VOD_OK.
  if (statut != vod::VOD_OK) return statut;
  return mg->rechercherHistoriqueValeurModificateurs(date, h, r);
}

}  // namespace

// Common path of the flat amount and rate queries: code to modifier, then modifier to the value
// history of the grid. `h` may be read only on VOD_OK. Only the VOD_ERR_HISTORIQUE status is
// traced here; the others are just returned.
uint16_t LectureDonnees::valeurModificateurEnVigueur(const Code& code, const Date& date, const Nombre& grille,
                                                     HistoriqueValeurModificateur** h) {
  Modificateur* m = nullptr;
  uint16_t statut = modificateur(code, &m);
  if (statut == vod::VOD_OK) statut = valeurModificateur(*m, grille, date, h, referentiel_);
  if (statut == vod::VOD_ERR_HISTORIQUE) Trace::erreur(M, "pas d'historique trouve a la date de reference");
  return statut;
}

// Answers with a boolean, so every failure becomes false: unknown modifier, grid without value at
// the date, and also a block out of reach. A caller that must tell these apart needs the status of
// one of the value queries.
bool LectureDonnees::rechercherExistenceModificateur(const Code& code, const Date& date, const Nombre& grille) {
  Journal j("rechercherExistenceModificateur", "existence d'un modificateur pour une grille");
  echo("Code modificateur", code);
  echoDate(date);
  echoGrille(grille);
  Modificateur* m = nullptr;
  HistoriqueValeurModificateur* h = nullptr;
  // The order of the two tests matters: `m` is dereferenced only when the first one has succeeded.
  const bool existe = modificateur(code, &m) == vod::VOD_OK &&
                      valeurModificateur(*m, grille, date, &h, referentiel_) == vod::VOD_OK;
  return j.finBool(existe);
}

// Reads the flat amount from the value history in force. `forfait` is written only on VOD_OK, so a
// caller must test the status before using it.
uint16_t LectureDonnees::rechercherForfaitModificateur(const Code& code, const Date& date, const Nombre& grille,
                                                       Montant& forfait) {
  Journal j("rechercherForfaitModificateur", "forfait d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  echoGrille(grille);
  HistoriqueValeurModificateur* h = nullptr;
  const uint16_t statut = valeurModificateurEnVigueur(code, date, grille, &h);
  if (statut == vod::VOD_OK) {
    forfait = Montant(h->forfait);
    // The modification is searched by code and date only; the grid that selected the amount is not
    // part of this check.
    if (verification_) compter(chercherModificationModificateur(code, date));
  }
  return j.fin(statut);
}

// Same history row as the flat amount, but its coefficient is read. The two queries therefore
// succeed and fail on the same code, date and grid, and a change to the search belongs in
// `valeurModificateurEnVigueur`.
uint16_t LectureDonnees::rechercherTauxModificateur(const Code& code, const Date& date, const Nombre& grille,
                                                    Coefficient& taux) {
  Journal j("rechercherTauxModificateur", "taux d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  echoGrille(grille);
  HistoriqueValeurModificateur* h = nullptr;
  const uint16_t statut = valeurModificateurEnVigueur(code, date, grille, &h);
  if (statut == vod::VOD_OK) {
    taux = Coefficient(h->coefficient);
    if (verification_) compter(chercherModificationModificateur(code, date));
  }
  return j.fin(statut);
}

namespace {

// An age of the modifier's age history: unit "A" years, "J" days, anything else refused.
uint16_t ageModificateur(Modificateur* m, uint16_t statut, const Date& date, bool minimum,
                         const SourceTables* r, Periode& age) {
  // The status of the modifier lookup is passed in so that both age queries can call this without
  // testing it. It has to be checked first, because `m` is still null when the lookup fails
  // without setting it.
  if (statut != vod::VOD_OK) return statut;
  HistoriqueAgeModificateur* h = nullptr;
  // A modifier with no age history is not an error: the caller gets a default Periode with VOD_OK,
  // and the search is not even tried.
  if (m->nombreHistoriquesAge == 0) {
    age = Periode();
    return vod::VOD_OK;
  }
  statut = m->rechercherHistoriqueAgeModificateur(date, &h, r);
  // Age rows exist but none covers the date. This gives the same answer as having no rows, so a
  // caller cannot distinguish the two cases; other failures are returned below.
  if (statut == vod::VOD_ERR_HISTORIQUE) {
    age = Periode();
    return vod::VOD_OK;
  }
  if (statut != vod::VOD_OK) return statut;
  // Unit and value must come from the same bound, since the minimum may be in days while the
  // maximum is in years.
  const char unite = minimum ? h->uniteAgeMinimum : h->uniteAgeMaximum;
  const uint16_t valeur = minimum ? h->ageMinimum : h->ageMaximum;
  if (unite == 'A') {
    // Years go in the first argument and days in the second: 15 with unit 'A' gives Periode(15,
    // 0), while 15 with unit 'J' gives Periode(0, 15).
    age = Periode(valeur, 0);
  } else if (unite == 'J') {
    age = Periode(0, valeur);
  } else {
    // A number without a known unit cannot be interpreted, so the row is treated as bad data:
    // VOD_ERR_TABLE, with `age` left unchanged.
    Trace::erreur(M, minimum ? "unite de temps de l'age minimum inconnue : %c"
                             : "unite de temps de l'age maximum inconnue : %c",
                  unite);
    return vod::VOD_ERR_TABLE;
  }
  return vod::VOD_OK;
}

}  // namespace

uint16_t LectureDonnees::rechercherAgeMinimumModificateur(const Code& code, const Date& date, Periode& age) {
  Journal j("rechercherAgeMinimumModificateur", "age minimum d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  const uint16_t statut = modificateur(code, &m);
  // `true` selects the minimum bound. The lookup status is handed on untested because
  // `ageModificateur` checks it before touching `m`.
  return j.fin(ageModificateur(m, statut, date, true, referentiel_, age));
}

uint16_t LectureDonnees::rechercherAgeMaximumModificateur(const Code& code, const Date& date, Periode& age) {
  Journal j("rechercherAgeMaximumModificateur", "age maximum d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  const uint16_t statut = modificateur(code, &m);
  // `false` selects the maximum bound; everything else follows the minimum age query, including
  // the default Periode when no age history applies.
  return j.fin(ageModificateur(m, statut, date, false, referentiel_, age));
}

namespace {

// A top of the modifier's coherence history in force at the date: 'O', anything else 'N'.
uint16_t topCoherence(Modificateur* m, uint16_t statut, const Date& date,
                      char HistoriqueCoherenceModificateur::*champ, const SourceTables* r, Booleen& top) {
  // The member pointer `champ` lets one function serve both flags of the same history row. The
  // incoming status guards the use of `m`, and `top` is written only when a row is in force, so
  // here a missing history is an error, unlike for the ages.
  HistoriqueCoherenceModificateur* h = nullptr;
  if (statut == vod::VOD_OK) statut = m->rechercherHistoriqueCoherenceModificateurs(date, &h, r);
  if (statut == vod::VOD_OK) top = Booleen(h->*champ == 'O' ? 'O' : 'N');
  return statut;
}

}  // namespace

uint16_t LectureDonnees::rechercherTopControleCoherence(const Code& code, const Date& date, Booleen& top) {
  Journal j("rechercherTopControleCoherence", "top controle de coherence d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  const uint16_t statut = modificateur(code, &m);
  return j.fin(topCoherence(m, statut, date, &HistoriqueCoherenceModificateur::topControleCoherence,
                            referentiel_, top));
}

uint16_t LectureDonnees::rechercherTopPresenceMultiple(const Code& code, const Date& date, Booleen& top) {
  Journal j("rechercherTopPresenceMultiple", "top presence multiple d'un modificateur");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  const uint16_t statut = modificateur(code, &m);
  return j.fin(topCoherence(m, statut, date, &HistoriqueCoherenceModificateur::topPresenceMultiple,
                            referentiel_, top));
}

// Having no OC code is a normal answer: the query then returns an empty Code with VOD_OK. Only an
// unknown modifier or unreadable data gives an error status, and `codeOC` is untouched in that
// case.
uint16_t LectureDonnees::rechercherModificateurOC(const Code& code, const Date& date, Code& codeOC) {
  Journal j("rechercherModificateurOC", "code modificateur OC");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  uint16_t statut = modificateur(code, &m);
  if (statut != vod::VOD_OK) return j.fin(statut);
  HistoriqueModificateurOC* h = nullptr;
  // An empty history is given the same status as a history with no row at the date, so both reach
  // the branch that empties `codeOC`.
  statut = m->nombreHistoriquesOC == 0 ? vod::VOD_ERR_HISTORIQUE
                                       : m->rechercherHistoriqueModificateursOC(date, &h, referentiel_);
  // The field is a single character with no terminator after it, hence the explicit length of 1.
  if (statut == vod::VOD_OK) codeOC = Code(&h->codeModificateurOC, 1);
  else if (statut == vod::VOD_ERR_HISTORIQUE) codeOC = Code();
  else return j.fin(statut);  // a block out of reach
  return j.fin(vod::VOD_OK);
}

// The list is emptied before anything can fail, so codes of an earlier call never survive. It is
// filled from the compatibility rows of the modifier that are in force at the date; none in force
// gives an empty list and VOD_OK.
uint16_t LectureDonnees::rechercherModificateursCompatibles(const Code& code, const Date& date, ListeCodes& codes) {
  codes.vider();
  Journal j("rechercherModificateursCompatibles", "modificateurs compatibles");
  echo("Code modificateur", code);
  echoDate(date);
  Modificateur* m = nullptr;
  uint16_t statut = modificateur(code, &m);
  std::vector<ModificateurCompatible*> lignes;
  if (statut == vod::VOD_OK) statut = m->codesCompatibles(referentiel_, lignes);
  // The status is part of the loop condition: a failed lookup skips the loop entirely, and a
  // failed addition stops it, leaving the codes already added in the list.
  for (std::size_t i = 0; statut == vod::VOD_OK && i < lignes.size(); ++i)
    if (lignes[i]->enVigueur(date))
      statut = ajouterCaractere(codes, lignes[i]->codeModificateur, "Chargement code modificateur compatible : %c");
  return j.fin(statut);
}

// Walks the whole modifier table and keeps the modifiers that have a value for this grid at this
// date, by the same test as `rechercherExistenceModificateur`. The codes come out in table order.
uint16_t LectureDonnees::rechercherModificateurs(const Date& date, ListeCodes& codes, const Nombre& grille) {
  codes.vider();
  Journal j("rechercherModificateurs", "modificateurs d'une grille a une date");
  echoDate(date);
  echoGrille(grille);
  const Table* t = table(22);
  // A table that is not there counts as having no rows: the result is an empty list with VOD_OK.
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* m = dynamic_cast<const Modificateur*>(t->ligne(i));
    // The cast checks that the row really is of the expected class; if not, the query stops
    // instead of returning a list with a silent gap.
    if (m == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    HistoriqueValeurModificateur* h = nullptr;
    const uint16_t trouve = valeurModificateur(*m, grille, date, &h, referentiel_);
    if (trouve == vod::VOD_ERR_TABLE) return j.fin(trouve);  // a block out of reach: the data is at fault
    // What remains here is a modifier without this grid or without a value at the date. That is
    // expected during a scan, so the modifier is left out and the search goes on.
    if (trouve != vod::VOD_OK) continue;
    const uint16_t statut = ajouterCaractere(codes, m->codeModificateur, "Chargement code modificateur : %c");
    if (statut != vod::VOD_OK) return j.fin(statut);
  }
  return j.fin(vod::VOD_OK);
}

namespace {

// The count of the first row of table `id` (class T, count `champ`) in force at the date.
template <class T>
uint16_t nombreDate(const Table* t, const Date& date, uint16_t T::*champ, const char* absent, Nombre& nombre) {
  // Rows are read from the first, and the first one in force decides, so table order matters if
  // periods overlap. A row of the wrong class met before that point ends the search with
  // VOD_ERR_TABLE; rows after the match are not looked at.
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const T* l = dynamic_cast<const T*>(t->ligne(i));
    if (l == nullptr) return vod::VOD_ERR_TABLE;
    if (!l->enVigueur(date)) continue;
    nombre = Nombre(static_cast<long>(l->*champ));
    return vod::VOD_OK;
  }
  // Reached both when no row covers the date and when the table is missing. The message goes
  // through "%s" so that its text is never read as a format.
  Trace::erreur(M, "%s", absent);
  return vod::VOD_ERR_HISTORIQUE;
}

}  // namespace

// The three dated counts differ only in table, member and message. The member pointer also fixes
// the row class, so table number and member must be changed together: a mismatch would make the
// cast fail and return VOD_ERR_TABLE. `nombre` is written only on success.
uint16_t LectureDonnees::rechercherNombreModificateursTarifants(const Date& date, Nombre& nombre) {
  Journal j("rechercherNombreModificateursTarifants", "nombre de modificateurs tarifants");
  echoDate(date);
  return j.fin(nombreDate(table(18), date, &NombreModificateurTarifant::nombreModificateursTarifants,
                          "Pas de ligne Nombre de Modificateur tarifiant correspondant a la date de reference",
                          nombre));
}

uint16_t LectureDonnees::rechercherNombreModificateursTransmissibles(const Date& date, Nombre& nombre) {
  Journal j("rechercherNombreModificateursTransmissibles", "nombre de modificateurs transmissibles");
  echoDate(date);
  return j.fin(nombreDate(table(44), date, &NombreModificateurTransmissible::nombreModificateursTransmissibles,
                          "Pas de ligne Nombre de Modificateurs Transmissibles correspondant a la date de reference",
                          nombre));
}

uint16_t LectureDonnees::rechercherNombreActeAssociation(const Date& date, Nombre& nombre) {
  Journal j("rechercherNombreActeAssociation", "nombre d'actes dans une association");
  echoDate(date);
  return j.fin(nombreDate(table(59), date, &NombreActeAssociation::nombreActesAssociation,
                          "Pas de ligne Nombre d'actes dans une association correspondant a la date de reference",
                          nombre));
}

// ---- unplanned associations and tariff rules ----

namespace {

// The coefficient history of an association's grid in force at the date.
uint16_t historiqueAssociation(const AssociationNonPrevue& a, const Nombre& grille, const Date& date,
                               HistoriqueAssociationNonPrevue** h, const SourceTables* r) {
  unsigned short g = 0;
  // Same convention as for the modifiers: a grid number that cannot be stored is answered as a
  // missing history, which the list query below skips and the existence query turns into false.
  if (!grilleStockable(grille, g)) return vod::VOD_ERR_HISTORIQUE;
  AssoGrille* ag = nullptr;
  const uint16_t statut = a.rechercherGrille(g, &ag, r);
  if (statut != vod::VOD_OK) return statut;
  return ag->rechercherHistoriqueAssociationNP(date, h, r);
}

}  // namespace

// The association is first located by its row position in table 1, then its grid and dated
// coefficient are followed. `coefficient` is written only when all the steps succeed.
uint16_t LectureDonnees::rechercherCoefficientAssociationNonPrevue(const Code& code, const Date& date,
                                                                   const Nombre& grille, Coefficient& coefficient) {
  Journal j("rechercherCoefficientAssociationNonPrevue", "coefficient d'une association non prevue");
  echo("Code association", code);
  echoDate(date);
  echoGrille(grille);
  unsigned long position = 0;
  uint16_t statut = chercherAssociationNP(code, position);
  HistoriqueAssociationNonPrevue* h = nullptr;
  // `position` is meaningful only after VOD_OK, and it is an index into table 1, the table that
  // must be used here as well.
  if (statut == vod::VOD_OK)
    statut = historiqueAssociation(*dynamic_cast<AssociationNonPrevue*>(table(1)->ligne(position)), grille, date, &h,
                                   referentiel_);
  if (statut == vod::VOD_OK) {
    coefficient = Coefficient(h->coefficient);
    // Unlike the check for modifiers, this one also passes the grid, so modifications are searched
    // for the same code, grid and date as the coefficient.
    if (verification_) compter(chercherModificationRegleAssociationNP(code, grille, date));
  }
  return j.fin(statut);
}

bool LectureDonnees::rechercherExistenceAssociationNP(const Code& code, const Date& date, const Nombre& grille) {
  Journal j("rechercherExistenceAssociationNP", "existence d'une association non prevue pour une grille");
  echo("Code association", code);
  echoDate(date);
  echoGrille(grille);
  unsigned long position = 0;
  HistoriqueAssociationNonPrevue* h = nullptr;
  // The left side fills `position` before the right side reads it, and the right side is skipped
  // when the code is unknown. Any failure, even of the data, gives false.
  const bool existe =
      chercherAssociationNP(code, position) == vod::VOD_OK &&
      historiqueAssociation(*dynamic_cast<AssociationNonPrevue*>(table(1)->ligne(position)), grille, date, &h,
                            referentiel_) == vod::VOD_OK;
  return j.finBool(existe);
}

// Same scan as `rechercherModificateurs`, on the unplanned associations: bad data stops it, an
// association without a coefficient for the grid at the date is passed over, and the list is
// emptied first.
uint16_t LectureDonnees::rechercherCodesAssociationsNonPrevues(const Date& date, const Nombre& grille,
                                                               ListeCodes& codes) {
  codes.vider();
  Journal j("rechercherCodesAssociationsNonPrevues", "codes des associations non prevues d'une grille");
  echoDate(date);
  echoGrille(grille);
  const Table* t = table(1);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* a = dynamic_cast<const AssociationNonPrevue*>(t->ligne(i));
    if (a == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    HistoriqueAssociationNonPrevue* h = nullptr;
    const uint16_t trouve = historiqueAssociation(*a, grille, date, &h, referentiel_);
    if (trouve == vod::VOD_ERR_TABLE) return j.fin(trouve);
    if (trouve != vod::VOD_OK) continue;
    const uint16_t statut = ajouterCaractere(codes, a->codeAssociation, "Chargement code association : %c");
    if (statut != vod::VOD_OK) return j.fin(statut);
  }
  return j.fin(vod::VOD_OK);
}

// Follows the chain rule, grid, dated history. Each step runs only if the status is still VOD_OK,
// so the first failure is the one returned and no pointer is used before it has been set. No
// modification check is made for this value.
uint16_t LectureDonnees::rechercherCoefficientRegle(const Code& code, const Date& date, const Nombre& grille,
                                                    Coefficient& coefficient) {
  Journal j("rechercherCoefficientRegle", "coefficient d'une regle tarifaire");
  echo("Code regle", code);
  echoDate(date);
  echoGrille(grille);
  RegleTarifaire* r = nullptr;
  uint16_t statut = chercherRegleTarifaire(code, &r);
  unsigned short g = 0;
  if (statut == vod::VOD_OK && !grilleStockable(grille, g)) statut = vod::VOD_ERR_HISTORIQUE;
  RegleGrille* rg = nullptr;
  if (statut == vod::VOD_OK) statut = r->rechercherGrille(g, &rg, referentiel_);
  HistoriqueRegleTarifaire* h = nullptr;
  if (statut == vod::VOD_OK) statut = rg->rechercherHistoRegleTarifaire(date, &h, referentiel_);
  if (statut == vod::VOD_OK) coefficient = Coefficient(h->coefficient);
  return j.fin(statut);
}

// ---- grids, thresholds, reductions ----

namespace {

// A fixed text field, trailing blanks dropped, never beyond its width.
template <std::size_t N>
Texte texteFixe(const Fixe<N>& f) {
  // Counts back from the full width, so only the blanks at the end go. For a width of 6 holding "A
  // B" and three blanks, n falls from 6 to 3 and the inner blank is kept.
  std::size_t n = N;
  while (n > 0 && f.c[n - 1] == ' ') --n;
  // A field of blanks gives an empty text. Otherwise the length is passed explicitly, because a
  // field that fills its width has no terminator.
  return n == 0 ? Texte() : Texte(reinterpret_cast<const unsigned char*>(f.c.data()), n);
}

}  // namespace

// Works in two steps: the pair of contexts and the date give a grid code from table 65, then table
// 67 gives the label and definition of that grid. Both steps must succeed for VOD_OK.
uint16_t LectureDonnees::rechercherUneGrilleTarifaire(const Nombre& contextePS, const Nombre& contexteBS,
                                                      const Date& date, Nombre& grille, Texte& libelle,
                                                      Texte& definition) {
  Journal j("rechercherUneGrilleTarifaire", "grille tarifaire d'un couple de contextes");
  Trace::ecrire(M, "Contexte PS : %ld, contexte BS : %ld", static_cast<long>(contextePS.lireValeur()),
                static_cast<long>(contexteBS.lireValeur()));
  echoDate(date);
  const Table* contextes = table(65);
  HistoGrilleTar* h = nullptr;
  // The search ends as soon as a grid is found. A row with the right pair but no grid at the date
  // does not end it, so a later row for the same pair can still answer.
  for (uint64_t i = 0; h == nullptr && contextes != nullptr && i < contextes->nombreLignes(); ++i) {
    const auto* c = dynamic_cast<const ConTarifaire*>(contextes->ligne(i));
    if (c == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    if (c->codeContextePS != contextePS.lireValeur() || c->codeContexteBN != contexteBS.lireValeur()) continue;
    HistoGrilleTar* trouve = nullptr;
    const uint16_t statut = c->rechercherGrilleTarifaire(date, &trouve, referentiel_);
    if (statut == vod::VOD_ERR_TABLE) return j.fin(statut);
    if (statut == vod::VOD_OK) h = trouve;
  }
  if (h == nullptr) {
    Trace::erreur(M, "Pas de grille tarifaire pour ce couple de contextes a la date de reference");
    return j.fin(vod::VOD_ERR_ABSENT);
  }
  // `grille` is written before the description is searched. If table 67 does not describe the
  // grid, the call returns VOD_ERR_ABSENT with `grille` already changed but `libelle` and
  // `definition` untouched.
  grille = Nombre(static_cast<long>(h->codeGrille));
  const Table* infos = table(67);
  for (uint64_t i = 0; infos != nullptr && i < infos->nombreLignes(); ++i) {
    const auto* g = dynamic_cast<const InfosGril*>(infos->ligne(i));
    if (g == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    if (g->codeGrille != h->codeGrille) continue;
    libelle = texteFixe(g->libelle);
    definition = texteFixe(g->definition);
    return j.fin(vod::VOD_OK);
  }
  Trace::erreur(M, "Grille %u non decrite dans la table des grilles", h->codeGrille);
  return j.fin(vod::VOD_ERR_ABSENT);
}

// The three lists are parallel: the same index gives the code, label and definition of one grid.
// All three are emptied first, and no date is applied, so every row of the table is listed.
uint16_t LectureDonnees::rechercherGrillesTarifaires(TypeListe<Nombre>& grilles, TypeListe<Texte>& libelles,
                                                     TypeListe<Texte>& definitions) {
  grilles.vider();
  libelles.vider();
  definitions.vider();
  Journal j("rechercherGrillesTarifaires", "liste des grilles tarifaires");
  const Table* t = table(67);
  for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* g = dynamic_cast<const InfosGril*>(t->ligne(i));
    if (g == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    // The additions are chained, so a failure can leave one list an element longer than another:
    // if the definition is refused, its label is already in. The lists can be matched by index
    // only after VOD_OK.
    uint16_t statut = libelles.ajouterElement(texteFixe(g->libelle));
    if (statut == vod::VOD_OK) statut = definitions.ajouterElement(texteFixe(g->definition));
    if (statut == vod::VOD_OK) statut = grilles.ajouterElement(Nombre(static_cast<long>(g->codeGrille)));
    if (statut != vod::VOD_OK) return j.fin(statut);
  }
  return j.fin(vod::VOD_OK);
}

// Takes the first threshold row in force at the date, then picks one of its four amounts by
// position. With both a date without row and a bad position, the missing row is reported, since it
// is checked first.
uint16_t LectureDonnees::rechercherSeuilExoTM(unsigned short position, const Date& date, Montant& seuil) {
  Journal j("rechercherSeuilExoTM", "seuil d'exoneration du TM");
  Trace::ecrire(M, "Position seuil : %u", position);
  echoDate(date);
  const Table* t = table(10);
  const Seuil* s = nullptr;
  for (uint64_t i = 0; s == nullptr && t != nullptr && i < t->nombreLignes(); ++i) {
    const auto* l = dynamic_cast<const Seuil*>(t->ligne(i));
    if (l == nullptr) return j.fin(vod::VOD_ERR_TABLE);
    if (l->enVigueur(date)) s = l;
  }
  if (s == nullptr) {
    Trace::erreur(M, "Pas de seuil correspondant a la date de reference");
    return j.fin(vod::VOD_ERR_HISTORIQUE);
  }
  // Protects the array access below. The status here is VOD_ERR_TABLE, whereas a bad position in
  // `rechercherMajorationDOM` gives VOD_ERR_ABSENT, so callers cannot share one test for both.
  if (position < 1 || position > 4) {
    Trace::erreur(M, "parametre position seuil exo TM incorrect (valeurs=1,2,3,4)");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  // The order of this array defines the meaning of the position: 1 is the metropole threshold, 2
  // Antilles, 3 Reunion, 4 Guyane. Reordering it would silently return the wrong amount.
  const double seuils[4] = {s->seuilMetropole, s->seuilAntilles, s->seuilReunion, s->seuilGuyane};
  seuil = Montant(seuils[position - 1]);
  if (verification_) compter(chercherModificationSeuil(position, date));
  return j.fin(vod::VOD_OK);
}

// The flat amount and the rate below come from the same kind of row, found by the date alone. The
// output is written only on VOD_OK, and one modification check serves both values.
uint16_t LectureDonnees::rechercherForfaitNonConventionnes(const Date& date, Montant& forfait) {
  Journal j("rechercherForfaitNonConventionnes", "forfait des non conventionnes");
  ReductionNonConventionne* r = nullptr;
  const uint16_t statut = chercherReductionNonConventionnes(date, &r);
  if (statut == vod::VOD_OK) {
    forfait = Montant(r->forfait);
    if (verification_) compter(chercherModificationReductionNC(date));
  }
  return j.fin(statut);
}

uint16_t LectureDonnees::rechercherTauxNonConventionnes(const Date& date, Coefficient& taux) {
  Journal j("rechercherTauxNonConventionnes", "taux des non conventionnes");
  ReductionNonConventionne* r = nullptr;
  const uint16_t statut = chercherReductionNonConventionnes(date, &r);
  if (statut == vod::VOD_OK) {
    taux = Coefficient(r->coefficient);
    if (verification_) compter(chercherModificationReductionNC(date));
  }
  return j.fin(statut);
}

// ---- effect dates of the user modifications ----

namespace {

// The effect date of the last row of modification table `id`, scanning from the last, whose key
// holds and whose effect is not after `date`; the unset date when none.
template <class T, class F>
Date derniereModification(const Table* t, const Date& date, F cle) {
  // The unsigned index runs from the row count down to 1 and reads row i - 1, so it never has to
  // go below zero: three rows are read as 2, 1, 0. A missing table starts at 0 and gives the unset
  // date.
  for (uint64_t i = t != nullptr ? t->nombreLignes() : 0; i > 0; --i) {
    const T* l = dynamic_cast<const T*>(t->ligne(i - 1));
    // An effect date equal to `date` is accepted. The match nearest the end of the table wins,
    // which is the most recent one only if rows are stored by ascending effect date. A row of
    // another class is skipped here instead of raising VOD_ERR_TABLE.
    if (l != nullptr && !(date < l->dateEffet) && cle(*l)) return l->dateEffet;
  }
  return Date();
}

// Writes and traces the date, then always ends with VOD_OK. Finding no modification is therefore
// not an error: the caller recognises it by the unset date in `effet`, not by the status.
uint16_t ecrireEffet(const Journal& j, const Date& trouvee, Date& effet) {
  effet = trouvee;
  unsigned short a;
  unsigned char m, d;
  trouvee.lireValeur(a, m, d);
  Trace::ecrire(M, "Date de modification : %04u/%02u/%02u", a, m, d);
  return j.fin(vod::VOD_OK);
}

}  // namespace

// The price itself is not looked up, so an act unknown to the modification table gives the unset
// date with VOD_OK. Only an act code that cannot be put in key form returns an error, and `effet`
// is then left unchanged.
uint16_t LectureDonnees::rechercherDateModificationPrixUnitaire(const Code& acte, const Code& activite,
                                                                const Code& phase, const Date& date, Date& effet) {
  Journal j("rechercherDateModificationPrixUnitaire", "date de modification d'un prix unitaire");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  return ecrireEffet(j,
                     derniereModification<ModificationPrixUnitaire>(
                         table(35), date,
                         [&](const ModificationPrixUnitaire& l) {
                           // The act code is compared over its full 13 bytes, as both sides are
                           // fixed-width buffers. The size must stay equal to that of `cle` and to
                           // the length given to `initBufferCode`.
                           return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                  l.codeActivite == premier(activite) && l.codePhase == premier(phase);
                         }),
                     effet);
}

uint16_t LectureDonnees::rechercherDateModificationSupplementCharges(const Code& acte, const Code& activite,
                                                                     const Code& phase, const Date& date,
                                                                     Date& effet) {
  Journal j("rechercherDateModificationSupplementCharges", "date de modification d'un supplement de charges");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  return ecrireEffet(j,
                     derniereModification<ModificationSupplementCharge>(
                         table(36), date,
                         [&](const ModificationSupplementCharge& l) {
                           return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                  l.codeActivite == premier(activite) && l.codePhase == premier(phase);
                         }),
                     effet);
}

// The position is part of the key but its range is not checked, unlike in
// `rechercherMajorationDOM`: a position that no row carries simply gives the unset date with
// VOD_OK.
uint16_t LectureDonnees::rechercherDateModificationMajorationDOM(const Code& acte, const Code& activite,
                                                                 const Code& phase, unsigned short position,
                                                                 const Date& date, Date& effet) {
  Journal j("rechercherDateModificationMajorationDOM", "date de modification d'une majoration DOM");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  return ecrireEffet(j,
                     derniereModification<ModificationMajorationDOM>(
                         table(37), date,
                         [&](const ModificationMajorationDOM& l) {
                           return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                  l.codeActivite == premier(activite) && l.codePhase == premier(phase) &&
                                  l.positionDOM == position;
                         }),
                     effet);
}

// The code is not checked against the association table; it only has to match a modification row
// together with the grid. An unknown association therefore looks the same as one never modified.
uint16_t LectureDonnees::rechercherDateModificationCoefficientAssociationNP(const Code& code, const Date& date,
                                                                            const Nombre& grille, Date& effet) {
  Journal j("rechercherDateModificationCoefficientAssociationNP",
            "date de modification d'un coefficient d'association non prevue");
  return ecrireEffet(j,
                     derniereModification<ModificationRegleAssociationNonPrevue>(
                         table(38), date,
                         [&](const ModificationRegleAssociationNonPrevue& l) {
                           return l.codeAssociation == premier(code) && l.codeGrille == grille.lireValeur();
                         }),
                     effet);
}

uint16_t LectureDonnees::rechercherDateModificationSeuilExoTM(unsigned short position, const Date& date,
                                                              Date& effet) {
  Journal j("rechercherDateModificationSeuilExoTM", "date de modification d'un seuil d'exoneration");
  return ecrireEffet(j,
                     derniereModification<ModificationSeuil>(
                         table(39), date, [&](const ModificationSeuil& l) { return l.positionSeuil == position; }),
                     effet);
}

// The grid is part of this key, so a modification of the same modifier for another grid is
// ignored.
uint16_t LectureDonnees::rechercherDateModificationModificateur(const Code& code, const Date& date,
                                                                const Nombre& grille, Date& effet) {
  Journal j("rechercherDateModificationModificateur", "date de modification d'un modificateur");
  return ecrireEffet(j,
                     derniereModification<ModificationModificateur>(
                         table(40), date,
                         [&](const ModificationModificateur& l) {
                           return l.codeModificateur == premier(code) && l.codeGrille == grille.lireValeur();
                         }),
                     effet);
}

// These modifications have no key besides their date, so the condition accepts every row and the
// effect date alone decides.
uint16_t LectureDonnees::rechercherDateModificationNonConventionnes(const Date& date, Date& effet) {
  Journal j("rechercherDateModificationNonConventionnes", "date de modification des non conventionnes");
  return ecrireEffet(
      j,
      derniereModification<ModificationNonConventionne>(table(41), date,
                                                        [](const ModificationNonConventionne&) { return true; }),
      effet);
}

// The key stops at the activity: the phase plays no part, and the answer holds for all the phases
// of the act and activity.
uint16_t LectureDonnees::rechercherDateModificationCodeRegroupement(const Code& acte, const Code& activite,
                                                                    const Date& date, Date& effet) {
  Journal j("rechercherDateModificationCodeRegroupement", "date de modification d'un code regroupement");
  char cle[13];
  const uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  return ecrireEffet(j,
                     derniereModification<ModificationCodeRegroupement>(
                         table(42), date,
                         [&](const ModificationCodeRegroupement& l) {
                           return std::memcmp(cle, l.codeActe.c.data(), 13) == 0 &&
                                  l.codeActivite == premier(activite);
                         }),
                     effet);
}
