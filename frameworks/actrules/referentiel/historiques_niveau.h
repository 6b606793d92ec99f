#pragma once
// Date-effective histories of acts, activities and phases: each level holds a chain of versions,
// newest first, each in force from its date of effect until the day before the next newer one.
//
// A history owns its lists and the rest of its chain. Copying a history copies its values and
// lists only; putting a new version at the head of a chain is the one operation
// `nouvelleVersion` of the owning level (niveau_acte.h), so no history is ever owned twice.
#include <cstdint>
#include <memory>
#include <vector>

#include "date.h"
#include "ligne_table.h"

class Lecteur;
class Ecrivain;

// Element records of the histories.
struct ExonerationTM {
  char code = ' ';
  static constexpr std::size_t TAILLE = 1;
  void dump(unsigned short module) const;
  bool operator==(const ExonerationTM&) const = default;
};
struct Procedure {
  Fixe<13> code;
  static constexpr std::size_t TAILLE = 13;
  void dump(unsigned short module) const;
  bool operator==(const Procedure&) const = default;
};
struct Incompatibilite {
  Fixe<13> code;
  static constexpr std::size_t TAILLE = 13;
  void dump(unsigned short module) const;
  bool operator==(const Incompatibilite&) const = default;
};
struct ForfaitCMU {
  Fixe<3> codeForfaitCMU;
  Date dateDebut;
  Date dateFin;  // the zero date when open-ended
  static constexpr std::size_t TAILLE = 3 + 4 + 4;
  void dump(unsigned short module) const;
};
struct ModificateurApplicable {
  char code = ' ';
  static constexpr std::size_t TAILLE = 1;
  void dump(unsigned short module) const;
  bool operator==(const ModificateurApplicable&) const = default;
};
struct ClasseSpecialiteExecutant {
  Fixe<2> code;
  static constexpr std::size_t TAILLE = 2;
  void dump(unsigned short module) const;
  bool operator==(const ClasseSpecialiteExecutant&) const = default;
};
struct Association {
  Fixe<13> codeActe;
  char regleTarifaire = ' ';
  static constexpr std::size_t TAILLE = 13 + 1;
  void dump(unsigned short module) const;
  bool operator==(const Association&) const = default;
};
struct GrillePU {
  uint16_t codeGrille = 0;
  double prixUnitaire = 0;
  static constexpr std::size_t TAILLE = 2 + 8;
  void dump(unsigned short module) const;
};

// Shared by the three history classes: the chain link, released iteratively (a long chain read
// from a file must not exhaust the stack).
template <class H>
class Chainon {
 public:
  Chainon() = default;
  Chainon(const Chainon&) {}  // a copy is not linked: see nouvelleVersion
  Chainon& operator=(const Chainon&) { return *this; }
  virtual ~Chainon() { libererSuite(); }

  H* suivant() const { return suivant_.get(); }
  void lier(std::unique_ptr<H> suite) {
    libererSuite();
    suivant_ = std::move(suite);
  }
  std::unique_ptr<H> detacher() { return std::move(suivant_); }
  // Releases every older history after this one.
  void libererSuite() {
    std::unique_ptr<H> h = std::move(suivant_);
    while (h) h = h->detacher();
  }

 private:
  std::unique_ptr<H> suivant_;
};

class HistoriqueNiveauActe : public Chainon<HistoriqueNiveauActe> {
 public:
  HistoriqueNiveauActe() = default;
  HistoriqueNiveauActe(unsigned short nombreCodesExoTM, unsigned short nombreProcedures,
                       unsigned short nombreIncompatibilites, unsigned short nombreForfaitsCMU);
  // Values and lists; the copy is not linked to any chain.
  HistoriqueNiveauActe(const HistoriqueNiveauActe&) = default;
  HistoriqueNiveauActe& operator=(const HistoriqueNiveauActe&) = default;
  ~HistoriqueNiveauActe() override = default;

  uint16_t lireHistorique(Lecteur* lecteur);
  uint16_t ecrireHistorique(Ecrivain* ecrivain) const;
  void dump(unsigned short module) const;

