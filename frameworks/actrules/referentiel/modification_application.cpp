// The recorded modifications applied again at load, through the very operations that made them
// and without recording them twice: the reference-level rows once the tables are read, the
// act-level rows of an act each time its record is read (before the act is published).
#include <cstring>
#include <vector>

#include "lecture_commun.h"
#include "lignes_modifications.h"
#include "modification_commun.h"
#include "modification_donnees.h"
#include "niveau_acte.h"
#include "scalaires.h"

using modification::Journal;
using modification::M;

namespace {

// One pending phase-level modification of the act being loaded.
struct ModificationHistoriquePhase {
  // With codePhase and dateEffet this forms the sort key. The new value is not copied here; it is
  // read from the recorded row when the modification is applied.
  Code codeActivite;
  Code codePhase;
  Date dateEffet;
  uint16_t type = 0;  // 0 unit price (table 35), 1 surcharge (36), 2 overseas surcharge (37)
  // Row index in the table that `type` stands for. It stays valid between collecting and applying
  // because the replay passes false for `enregistrer`, so no row is added to tables 35 to 37
  // meanwhile.
  unsigned long position = 0;
};

// Walks the rows of table `id` of class L in order, `appliquer` on each, stopping at the first
// failure.
template <class L, class F>
uint16_t parcourir(Referentiel* r, unsigned short id, F appliquer) {
  // A missing referential or table means there is nothing to replay, which counts as success.
  const Table* t = r != nullptr ? r->table(id) : nullptr;
  if (t == nullptr) return vod::VOD_OK;
  // The row count is read again on each round, so `appliquer` must not add rows to table `id`: an
  // operation that recorded its change there would keep feeding the loop and it would not end.
  for (uint64_t i = 0; i < t->nombreLignes(); ++i) {
    const L* l = dynamic_cast<const L*>(t->ligne(i));
    // A row of another class is an error here, whereas the phase-level collection further down
    // skips such a row.
    if (l == nullptr) return vod::VOD_ERR_TABLE;
    const uint16_t statut = appliquer(*l);
    // Rows applied before the failing one stay applied; nothing is rolled back.
    if (statut != vod::VOD_OK) return statut;
  }
  return vod::VOD_OK;
}

// Key order of two pending records: activity code text, phase code text, then effective date.
bool avantOuEgal(const ModificationHistoriquePhase& a, const ModificationHistoriquePhase& b) {
  // Texts are compared byte by byte, so the order is that of the character codes. The date decides
  // only when both codes are equal.
  int c = std::strcmp(a.codeActivite.lireValeur(), b.codeActivite.lireValeur());
  if (c == 0) c = std::strcmp(a.codePhase.lireValeur(), b.codePhase.lireValeur());
  if (c != 0) return c < 0;
  // Written with `<` alone: equal dates give true, which is what places a new record after its
  // equals.
  return !(b.dateEffet < a.dateEffet);
}

// The new record goes after every record whose key is not greater than its own, so equal keys
// keep their insertion order.
void insererModification(std::vector<ModificationHistoriquePhase>& records, ModificationHistoriquePhase r) {
  // A stable insertion sort, one record at a time. With dates 2010 and 2012 already present for a
  // phase, a second record of 2010 passes the first one, stops before 2012 and lands between them.
  auto it = records.begin();
  while (it != records.end() && avantOuEgal(*it, r)) ++it;
  records.insert(it, std::move(r));
}

Code code1(char c) { return Code(c); }

}  // namespace

// Rows are replayed in table order, and that order matters: the date of each row is checked
// against the version the previous rows left as the latest. A row refused by that check ends the
// replay with its status.
uint16_t ModificationDonnees::appliquerModificationsReglesAssociationsNP() {
  Journal j("appliquerModificationsReglesAssociationsNP", "application des modifications de la table 38");
  return j.fin(parcourir<ModificationRegleAssociationNonPrevue>(
      referentiel_, 38, [&](const ModificationRegleAssociationNonPrevue& l) {
        return modifierCoefficientAssociationNonPrevue(code1(l.codeAssociation), l.dateEffet,
                                                       Coefficient(l.nouveauCoefficient), Nombre(l.codeGrille), false);
      }));
}

