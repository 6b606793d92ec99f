#pragma once
// The act lines of an invoice of the rules engine. A LigneActe is a plain line (a prestation
// without act-coding data) or a line attached to another one (travel lines); a LigneCCAM is an
// act-coding line that adds the act, activity, phase, modifiers, teeth... A line of type 3 is
// always a LigneCCAM and a LigneCCAM always has type 3.
//
// Every value is owned by the line and absent until set: for each there is copy<Name> (frees the
// value, stores a copy of the one given; nothing for none), clear<Name> (frees it) and
// lire<Name> (null when absent). References to other lines, associations and sessions are not
// owned. Each control of the pipeline is a virtual operation, so that a plain line and an
// act-coding line run their own rules.
#include <cstdint>
#include <memory>
#include <optional>

#include "date.h"
#include "erreur.h"
#include "liste.h"
#include "scalaires.h"
#include "texte.h"

class Facture;
class AssociationCCAM;
class LigneCCAM;
template <class L>
class SeanceDe;
using Seance = SeanceDe<LigneCCAM>;
class Regles;
class Reglementation;
class Tarification;

// copy<Nom>, clear<Nom> and lire<Nom> over the optional member `champ`.
#define REGLES_VALEUR(Type, Nom, champ)                 \
 public:                                                \
  void copy##Nom(const Type* v) {                       \
    if (v == nullptr)                                   \
      champ.reset();                                    \
    else if (champ)                                     \
      *champ = *v;                                      \
    else                                                \
      champ = std::optional<Type>(std::in_place, *v);   \
  }                                                     \
  void copy##Nom(const Type& v) { copy##Nom(&v); }      \
  void clear##Nom() { champ.reset(); }                  \
  const Type* lire##Nom() const { return champ ? &*champ : nullptr; } \
                                                        \
 private:                                               \
  std::optional<Type> champ;

class LigneActe {
 public:
  enum Type : int32_t {
    ACTE = 0,            // plain act line
    RATTACHEE_1620 = 1,  // attached line read from group 1620
    RATTACHEE_1630 = 2,  // attached line read from group 1630
    CCAM = 3,            // act-coding line: the object is a LigneCCAM
  };

  LigneActe() = default;
  LigneActe(const LigneActe&) = default;
  LigneActe& operator=(const LigneActe&) = default;
  virtual ~LigneActe() = default;

  // A duplicate of the line as its own kind of line.
  virtual std::unique_ptr<LigneActe> dupliquer() const { return std::make_unique<LigneActe>(*this); }