  void copyExonerationTM(const ExonerationTM* source, unsigned short n);
  void copyProcedure(const Procedure* source, unsigned short n);
  void copyIncompatibilite(const Incompatibilite* source, unsigned short n);
  void copyForfaitsCMU(const ForfaitCMU* source, unsigned short n);
  void clearCodesExoTM() { codesExoTM.clear(); }
  void clearProcedures() { procedures.clear(); }
  void clearIncompatibilites() { incompatibilites.clear(); }
  void clearForfaitsCMU() { forfaitsCMU.clear(); }
  void clearHistoActeSuivant() { libererSuite(); }
  HistoriqueNiveauActe* histoActeSuivant() const { return suivant(); }

  // Smallest record in a file: a date, two codes, one TM code and three empty lists.
  static constexpr std::size_t TAILLE_MINIMALE = 4 + 1 + 1 + 2 + 1 + 2 + 2 + 2;

  Date dateEffet;
  char admissionRemboursement = ' ';
  char ententePrealable = ' ';
  std::vector<ExonerationTM> codesExoTM;
  std::vector<Procedure> procedures;
  std::vector<Incompatibilite> incompatibilites;
  std::vector<ForfaitCMU> forfaitsCMU;
};

class HistoriqueNiveauActivite : public Chainon<HistoriqueNiveauActivite> {
 public:
  HistoriqueNiveauActivite() = default;
  HistoriqueNiveauActivite(unsigned short nombreModificateurs,
                           unsigned short nombreClassesSpecialites, unsigned short nombreAssociations);
  HistoriqueNiveauActivite(const HistoriqueNiveauActivite&) = default;
  HistoriqueNiveauActivite& operator=(const HistoriqueNiveauActivite&) = default;
  ~HistoriqueNiveauActivite() override = default;

  uint16_t lireHistorique(Lecteur* lecteur);
  uint16_t ecrireHistorique(Ecrivain* ecrivain) const;
  void dump(unsigned short module) const;

  void copyModificateurs(const ModificateurApplicable* source, unsigned short n);
  void copyClassesSpecialites(const ClasseSpecialiteExecutant* source, unsigned short n);
  void copyAssociations(const Association* source, unsigned short n);
  void clearModificateurs() { modificateurs.clear(); }
  void clearClassesSpecialites() { classesSpecialites.clear(); }
  void clearAssociations() { associations.clear(); }
  void clearHistoActiviteSuivant() { libererSuite(); }
  HistoriqueNiveauActivite* histoActiviteSuivant() const { return suivant(); }

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 2 + 3 + 2 + 2 + 2 + 2;

  Date dateEffet;
  Fixe<2> categorieMedicale;
  Fixe<3> codeRegroupement;
  std::vector<ModificateurApplicable> modificateurs;
  std::vector<ClasseSpecialiteExecutant> classesSpecialites;
  std::vector<Association> associations;
};

class HistoriqueNiveauPhase : public Chainon<HistoriqueNiveauPhase> {
 public:
  HistoriqueNiveauPhase() = default;
  HistoriqueNiveauPhase(const HistoriqueNiveauPhase&) = default;
  HistoriqueNiveauPhase& operator=(const HistoriqueNiveauPhase&) = default;
  ~HistoriqueNiveauPhase() override = default;

  uint16_t lireHistorique(Lecteur* lecteur);
  uint16_t ecrireHistorique(Ecrivain* ecrivain) const;
  void dump(unsigned short module) const;

  void copyGrillesPU(const GrillePU* source, unsigned short n);
  void clearGrillesPU() { grillesPU.clear(); }
  void clearHistoPhaseSuivant() { libererSuite(); }
  HistoriqueNiveauPhase* histoPhaseSuivant() const { return suivant(); }

  static constexpr std::size_t TAILLE_MINIMALE = 4 + 6 * 8 + 2;

  Date dateEffet;
  double prixUnitaire = 0;
  double supplementCharge = 0;
  double majorationDOM1 = 1.0;
  double majorationDOM2 = 1.0;
  double majorationDOM3 = 1.0;
  double majorationDOM4 = 1.0;
  std::vector<GrillePU> grillesPU;
};
