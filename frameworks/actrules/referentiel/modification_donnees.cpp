// The write lock, the referential's comment and revision, the new versions, and the changes of
// tariff values.
#include "modification_donnees.h"

#include <cstring>
#include <memory>

#include "lecture_commun.h"
#include "lignes_acces.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "lignes_modificateurs.h"
#include "lignes_modifications.h"
#include "lignes_tarifs.h"
#include "modification_commun.h"
#include "niveau_acte.h"
#include "referentiel.h"

using modification::Journal;
using modification::M;
using modification::regleDate;

Table* ModificationDonnees::tableModifiable(unsigned short id) {
  // Null when no referential is loaded.
  return referentiel_ != nullptr ? referentiel_->table(id) : nullptr;
}

// ---- access and header ----

uint16_t ModificationDonnees::verrouillerEcriture() {
  // Takes the lock for a single writer and never waits: when the referential is busy the caller
  // gets VOD_REFERENTIEL_OCCUPE at once and has to try again itself.
  if (referentiel_ == nullptr) {
    // The literal is cut after \xE9 because a hexadecimal escape takes in every hex digit that
    // follows: joined up, the `f` would become part of the escape.
    Trace::erreur(M, "R\xE9" "f\xE9" "rentiel non charg\xE9 en m\xE9moire");
    return vod::VOD_REFERENTIEL_ABSENT;
  }
  // One reader is enough to refuse the writer, and so is a writer already in place, even the same
  // caller: the lock is not recursive.
  if (referentiel_->compteurLecture != 0 || referentiel_->compteurEcriture != 0) {
    Trace::erreur(M,
                  "R\xE9" "f\xE9" "rentiel en cours de lecture ou de modification (%d lecteurs, %d \xE9" "crivain)",
                  static_cast<int>(referentiel_->compteurLecture), static_cast<int>(referentiel_->compteurEcriture));
    return vod::VOD_REFERENTIEL_OCCUPE;
  }
  referentiel_->compteurEcriture = 1;
  return vod::VOD_OK;
}

// Gives back the write lock only; the reader count is left alone. Calling it without the lock, or
// without a referential, does nothing and still returns VOD_OK.
uint16_t ModificationDonnees::libererAcces() {
  // A release without the lock must not wrap the counter round.
  if (referentiel_ != nullptr && referentiel_->compteurEcriture > 0) --referentiel_->compteurEcriture;
  return vod::VOD_OK;
}

// The header is overwritten in place: no version is made and no row is recorded, so the former
// comment is lost. Without a referential nothing changes and the result is still VOD_OK.
uint16_t ModificationDonnees::modifierCommentaireReferentiel(const Texte& commentaire) {
  Journal j("modifierCommentaireReferentiel", "modification du commentaire du referentiel");
  if (referentiel_ != nullptr) referentiel_->entete().commentaire = std::string(commentaire.lireValeur());
  return j.fin(vod::VOD_OK);
}

// The header stores 16 bits, so a larger number keeps its low 16 bits: 65537 is stored as 1.
uint16_t ModificationDonnees::modifierNumeroRevisionReferentiel(const Nombre& revision) {
  Journal j("modifierNumeroRevisionReferentiel", "modification du numero de revision du referentiel");
  if (referentiel_ != nullptr)
    referentiel_->entete().revision = static_cast<uint16_t>(static_cast<uint64_t>(revision.lireValeur()));
  return j.fin(vod::VOD_OK);
}

// ---- new versions ----