  virtual void dump() const;
  // The line's service is disengaged.
  virtual void debrayerService() { topDebrayage_ = true; }
  // The pipeline's controls (the line's regulation, price, base and exonerations).
  virtual uint16_t controlerReglementation(Facture& facture, unsigned position, Reglementation& reglementation,
                                           TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerPU(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerBaseActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerExoActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerExo(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerExoSeanceExoneree(Facture& facture, Tarification& tarification,
                                              TypeListe<Erreur>& erreurs);
  virtual uint16_t controlerExoSeanceNonExoneree(Facture& facture, Tarification& tarification,
                                                 TypeListe<Erreur>& erreurs);

  // Records the working error of a rule run on this line (nothing when it is not filled): a copy
  // concerning this line only goes to the list; an overridable error's forcing indicator meets
  // the line's forcing code; the rules its code makes non-verifiable join the line's list. The
  // working error is emptied whatever happens.
  uint16_t traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, Regles& regles);
  // When the rules just run read values the user modified, marks the line with `lettre` ("G"
  // regulation, "R" price and base, "S" exoneration), combined with its forcing code; then
  // switches the modification watch off.
  uint16_t verifierModificationReferentiel(Regles& regles, char lettre);

  Type type() const { return type_; }
  void fixerType(Type type) { type_ = type; }
  LigneActe* rattachement() const { return rattachement_; }
  void fixerRattachement(LigneActe* principale) { rattachement_ = principale; }
  bool topDebrayage() const { return topDebrayage_; }
  bool topSeanceExoneree() const { return topSeanceExoneree_; }
  void fixerTopSeanceExoneree(bool top) { topSeanceExoneree_ = top; }

 protected:
  // The lines of the base part of the dump shared by both kinds, from the number to the
  // expense qualifier.
  void dumpEntete() const;

  Type type_ = ACTE;

  REGLES_VALEUR(Nombre, Numero, numero_)
  REGLES_VALEUR(Date, Date, date_)
  REGLES_VALEUR(Code, NumeroPS, numeroPS_)
  REGLES_VALEUR(Code, SpecialitePS, specialitePS_)
  REGLES_VALEUR(Code, Prestation, prestation_)
  REGLES_VALEUR(Code, LieuExecution, lieuExecution_)
  REGLES_VALEUR(Code, IdentifiantLieu, identifiantLieu_)
  REGLES_VALEUR(Code, QualificatifDepense, qualificatifDepense_)
  REGLES_VALEUR(Montant, PrixUnitaire, prixUnitaire_)
  REGLES_VALEUR(Montant, BaseRemboursement, baseRemboursement_)
  REGLES_VALEUR(Coefficient, TauxRemboursement, tauxRemboursement_)
  REGLES_VALEUR(Code, ExonerationTM, exonerationTM_)
  REGLES_VALEUR(Code, EntentePrealable, ententePrealable_)
  REGLES_VALEUR(Code, Forcage, forcage_)
  REGLES_VALEUR(ListeCodes, ReglesNonVerifiables, reglesNonVerifiables_)
  REGLES_VALEUR(Montant, BaseTheoriqueAMO, baseTheoriqueAMO_)

 protected:
  LigneActe* rattachement_ = nullptr;
  bool topDebrayage_ = false;
  bool topSeanceExoneree_ = false;
};

class LigneCCAM : public LigneActe {
 public:
  LigneCCAM() { type_ = CCAM; }
  // The base part of `ligne` (its values duplicated), type 3, no act-coding value.
  explicit LigneCCAM(const LigneActe& ligne) : LigneActe(ligne) { type_ = CCAM; }
  LigneCCAM(const LigneCCAM&) = default;
  LigneCCAM& operator=(const LigneCCAM&) = default;
  ~LigneCCAM() override = default;

  std::unique_ptr<LigneActe> dupliquer() const override { return std::make_unique<LigneCCAM>(*this); }

  void dump() const override;
  // Also disengages the line's association and session when it has them.
  void debrayerService() override;
  uint16_t controlerReglementation(Facture& facture, unsigned position, Reglementation& reglementation,
                                   TypeListe<Erreur>& erreurs) override;
  uint16_t controlerPU(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) override;
  uint16_t controlerBaseActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) override;
  uint16_t controlerExoActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) override;
  uint16_t controlerExo(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) override;
  uint16_t controlerExoSeanceExoneree(Facture& facture, Tarification& tarification,
                                      TypeListe<Erreur>& erreurs) override;
  uint16_t controlerExoSeanceNonExoneree(Facture& facture, Tarification& tarification,
                                         TypeListe<Erreur>& erreurs) override;

  AssociationCCAM* association() const { return association_; }
  void fixerAssociation(AssociationCCAM* association) { association_ = association; }
  Seance* seance() const { return seance_; }
  void fixerSeance(Seance* seance) { seance_ = seance; }
  const Booleen& topActePuMax() const { return topActePuMax_; }
  void fixerTopActePuMax(const Booleen& top) { topActePuMax_ = top; }
  const Nombre& grilleTarifaire() const { return grilleTarifaire_; }
  void fixerGrilleTarifaire(const Nombre& grille) { grilleTarifaire_ = grille; }
  const Booleen& topReduction() const { return topReduction_; }
  void fixerTopReduction(const Booleen& top) { topReduction_ = top; }

  REGLES_VALEUR(Code, Acte, acte_)
  REGLES_VALEUR(Code, Activite, activite_)
  REGLES_VALEUR(Code, Phase, phase_)
  REGLES_VALEUR(ListeCodes, Modificateurs, modificateurs_)
  REGLES_VALEUR(Code, CodeAssociation, codeAssociation_)
  REGLES_VALEUR(Code, CodeRemboursement, codeRemboursement_)
  REGLES_VALEUR(Code, SupplementCharges, supplementCharges_)
  REGLES_VALEUR(ListeCodes, DonneesComplementaires, donneesComplementaires_)
  REGLES_VALEUR(ListeCodes, Dents, dents_)
  REGLES_VALEUR(Montant, BaseHorsForfait, baseHorsForfait_)

 private:
  AssociationCCAM* association_ = nullptr;
  Seance* seance_ = nullptr;
  Booleen topActePuMax_;
  Nombre grilleTarifaire_;
  Booleen topReduction_;
};

#undef REGLES_VALEUR
