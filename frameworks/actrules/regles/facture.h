#pragma once
// Facture: the invoice the rules engine checks: the practitioner's and the beneficiary's data the
// rules need, the act lines in the caller's order (owned), and three chains that grouping builds
// over the lines:
// - associations (AssociationCCAM): act-coding lines of one date, one activity, one practitioner;
// - sessions (Seance): act-coding lines of one date;
// - per-date groups (SeanceDepl): lines of any type of one date.
// A chain's elements are numbered from 1 in order of first appearance and hold references to the
// invoice's lines; its keys refer to the values of the line that opened each element, so the
// invoice destroys its chains before its lines.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "date.h"
#include "ligne_acte.h"
#include "scalaires.h"
#include "texte.h"

class Regles;
class Reglementation;
class Tarification;
class Facture;

// The references of a chain element to its lines and the disengagement flag they raise.
template <class L>
class GroupeLignes {
 public:
  const std::vector<L*>& lignes() const { return lignes_; }
  bool topDebrayage() const { return topDebrayage_; }
  void debrayer() { topDebrayage_ = true; }

 protected:
  void ajouter(L* ligne) {
    lignes_.push_back(ligne);
    if (ligne->topDebrayage()) topDebrayage_ = true;
  }
  std::vector<L*> lignes_;
  bool topDebrayage_ = false;
};

class AssociationCCAM : public GroupeLignes<LigneCCAM> {
 public:
  // The date, activity and practitioner number are kept as references (to the opening line's).
  AssociationCCAM(const Nombre& numero, const Date& date, const Code& activite, const Code& numeroPS);
  // The chain is duplicated; the copy's lines are the same lines.
  AssociationCCAM(const AssociationCCAM& autre);
  AssociationCCAM& operator=(const AssociationCCAM& autre);
  virtual ~AssociationCCAM() = default;

  // Appends the line and points its association here.
  void ajouterLigne(LigneCCAM* ligne);
  // Same date, activity and practitioner number (texts compared character for character).
  bool estAssociee(const LigneCCAM& ligne) const;
  // This association, and the following ones when `tous`.
  void dump(bool tous) const;

  // The rules across the lines of this association, then of the following ones while all pass.
  uint16_t controlerReglementation(Reglementation& reglementation, TypeListe<Erreur>& erreurs);
  // The act of highest unit price of this association and of the following ones (actePlusFort).
  uint16_t rechercherActePu(Tarification& tarification, TypeListe<Erreur>& erreurs);
  // Records the working error of a rule run on the association: every line of it takes the
  // forcing indicator and the non-verifiable rules. The working error is emptied.
  uint16_t traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, Regles& regles);

  void copySuivante(const AssociationCCAM* suivante);
  void clearSuivante() { suivante_.reset(); }
  AssociationCCAM* suivante() const { return suivante_.get(); }
  // Hangs `suivante` (taken) after this association.
  void fixerSuivante(std::unique_ptr<AssociationCCAM> suivante) { suivante_ = std::move(suivante); }
  void copyTypeAssociation(const Code* type);
  void clearTypeAssociation() { typeAssociation_.reset(); }
  const Code* lireTypeAssociation() const { return typeAssociation_ ? &*typeAssociation_ : nullptr; }
  void copyActePlusFort(const Code* acte);
  void clearActePlusFort() { actePlusFort_.reset(); }
  const Code* lireActePlusFort() const { return actePlusFort_ ? &*actePlusFort_ : nullptr; }

  const Nombre& numero() const { return numero_; }
  const Date& date() const { return *date_; }
  const Code& activite() const { return *activite_; }
  const Code& numeroPS() const { return *numeroPS_; }

 private:
  const Date* date_;
  const Code* activite_;
  const Code* numeroPS_;
  std::optional<Code> actePlusFort_;
  std::unique_ptr<AssociationCCAM> suivante_;
  Nombre numero_;
  std::optional<Code> typeAssociation_;
};