uint16_t ModificationDonnees::creerHistoriqueSeuil() {
  // Row 0 of this table is the latest version, hence the copy put in front. An empty table also
  // gives VOD_OK, so a caller must make sure beforehand that row 0 exists.
  return modification::creerHistoriqueListe<Seuil>(referentiel_, 10);
}
uint16_t ModificationDonnees::creerHistoriqueNonConventionnes() {
  return modification::creerHistoriqueListe<ReductionNonConventionne>(referentiel_, 13);
}
uint16_t ModificationDonnees::creerHistoriqueCoefficientAssociationNonPrevue(unsigned long positionGrille) {
  // Table 60 is the directory of grids and table 2 holds their histories in consecutive runs,
  // latest first. If entry A starts at row 0 with 2 histories and entry B at row 2, a new version
  // of A is inserted at row 0, A then counts 3 and B starts at row 3.
  return modification::creerHistoriqueGrille<AssoGrille, HistoriqueAssociationNonPrevue>(
      referentiel_, 60, 2, positionGrille, &AssoGrille::positionPremierHistorique, &AssoGrille::nombreHistoriques);
}
uint16_t ModificationDonnees::creerHistoriqueModificateur(unsigned long positionGrille) {
  // The same scheme with table 62 as directory and table 26 for the values. `positionGrille` is
  // the row in table 62, not the grid's code.
  return modification::creerHistoriqueGrille<ModificaGrille, HistoriqueValeurModificateur>(
      referentiel_, 62, 26, positionGrille, &ModificaGrille::positionPremierHistoriqueValeur,
      &ModificaGrille::nombreHistoriquesValeur);
}
uint16_t ModificationDonnees::creerHistoriqueNiveauActivite(NiveauActivite* activite) {
  // Histories of activities and phases hang from the act's objects, not from table rows, so no
  // directory has to be shifted.
  return activite->nouvelleVersion(nullptr);
}
// Afterwards histoNiveauPhase designates the new version; a pointer read before the call no longer
// designates the latest.
uint16_t ModificationDonnees::creerHistoriqueNiveauPhase(NiveauPhase* phase) { return phase->nouvelleVersion(nullptr); }

// ---- reference-level changes ----

namespace {

void echoCode(const char* libelle, const Code& code) { Trace::ecrire(M, "%s : %s", libelle, code.lireValeur()); }

// The dates of the version that is latest, the new version made, then: the new one from `effet`
// to the remembered end, the former one ending the day before.
template <class H>
void daterVersions(H* nouvelle, H* ancienne, const Date& effet, const Date& fin) {
  // With a version open from 2020/01/01 and `effet` at 2021/07/01, the new one runs from
  // 2021/07/01 with no end and the former one from 2020/01/01 to 2021/06/30.
  nouvelle->dateDebut = effet;
  nouvelle->dateFin = fin;
  // The two periods touch without sharing a day. If `effet` equals the former start, the former
  // version ends before it begins and covers no day.
  ancienne->dateFin = effet - 1;
}

}  // namespace