// A row of table 40 holds both a forfait and a rate, with no field saying which one was changed. A
// zero forfait is taken as a rate change, anything else as a forfait change.
uint16_t ModificationDonnees::appliquerModificationsModificateurs() {
  Journal j("appliquerModificationsModificateurs", "application des modifications de la table 40");
  return j.fin(parcourir<ModificationModificateur>(referentiel_, 40, [&](const ModificationModificateur& l) {
    const Montant forfait(l.nouveauForfait);
    if (forfait.isZero()) {
      Trace::ecrire(M, "modifierTauxModificateur");
      // Goes straight to the shared routine with the same arguments modifierTauxModificateur would
      // build, so the history gets the same values as the first time.
      return modifierValeurModificateur(code1(l.codeModificateur), MONTANT_DEFAUT, l.nouveauTaux, l.dateEffet,
                                        Nombre(l.codeGrille), false);
    }
    Trace::ecrire(M, "modifierForfaitModificateur");
    // The row's own rate is not read in this case; COEFF_DEFAUT is stored, as
    // modifierForfaitModificateur does.
    return modifierValeurModificateur(code1(l.codeModificateur), l.nouveauForfait, COEFF_DEFAUT, l.dateEffet,
                                      Nombre(l.codeGrille), false);
  }));
}

uint16_t ModificationDonnees::appliquerModificationsReductionNC() {
  Journal j("appliquerModificationsReductionNC", "application des modifications de la table 41");
  return j.fin(parcourir<ModificationNonConventionne>(referentiel_, 41, [&](const ModificationNonConventionne& l) {
    // The same choice as for table 40, with 0.0 and 1.0 as the neutral values. A forfait once
    // changed to zero was recorded as 0.0 with rate 1.0; it takes this branch and still gives
    // forfait 0.0 and rate 1.0.
    if (Montant(l.nouveauForfait).isZero())
      return modifierDonneesReductionNonConventionnes(l.dateEffet, 0.0, l.nouveauTaux, false);
    return modifierDonneesReductionNonConventionnes(l.dateEffet, l.nouveauForfait, 1.0, false);
  }));
}

// Each row changes one threshold and makes one version. Two rows for positions 1 and 2 at the same
// date both take effect, because the second version starts as a copy of the first.
uint16_t ModificationDonnees::appliquerModificationsSeuils() {
  Journal j("appliquerModificationsSeuils", "application des modifications de la table 39");
  return j.fin(parcourir<ModificationSeuil>(referentiel_, 39, [&](const ModificationSeuil& l) {
    return modifierSeuil(l.dateEffet, l.positionSeuil, Montant(l.nouveauSeuil), false);
  }));
}

uint16_t ModificationDonnees::appliquerModificationsNouveauCodeRegroupement() {
  Journal j("appliquerModificationsNouveauCodeRegroupement", "application des modifications de la table 43");
  return j.fin(parcourir<ModificationNouveauCodeRegroupement>(
      referentiel_, 43, [&](const ModificationNouveauCodeRegroupement& l) {
        const Code code(l.nouveauCodeRegroupement.c.data(), 3);
        // The label is optional in the row, and an absent one is passed on as an empty text.
        const Texte libelle(l.nouveauLibelle ? l.nouveauLibelle->c_str() : "");
        return ajouterCodeRegroupement(l.dateEffet, code, libelle, false);
      }));
}

uint16_t ModificationDonnees::appliquerModificationsCodesRegroupement(const char codeActe[13], NiveauActe& acte) {
  Journal j("appliquerModificationsCodesRegroupement", "application des modifications de la table 42");
  const Code codeA(codeActe, 13);
  return j.fin(parcourir<ModificationCodeRegroupement>(referentiel_, 42, [&](const ModificationCodeRegroupement& l) {
    // Table 42 mixes the rows of different acts, so a row of another act is passed over as a
    // success to let the walk go on. The 13 bytes are compared in full, padding included, so
    // `codeActe` must be padded like the table's codes.
    if (std::memcmp(l.codeActe.c.data(), codeActe, 13) != 0) return vod::VOD_OK;
    // The activity is taken from the act being filled and handed to the operation. A row naming an
    // activity this act lacks stops the replay with VOD_ERR_TABLE.
    NiveauActivite* activite = nullptr;
    if (acte.chercherActivite(l.codeActivite, &activite) != vod::VOD_OK) {
      Trace::erreur(M, "Code activite de la table de modification introuvable dans la donnee acte du Referentiel");
      return vod::VOD_ERR_TABLE;
    }
    return modifierCodeRegroupement(codeA, code1(l.codeActivite), l.dateEffet, Code(l.nouveauCode.c.data(), 3),
                                    false, activite);
  }));
}