// A session (L = LigneCCAM) or a per-date group (L = LigneActe): the lines of one date.
template <class L>
class SeanceDe : public GroupeLignes<L> {
 public:
  // The date is kept as a reference; the session starts not exonerated ("3").
  SeanceDe(const Nombre& numero, const Date& date) : numero_(numero), date_(&date), seanceExoneree_(Code('3')) {}
  SeanceDe(const SeanceDe& autre)
      : GroupeLignes<L>(autre), numero_(autre.numero_), date_(autre.date_), seanceExoneree_(autre.seanceExoneree_) {
    if (autre.suivante_) suivante_ = std::make_unique<SeanceDe>(*autre.suivante_);
  }
  SeanceDe& operator=(const SeanceDe& autre) {
    if (this == &autre) return *this;
    GroupeLignes<L>::operator=(autre);
    numero_ = autre.numero_;
    date_ = autre.date_;
    seanceExoneree_ = autre.seanceExoneree_;
    suivante_ = autre.suivante_ ? std::make_unique<SeanceDe>(*autre.suivante_) : nullptr;
    return *this;
  }
  virtual ~SeanceDe() = default;

  bool estEffectueeMemeDate(const L& ligne) const;
  // Appends the line (a session also points the line's session here).
  void ajouterLigne(L* ligne);
  void dump(bool tous) const;
  // Settles the exoneration of a session from the bases of its lines (sessions only).
  uint16_t controlerExoFacture(Facture& facture, Tarification& tarification);

  void copySuivante(const SeanceDe* suivante) {
    suivante_ = suivante != nullptr ? std::make_unique<SeanceDe>(*suivante) : nullptr;
  }
  void clearSuivante() { suivante_.reset(); }
  SeanceDe* suivante() const { return suivante_.get(); }
  void fixerSuivante(std::unique_ptr<SeanceDe> suivante) { suivante_ = std::move(suivante); }
  void copySeanceExoneree(const Code* etat) { seanceExoneree_ = etat != nullptr ? std::optional<Code>(*etat) : std::nullopt; }
  void clearSeanceExoneree() { seanceExoneree_.reset(); }
  const Code* lireSeanceExoneree() const { return seanceExoneree_ ? &*seanceExoneree_ : nullptr; }

  const Nombre& numero() const { return numero_; }
  const Date& date() const { return *date_; }

 private:
  Nombre numero_;
  const Date* date_;
  std::unique_ptr<SeanceDe> suivante_;
  std::optional<Code> seanceExoneree_;
};

using Seance = SeanceDe<LigneCCAM>;
using SeanceDepl = SeanceDe<LigneActe>;

template <>
uint16_t SeanceDe<LigneCCAM>::controlerExoFacture(Facture& facture, Tarification& tarification);

class Facture {
 public:
  Facture() = default;
  // The header values, the lines (each as its own kind) and the chains are duplicated; the
  // copy's chains are rebuilt over the copy's own lines.
  Facture(const Facture& autre);
  Facture& operator=(const Facture& autre);
  ~Facture();

  // Appends the line and takes it; raises the invoice's disengagement flag with the line's.
  void ajouterLigne(std::unique_ptr<LigneActe> ligne);
  // The current lines are destroyed, then a duplicate of each given line that is not null is
  // appended.
  void copyLignes(const LigneActe* const* lignes, unsigned short nombre);
  void clearLignes();
  unsigned short nombreLignes() const { return static_cast<unsigned short>(lignes_.size()); }
  LigneActe* ligne(unsigned short i) const { return lignes_[i].get(); }

  // Rebuilds the association chain over the act-coding lines.
  void grouperParAssociations();
  // Rebuilds the session chain (act-coding lines) and the per-date chain (every line).
  void grouperParDates();
  // The act of the act-coding line that precedes line `index` on the same date, or null: the
  // nearest act-coding line before it decides.
  const Code* getActeCcamParent(unsigned short index) const;
  // Attaches line `index` to the principal line of the line before it (that line's own
  // principal, else that line): 0; REGLES_ERR_DATE_RATTACHEMENT when the dates differ (the
  // attachment stays). Nothing for index 0 or past the lines.
  uint16_t setActeRattachement(unsigned short index);
  void dump() const;

