#pragma once
// ModificationDonnees: the write view of the loaded referential. One object per request: it takes
// the write lock (verrouillerEcriture: no reader and no writer counted), changes tariff values and
// grouping codes, releases the lock (libererAcces) and is deleted; it owns nothing and every
// lookup it needs is the read view's.
//
// A change makes a new dated version of the value and leaves the older ones in place, so a query
// for an earlier date still answers the old value; with `enregistrer` it is also appended to its
// modification table (35 to 43), which the save writes to modrefv2.vod. The load re-applies those
// rows in their order, without recording them again: the reference-level ones once the tables
// are read, the act-level ones each time an act record is read.
//
// A refused change leaves values and modification tables as they were: every check, the grid of
// a unit price included, runs before anything is created.
#include <cstddef>
#include <cstdint>

#include "lecture_donnees.h"

class NiveauActe;
class NiveauActivite;
class NiveauPhase;
class Table;

class ModificationDonnees : public LectureDonnees {
 public:
  static constexpr double MONTANT_DEFAUT = 0.0;
  static constexpr double COEFF_DEFAUT = 1.0;

  explicit ModificationDonnees(Referentiel* referentiel) : LectureDonnees(referentiel) {}

  // ---- access and header ----
  uint16_t verrouillerEcriture();
  uint16_t libererAcces();
  uint16_t modifierCommentaireReferentiel(const Texte& commentaire);
  uint16_t modifierNumeroRevisionReferentiel(const Nombre& revision);

  // ---- new versions ----
  uint16_t creerHistoriqueSeuil();
  uint16_t creerHistoriqueNonConventionnes();
  uint16_t creerHistoriqueCoefficientAssociationNonPrevue(unsigned long positionGrille);
  uint16_t creerHistoriqueModificateur(unsigned long positionGrille);
  uint16_t creerHistoriqueNiveauActivite(NiveauActivite* activite);
  uint16_t creerHistoriqueNiveauPhase(NiveauPhase* phase);

  // ---- tariff values ----
  uint16_t modifierPrixUnitaire(const Code& acte, const Code& activite, const Code& phase, const Date& dateEffet,
                                const Nombre& grille, const Montant& prix, bool enregistrer,
                                NiveauPhase* niveau = nullptr);
  uint16_t modifierSupplementCharges(const Code& acte, const Code& activite, const Code& phase,
                                     const Date& dateEffet, const Montant& supplement, bool enregistrer,
                                     NiveauPhase* niveau = nullptr);
  uint16_t modifierMajorationDOM(const Code& acte, const Code& activite, const Code& phase, const Date& dateEffet,
                                 unsigned short position, const Coefficient& majoration, bool enregistrer,
                                 NiveauPhase* niveau = nullptr);
  uint16_t modifierCoefficientAssociationNonPrevue(const Code& association, const Date& dateEffet,
                                                   const Coefficient& coefficient, const Nombre& grille,
                                                   bool enregistrer);
  uint16_t modifierValeurModificateur(const Code& modificateur, double forfait, double taux, const Date& dateEffet,
                                      const Nombre& grille, bool enregistrer);
  uint16_t modifierTauxModificateur(const Code& modificateur, const Date& dateEffet, const Coefficient& taux,
                                    const Nombre& grille, bool enregistrer);
  uint16_t modifierForfaitModificateur(const Code& modificateur, const Date& dateEffet, const Montant& forfait,
                                       const Nombre& grille, bool enregistrer);
  uint16_t modifierSeuil(const Date& dateEffet, unsigned short position, const Montant& seuil, bool enregistrer);
  uint16_t modifierDonneesReductionNonConventionnes(const Date& dateEffet, double forfait, double taux,
                                                    bool enregistrer);
  uint16_t modifierTauxNonConventionnes(const Date& dateEffet, const Coefficient& taux, bool enregistrer);
  uint16_t modifierForfaitNonConventionnes(const Date& dateEffet, const Montant& forfait, bool enregistrer);

  // ---- cancelling them ----
  uint16_t annulerModificationsPrixUnitaire(const Code& acte, const Code& activite, const Code& phase);
  uint16_t annulerModificationsSupplementCharges(const Code& acte, const Code& activite, const Code& phase);
  uint16_t annulerModificationsMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                             unsigned short position);
  uint16_t annulerModificationsCoefficientAssociationNonPrevue(const Code& association);
  uint16_t annulerModificationsValeurModificateur(const Code& modificateur);
  uint16_t annulerModificationsSeuilExoTM(unsigned short position);
  uint16_t annulerModificationsValeurNonConventionnes();
  uint16_t supprimerDerniersHistoriquesAssociationNP(const Code& association);
  uint16_t supprimerDerniersHistoriquesValeurModificateur(const Code& modificateur);
  uint16_t supprimerDerniersHistoriquesSeuilExoTM(unsigned short nombre);
  uint16_t supprimerDerniersHistoriquesValeursNonConventionnes(unsigned short nombre);

  // ---- grouping codes ----
  uint16_t ajouterCodeRegroupement(const Date& dateEffet, const Code& code, const Texte& libelle, bool enregistrer);
  uint16_t ajouterLibelleCodeRegroupement(const Code& code, const Texte& libelle);
  uint16_t mettreAJourTableCodesRegroupement(const char code[3], const Date& dateEffet);
  uint16_t modifierCodeRegroupement(const Code& acte, const Code& activite, const Date& dateEffet,
                                    const Code& code, bool enregistrer, NiveauActivite* niveau = nullptr);
  uint16_t annulerModificationsCodeRegroupement(const Code& acte, const Code& activite);
  uint16_t annulerNouveauxCodesRegroupement();
  uint16_t supprimerModificationsNouveauCodeRegroupement(const char code[3]);
  uint16_t supprimerCodeRegroupement(const char code[3]);
  uint16_t supprimerLibelleCodeRegroupement(const char code[3]);

  // ---- re-applying the recorded rows at load ----
  uint16_t appliquerModificationsReglesAssociationsNP();
  uint16_t appliquerModificationsModificateurs();
  uint16_t appliquerModificationsReductionNC();
  uint16_t appliquerModificationsSeuils();
  uint16_t appliquerModificationsNouveauCodeRegroupement();
  uint16_t appliquerModificationsCodesRegroupement(const char codeActe[13], NiveauActe& acte);
  uint16_t appliquerModificationsHistoriquePhase(const char codeActe[13], NiveauActe& acte);
  uint16_t rechercherNiveauPhase(NiveauActe* acte, const char codeActe[13], char activite, char phase,
                                 NiveauPhase** resultat);

 private:
  Table* tableModifiable(unsigned short id);
  // Drops the loaded record of the act (13 blank-padded characters): 0 or the index look-up's status.
  uint16_t oublierActe(const char codeActe[13]);
};