// Goes down from the act to the activity, then to the phase. `resultat` may be used only when
// VOD_OK is returned; a recorded code that the act does not have is reported as a table error.
uint16_t ModificationDonnees::rechercherNiveauPhase(NiveauActe* acte, const char*, char activite, char phase,
                                                    NiveauPhase** resultat) {
  NiveauActivite* a = nullptr;
  if (acte->chercherActivite(activite, &a) != vod::VOD_OK) {
    Trace::erreur(M, "ERREUR: Code activite de la table de modification introuvable dans la donnee acte du "
                     "Referentiel");
    return vod::VOD_ERR_TABLE;
  }
  if (a->chercherNiveauPhase(phase, resultat) != vod::VOD_OK) {
    Trace::erreur(M, "ERREUR: Code phase de la table de modification introuvable dans la donnee acte du Referentiel");
    return vod::VOD_ERR_TABLE;
  }
  return vod::VOD_OK;
}

// Works in two passes: it gathers the act's rows from the three tables into one sorted list, then
// applies them. The merge is needed because a phase refuses a date earlier than its latest
// version. With a price of 2012 in table 35 and a surcharge of 2010 in table 36, replaying table
// by table would make 2012 the latest and have 2010 refused.
uint16_t ModificationDonnees::appliquerModificationsHistoriquePhase(const char codeActe[13], NiveauActe& acte) {
  Journal j("appliquerModificationsHistoriquePhase", "application des modifications des tables 35 a 37");
  // The act's rows of the three tables, in the order their phases accept them.
  std::vector<ModificationHistoriquePhase> records;
  // `modele` is a null pointer that only carries the row class into the lambda; it is never
  // dereferenced.
  auto collecter = [&](unsigned short id, uint16_t type, auto* modele) {
    using L = std::remove_pointer_t<decltype(modele)>;
    const Table* t = table(id);
    for (uint64_t i = 0; t != nullptr && i < t->nombreLignes(); ++i) {
      const L* l = dynamic_cast<const L*>(t->ligne(i));
      if (l == nullptr || std::memcmp(l->codeActe.c.data(), codeActe, 13) != 0) continue;
      insererModification(records, {code1(l->codeActivite), code1(l->codePhase), l->dateEffet, type,
                                    static_cast<unsigned long>(i)});
    }
  };
  // The order of these calls settles ties: for one phase and one date, the unit price is applied
  // first, then the surcharge, then the overseas surcharge.
  collecter(35, 0, static_cast<ModificationPrixUnitaire*>(nullptr));
  collecter(36, 1, static_cast<ModificationSupplementCharge*>(nullptr));
  collecter(37, 2, static_cast<ModificationMajorationDOM*>(nullptr));
  const Code codeA(codeActe, 13);
  uint16_t statut = vod::VOD_OK;
  for (const auto& r : records) {
    // Passing a phase that is not null makes the three operations work on this object instead of
    // looking one up through chercherPhase.
    NiveauPhase* phase = nullptr;
    statut = rechercherNiveauPhase(&acte, codeActe, lecture::premier(r.codeActivite), lecture::premier(r.codePhase),
                                   &phase);
    if (statut != vod::VOD_OK) break;
    if (r.type == 0) {
      // The cast needs no test, since the first pass kept only rows that had passed the same cast.
      const auto* l = dynamic_cast<const ModificationPrixUnitaire*>(table(35)->ligne(r.position));
      statut = modifierPrixUnitaire(codeA, r.codeActivite, r.codePhase, r.dateEffet, Nombre(l->codeGrille),
                                    Montant(l->prixUnitaire), false, phase);
    } else if (r.type == 1) {
      const auto* l = dynamic_cast<const ModificationSupplementCharge*>(table(36)->ligne(r.position));
      statut = modifierSupplementCharges(codeA, r.codeActivite, r.codePhase, r.dateEffet,
                                         Montant(l->nouveauSupplement), false, phase);
    } else {
      const auto* l = dynamic_cast<const ModificationMajorationDOM*>(table(37)->ligne(r.position));
      statut = modifierMajorationDOM(codeA, r.codeActivite, r.codePhase, r.dateEffet, l->positionDOM,
                                     Coefficient(l->nouvelleMajoration), false, phase);
    }
    // Leaves the loop rather than the method, so that the exit trace is still written with the
    // failing status.
    if (statut != vod::VOD_OK) break;
  }
  return j.fin(statut);
}