  // Runs every rule of the engine over the invoice: grouping, then the lines' regulation, the
  // invoice's, the associations', the unit prices, the acts of highest price, the bases and,
  // unless the nature of insurance is "MA", "AT" or "SG", the exonerations. A breach is appended
  // to `erreurs` and the run goes on; the first non-zero status ends the run and is returned
  // (the errors found until then stay in the list). natureAssurance is set before.
  uint16_t controler(Reglementation& reglementation, Tarification& tarification, TypeListe<Erreur>& erreurs);
  // The same-day rules of every act-coding line, each over the line's session.
  uint16_t controlerReglementation(Reglementation& reglementation, TypeListe<Erreur>& erreurs);
  // The exoneration of the sessions, then each line's exoneration in its session.
  uint16_t controlerExoFacture(Tarification& tarification, TypeListe<Erreur>& erreurs);
  // Records the working error of an invoice rule run for the line `numero` of date `date`: the
  // line becomes the error's first line, and the lines of the session of that date take the
  // forcing indicator and the non-verifiable rules. The working error is emptied.
  uint16_t traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, const Nombre& numero, const Date& date,
                         Regles& regles);

  AssociationCCAM* associations() const { return associations_.get(); }
  Seance* seances() const { return seances_.get(); }
  SeanceDepl* seancesDepl() const { return seancesDepl_.get(); }
  // Dropping a chain also drops the references of the invoice's lines to its elements, so that
  // no line keeps pointing into a destroyed chain.
  void copyAssociations(const AssociationCCAM* a);
  void clearAssociations();
  void copySeances(const Seance* s);
  void clearSeances();
  void copySeancesDepl(const SeanceDepl* s) { seancesDepl_ = s ? std::make_unique<SeanceDepl>(*s) : nullptr; }
  void clearSeancesDepl() { seancesDepl_.reset(); }
  bool topDebrayage() const { return topDebrayage_; }

#define REGLES_VALEUR_FACTURE(Type, Nom, champ)                                        \
  void copy##Nom(const Type* v) { champ = v ? std::optional<Type>(*v) : std::nullopt; } \
  void copy##Nom(const Type& v) { champ = v; }                                         \
  void clear##Nom() { champ.reset(); }                                                 \
  const Type* lire##Nom() const { return champ ? &*champ : nullptr; }
  REGLES_VALEUR_FACTURE(Code, NumeroPS, numeroPS_)
  REGLES_VALEUR_FACTURE(Code, ConventionPS, conventionPS_)
  REGLES_VALEUR_FACTURE(Code, SpecialitePS, specialitePS_)
  REGLES_VALEUR_FACTURE(Code, AgrementRadio, agrementRadio_)
  REGLES_VALEUR_FACTURE(Code, CaissePS, caissePS_)
  REGLES_VALEUR_FACTURE(Date, DateNaissance, dateNaissance_)
  REGLES_VALEUR_FACTURE(Code, TiersPayant, tiersPayant_)
  REGLES_VALEUR_FACTURE(Code, NatureAssurance, natureAssurance_)
#undef REGLES_VALEUR_FACTURE

 private:
  void viderChaines();
  // Duplicated lines still refer to the chains of the invoice they came from: they are
  // forgotten until this invoice groups its own.
  void oublierGroupes();

  std::optional<Code> numeroPS_, conventionPS_, specialitePS_, agrementRadio_, caissePS_;
  std::optional<Date> dateNaissance_;
  std::optional<Code> tiersPayant_;
  std::vector<std::unique_ptr<LigneActe>> lignes_;
  std::unique_ptr<AssociationCCAM> associations_;
  std::unique_ptr<Seance> seances_;
  std::unique_ptr<SeanceDepl> seancesDepl_;
  std::optional<Code> natureAssurance_;
  bool topDebrayage_ = false;
};