// Shared by the rate and forfait changes and by the replay of table 40. It finds the modifier, its
// grid and the latest history, checks the date, makes the version, then fills it and records the
// change. A failure at any step up to the creation leaves the tables as they were.
uint16_t ModificationDonnees::modifierValeurModificateur(const Code& code, double forfait, double taux,
                                                         const Date& dateEffet, const Nombre& grille,
                                                         bool enregistrer) {
  Journal j("modifierValeurModificateur", "modification des valeurs d'un modificateur");
  echoCode("Code modificateur", code);
  modification::echoDate(dateEffet);
  unsigned long position = 0;
  uint16_t statut = chercherModificateur(code, position);
  if (statut != vod::VOD_OK) return j.fin(statut);
  Modificateur* m = dynamic_cast<Modificateur*>(tableModifiable(22)->ligne(position));
  unsigned short g = 0;
  ModificaGrille* entree = nullptr;
  unsigned long positionGrille = 0;
  HistoriqueValeurModificateur* h = nullptr;
  // The order of the tests matters: grilleStockable sets `g` before the grid is searched, and
  // `entree` is read only once the search has succeeded. An entry with no history has no first row
  // to read.
  if (m != nullptr && lecture::grilleStockable(grille, g) &&
      m->rechercherGrille(g, &entree, positionGrille, referentiel_) == vod::VOD_OK && entree->nombreHistoriquesValeur != 0)
    h = modification::ligneDe<HistoriqueValeurModificateur>(referentiel_, 26, entree->positionPremierHistoriqueValeur);
  // Reached for an unusable grid number, an unknown grid or an empty history alike; the three are
  // not told apart.
  if (h == nullptr) {
    Trace::erreur(M, "historique vide");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  statut = regleDate(h->dateDebut, h->dateFin, dateEffet);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The end is kept by value before the insertion and is given to the new version afterwards.
  const Date fin = h->dateFin;
  statut = creerHistoriqueModificateur(positionGrille);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Both rows are fetched again by position, because the insertion moved them. With a first
  // position of 7, the copy is now row 7 and the former version row 8.
  auto* nouvelle = modification::ligneDe<HistoriqueValeurModificateur>(referentiel_, 26, entree->positionPremierHistoriqueValeur);
  auto* ancienne = modification::ligneDe<HistoriqueValeurModificateur>(referentiel_, 26, entree->positionPremierHistoriqueValeur + 1);
  daterVersions(nouvelle, ancienne, dateEffet, fin);
  // Both values are written, so whichever one the caller did not mean to change is replaced by its
  // default instead of being inherited from the copy.
  nouvelle->forfait = forfait;
  nouvelle->coefficient = taux;
  // Recorded last, so table 40 receives no change that was refused. The values are taken from the
  // new version, which is what a replay has to rebuild.
  if (enregistrer) {
    auto ligne = std::make_unique<ModificationModificateur>();
    ligne->codeModificateur = m->codeModificateur;
    ligne->codeGrille = g;
    ligne->dateEffet = dateEffet;
    ligne->nouveauForfait = nouvelle->forfait;
    ligne->nouveauTaux = nouvelle->coefficient;
    tableModifiable(40)->ajouterLigne(std::move(ligne));
  }
  return j.fin(vod::VOD_OK);
}

// Setting a rate also resets the forfait to MONTANT_DEFAUT. The call is traced twice, here and in
// the shared routine.
uint16_t ModificationDonnees::modifierTauxModificateur(const Code& code, const Date& dateEffet, const Coefficient& taux,
                                                       const Nombre& grille, bool enregistrer) {
  Journal j("modifierTauxModificateur", "modification du taux d'un modificateur");
  Trace::ecrire(M, "Nouveau taux : %f", taux.lireValeur());
  return j.fin(modifierValeurModificateur(code, MONTANT_DEFAUT, taux.lireValeur(), dateEffet, grille, enregistrer));
}

// The mirror case: the rate goes back to COEFF_DEFAUT.
uint16_t ModificationDonnees::modifierForfaitModificateur(const Code& code, const Date& dateEffet,
                                                          const Montant& forfait, const Nombre& grille,
                                                          bool enregistrer) {
  Journal j("modifierForfaitModificateur", "modification du forfait d'un modificateur");
  Trace::ecrire(M, "Nouveau forfait : %f", forfait.lireValeur());
  return j.fin(modifierValeurModificateur(code, forfait.lireValeur(), COEFF_DEFAUT, dateEffet, grille, enregistrer));
}

// Follows the same steps as modifierValeurModificateur, on the association in table 1, its grids
// in table 60 and its histories in table 2. A single coefficient is replaced, so no second value
// needs a default.
uint16_t ModificationDonnees::modifierCoefficientAssociationNonPrevue(const Code& code, const Date& dateEffet,
                                                                      const Coefficient& coefficient,
                                                                      const Nombre& grille, bool enregistrer) {
  Journal j("modifierCoefficientAssociationNonPrevue", "modification du coefficient d'une association non prevue");
  echoCode("Code association", code);
  modification::echoDate(dateEffet);
  unsigned long position = 0;
  uint16_t statut = chercherAssociationNP(code, position);
  if (statut != vod::VOD_OK) return j.fin(statut);
  auto* a = dynamic_cast<AssociationNonPrevue*>(tableModifiable(1)->ligne(position));
  unsigned short g = 0;
  AssoGrille* entree = nullptr;
  unsigned long positionGrille = 0;
  HistoriqueAssociationNonPrevue* h = nullptr;
  // `g` stays 0 and `h` null unless the whole chain succeeds, which leaves one test to cover the
  // failures.
  if (a != nullptr && lecture::grilleStockable(grille, g) &&
      a->rechercherGrille(g, &entree, positionGrille, referentiel_) == vod::VOD_OK && entree->nombreHistoriques != 0)
    h = modification::ligneDe<HistoriqueAssociationNonPrevue>(referentiel_, 2, entree->positionPremierHistorique);
  if (h == nullptr) {
    Trace::erreur(M, "historique vide");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  statut = regleDate(h->dateDebut, h->dateFin, dateEffet);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const Date fin = h->dateFin;
  // Can still refuse, for instance when the directory's 16-bit positions are full. It does so
  // before changing anything, so returning here is enough.
  statut = creerHistoriqueCoefficientAssociationNonPrevue(positionGrille);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The directory entry still holds the same first position, which now designates the copy; the
  // former version is one row further.
  auto* nouvelle = modification::ligneDe<HistoriqueAssociationNonPrevue>(referentiel_, 2, entree->positionPremierHistorique);
  auto* ancienne = modification::ligneDe<HistoriqueAssociationNonPrevue>(referentiel_, 2, entree->positionPremierHistorique + 1);
  daterVersions(nouvelle, ancienne, dateEffet, fin);
  nouvelle->coefficient = coefficient.lireValeur();
  if (enregistrer) {
    auto ligne = std::make_unique<ModificationRegleAssociationNonPrevue>();
    ligne->codeAssociation = a->codeAssociation;
    ligne->codeGrille = g;
    ligne->dateEffet = dateEffet;
    ligne->nouveauCoefficient = nouvelle->coefficient;
    tableModifiable(38)->ajouterLigne(std::move(ligne));
  }
  return j.fin(vod::VOD_OK);
}

// Thresholds form a single list without grids, and one row holds the four of them. Changing one
// makes a whole new version in which the other three keep their values from the copy.
uint16_t ModificationDonnees::modifierSeuil(const Date& dateEffet, unsigned short position, const Montant& seuil,
                                            bool enregistrer) {
  Journal j("modifierSeuil", "modification d'un seuil d'exoneration");
  modification::echoDate(dateEffet);
  Trace::ecrire(M, "Position du seuil : %u", static_cast<unsigned>(position));
  Seuil* h = modification::ligneDe<Seuil>(referentiel_, 10, 0);
  if (h == nullptr) {
    Trace::erreur(M, "table Seuils vide");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  uint16_t statut = regleDate(h->dateDebut, h->dateFin, dateEffet);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Checked before the version is made, as a wrong position would otherwise leave a useless
  // version behind and index outside the array below. The date is checked first, so it is the
  // error reported when both are wrong.
  if (position < 1 || position > 4) {
    Trace::erreur(M, "parametre positionSeuil incorrect");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  const Date fin = h->dateFin;
  // The status can be ignored: row 0 was found above, and that is the case in which a copy is
  // made.
  creerHistoriqueSeuil();
  Seuil* nouvelle = modification::ligneDe<Seuil>(referentiel_, 10, 0);
  daterVersions(nouvelle, modification::ligneDe<Seuil>(referentiel_, 10, 1), dateEffet, fin);
  // Built after the insertion because it points into the new version. Positions count from 1, so
  // position 3 selects index 2, the threshold for Reunion.
  double* valeurs[] = {&nouvelle->seuilMetropole, &nouvelle->seuilAntilles, &nouvelle->seuilReunion,
                       &nouvelle->seuilGuyane};
  *valeurs[position - 1] = seuil.lireValeur();
  if (enregistrer) {
    auto ligne = std::make_unique<ModificationSeuil>();
    // Stored counting from 1, as received, since the replay passes it back to this method
    // unchanged.
    ligne->positionSeuil = position;
    ligne->dateEffet = dateEffet;
    ligne->nouveauSeuil = seuil.lireValeur();
    tableModifiable(39)->ajouterLigne(std::move(ligne));
  }
  return j.fin(vod::VOD_OK);
}

// Takes both values, as its callers set one and neutralise the other. The list in table 13 has its
// latest version in row 0, like the thresholds.
uint16_t ModificationDonnees::modifierDonneesReductionNonConventionnes(const Date& dateEffet, double forfait,
                                                                       double taux, bool enregistrer) {
  Journal j("modifierDonneesReductionNonConventionnes", "modification de la reduction des non conventionnes");
  modification::echoDate(dateEffet);
  auto* h = modification::ligneDe<ReductionNonConventionne>(referentiel_, 13, 0);
  if (h == nullptr) {
    Trace::erreur(M, "table Reductions Non Conventionnes vide");
    return j.fin(vod::VOD_ERR_TABLE);
  }
  const uint16_t statut = regleDate(h->dateDebut, h->dateFin, dateEffet);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Read before the copy is inserted; from then on the former version's end is the day before
  // `dateEffet`.
  const Date fin = h->dateFin;
  creerHistoriqueNonConventionnes();
  auto* nouvelle = modification::ligneDe<ReductionNonConventionne>(referentiel_, 13, 0);
  daterVersions(nouvelle, modification::ligneDe<ReductionNonConventionne>(referentiel_, 13, 1), dateEffet, fin);
  nouvelle->forfait = forfait;
  nouvelle->coefficient = taux;
  if (enregistrer) {
    auto ligne = std::make_unique<ModificationNonConventionne>();
    ligne->dateEffet = dateEffet;
    // Both values are recorded. The replay looks at the forfait first: zero means that the rate is
    // the value to restore.
    ligne->nouveauForfait = nouvelle->forfait;
    ligne->nouveauTaux = nouvelle->coefficient;
    tableModifiable(41)->ajouterLigne(std::move(ligne));
  }
  return j.fin(vod::VOD_OK);
}

// A forfait of 0.0 goes with the rate, and that zero is how the replay recognises a rate change.
uint16_t ModificationDonnees::modifierTauxNonConventionnes(const Date& dateEffet, const Coefficient& taux,
                                                           bool enregistrer) {
  Journal j("modifierTauxNonConventionnes", "modification du taux des non conventionnes");
  Trace::ecrire(M, "Nouveau taux : %f", taux.lireValeur());
  return j.fin(modifierDonneesReductionNonConventionnes(dateEffet, 0.0, taux.lireValeur(), enregistrer));
}

// A rate of 1.0 goes with the forfait.
uint16_t ModificationDonnees::modifierForfaitNonConventionnes(const Date& dateEffet, const Montant& forfait,
                                                              bool enregistrer) {
  Journal j("modifierForfaitNonConventionnes", "modification du forfait des non conventionnes");
  Trace::ecrire(M, "Nouveau forfait : %f", forfait.lireValeur());
  return j.fin(modifierDonneesReductionNonConventionnes(dateEffet, forfait.lireValeur(), 1.0, enregistrer));
}

// ---- phase-level changes ----

// The checks every phase-level change shares, then a new latest version dated `effet`. The
// version is only made once every check, `verifier` included, has passed.
template <class Verifier>
static uint16_t nouvellePhase(ModificationDonnees& vue, NiveauPhase* niveau, const Date& effet, Verifier verifier,
                              HistoriqueNiveauPhase** nouvelle) {
  // The history is the phase's latest version; a phase without one cannot be changed, as there is
  // nothing to start the new version from.
  HistoriqueNiveauPhase* h = niveau->histoNiveauPhase.get();
  if (h == nullptr) {
    Trace::erreur(M, "historique vide");
    return vod::VOD_ERR_TABLE;
  }
  // Unlike regleDate, this sets no upper bound. The same date as the latest version is accepted
  // and makes one more version, so a price and a surcharge can change on the same day.
  if (effet < h->dateEffet) {
    Trace::erreur(M, "Date d'effet anterieure a la date du dernier historique");
    return modification::VOD_DATE_HORS_VALIDITE;
  }
  // `verifier` sees the version that is still the latest, and its status is returned as it is.
  const uint16_t statut = verifier(*h);
  if (statut != vod::VOD_OK) return statut;
  vue.creerHistoriqueNiveauPhase(niveau);
  *nouvelle = niveau->histoNiveauPhase.get();
  (*nouvelle)->dateEffet = effet;
  return vod::VOD_OK;
}

// A null `niveau` has the phase looked up from the three codes; the replay passes the phase of the
// act it is loading. The new price goes into a new version, so earlier dates keep the old one.
uint16_t ModificationDonnees::modifierPrixUnitaire(const Code& acte, const Code& activite, const Code& phase,
                                                   const Date& dateEffet, const Nombre& grille, const Montant& prix,
                                                   bool enregistrer, NiveauPhase* niveau) {
  Journal j("modifierPrixUnitaire", "modification du prix unitaire d'une phase");
  echoCode("Code acte", acte);
  modification::echoDate(dateEffet);
  char cle[13];
  // The act code is turned into its 13-byte key even when nothing is recorded, so a code that does
  // not fit is refused either way.
  uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (niveau == nullptr) statut = chercherPhase(acte, activite, phase, &niveau);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // `g` and `indice` are filled inside `verifier` and used after it: the first for the recorded
  // row, the second to reach the grid in the new version.
  unsigned short g = 0;
  std::size_t indice = 0;
  // The grid is looked up in the version that is latest before anything is made: an absent grid
  // leaves the phase as it was.
  auto verifier = [&](const HistoriqueNiveauPhase& h) {
    if (!lecture::grilleStockable(grille, g)) return vod::VOD_ERR_ABSENT;
    // The loop runs on the captured `indice`, so it still holds the match on return. With grids 1,
    // 3 and 5 and g = 3 it stops at 1, and grillesPU[1] of the new version is changed. This relies
    // on the new version keeping the grids in the same order.
    for (indice = 0; indice < h.grillesPU.size(); ++indice)
      if (h.grillesPU[indice].codeGrille == g) return vod::VOD_OK;
    Trace::erreur(M, "Grille tarifaire %ld absente de l'historique de la phase",
                  static_cast<long>(grille.lireValeur()));
    return vod::VOD_ERR_ABSENT;
  };
  HistoriqueNiveauPhase* nouvelle = nullptr;
  statut = nouvellePhase(*this, niveau, dateEffet, verifier, &nouvelle);
  if (statut != vod::VOD_OK) return j.fin(statut);
  nouvelle->grillesPU[indice].prixUnitaire = prix.lireValeur();
  if (enregistrer)
    tableModifiable(35)->ajouterLigne(std::make_unique<ModificationPrixUnitaire>(
        cle, lecture::premier(activite), lecture::premier(phase), g, dateEffet, prix.lireValeur()));
  return j.fin(vod::VOD_OK);
}

// Same course as modifierPrixUnitaire without a grid: the surcharge is one value for the phase, so
// the extra check accepts everything and only the history and date checks can refuse.
uint16_t ModificationDonnees::modifierSupplementCharges(const Code& acte, const Code& activite, const Code& phase,
                                                        const Date& dateEffet, const Montant& supplement,
                                                        bool enregistrer, NiveauPhase* niveau) {
  Journal j("modifierSupplementCharges", "modification du supplement de charges d'une phase");
  echoCode("Code acte", acte);
  modification::echoDate(dateEffet);
  char cle[13];
  uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (niveau == nullptr) statut = chercherPhase(acte, activite, phase, &niveau);
  if (statut != vod::VOD_OK) return j.fin(statut);
  HistoriqueNiveauPhase* nouvelle = nullptr;
  statut = nouvellePhase(*this, niveau, dateEffet, [](const HistoriqueNiveauPhase&) { return vod::VOD_OK; },
                         &nouvelle);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Only this value is written; prices and overseas surcharges are left as the new version
  // received them.
  nouvelle->supplementCharge = supplement.lireValeur();
  if (enregistrer)
    tableModifiable(36)->ajouterLigne(std::make_unique<ModificationSupplementCharge>(
        cle, lecture::premier(activite), lecture::premier(phase), dateEffet, supplement.lireValeur()));
  return j.fin(vod::VOD_OK);
}

// One of four overseas surcharges is changed, chosen by `position` from 1 to 4.
uint16_t ModificationDonnees::modifierMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                                    const Date& dateEffet, unsigned short position,
                                                    const Coefficient& majoration, bool enregistrer,
                                                    NiveauPhase* niveau) {
  Journal j("modifierMajorationDOM", "modification d'une majoration DOM d'une phase");
  echoCode("Code acte", acte);
  modification::echoDate(dateEffet);
  char cle[13];
  uint16_t statut = initBufferCode(acte, cle, 13);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (niveau == nullptr) statut = chercherPhase(acte, activite, phase, &niveau);
  if (statut != vod::VOD_OK) return j.fin(statut);
  auto verifier = [&](const HistoriqueNiveauPhase&) {
    // Tested inside `verifier`, so a wrong position is refused before a version exists and the
    // index below stays within the array.
    if (position >= 1 && position <= 4) return vod::VOD_OK;
    Trace::erreur(M, "ERREUR: Parametre position DOM incorrect");
    return vod::VOD_ERR_TABLE;
  };
  HistoriqueNiveauPhase* nouvelle = nullptr;
  statut = nouvellePhase(*this, niveau, dateEffet, verifier, &nouvelle);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The pointers must be taken from the new version, not the former one. Position 2 gives index 1,
  // majorationDOM2.
  double* valeurs[] = {&nouvelle->majorationDOM1, &nouvelle->majorationDOM2, &nouvelle->majorationDOM3,
                       &nouvelle->majorationDOM4};
  *valeurs[position - 1] = majoration.lireValeur();
  // The row keeps the position along with the value, since the replay needs both to change the
  // same surcharge again.
  if (enregistrer)
    tableModifiable(37)->ajouterLigne(std::make_unique<ModificationMajorationDOM>(
        cle, lecture::premier(activite), lecture::premier(phase), position, dateEffet, majoration.lireValeur()));
  return j.fin(vod::VOD_OK);
}
