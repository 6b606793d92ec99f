#pragma once
// Act records of the act-coding referential: an act (NiveauActe), its activities
// (NiveauActivite) and each activity's treatment phases (NiveauPhase), each level with the data
// that never change and a chain of date-effective histories (historiques_niveau.h).
//
// An act owns everything below it. Copy construction and assignment are deep: the copy shares
// nothing with its source and holds as many histories. A new dated version is the separate
// operation `nouvelleVersion`: a copy of the newest history put at the head of the chain.
//
// Reading bounds every count by the bytes left in the file before anything is allocated: a
// count whose smallest elements would not fit is a format error, never a large allocation.
#include <cstdint>
#include <memory>
#include <vector>

#include "date.h"
#include "historiques_niveau.h"
#include "ligne_table.h"

class Lecteur;
class Ecrivain;

struct NatureAssurance {
  Fixe<2> code;
  static constexpr std::size_t TAILLE = 2;
  void dump(unsigned short module) const;
  bool operator==(const NatureAssurance&) const = default;
};
struct AgrementRadio {
  Fixe<2> code;
  static constexpr std::size_t TAILLE = 2;
  void dump(unsigned short module) const;
  bool operator==(const AgrementRadio&) const = default;
};
struct RMO {
  Fixe<5> code;
  static constexpr std::size_t TAILLE = 5;
  void dump(unsigned short module) const;
  bool operator==(const RMO&) const = default;
};
struct ExtensionDocumentaire {
  char code = ' ';
  static constexpr std::size_t TAILLE = 1;
  void dump(unsigned short module) const;
  bool operator==(const ExtensionDocumentaire&) const = default;
};
struct DentIncompatible {
  Fixe<2> code;
  static constexpr std::size_t TAILLE = 2;
  void dump(unsigned short module) const;
  bool operator==(const DentIncompatible&) const = default;
};

class NiveauPhase {
 public:
  NiveauPhase() = default;
  explicit NiveauPhase(unsigned short nombreDentsIncompatibles);
  NiveauPhase(const NiveauPhase& source);
  NiveauPhase& operator=(const NiveauPhase& source);
  NiveauPhase(NiveauPhase&&) noexcept = default;
  NiveauPhase& operator=(NiveauPhase&&) noexcept = default;
  virtual ~NiveauPhase() = default;

  uint16_t lireNiveauPhase(Lecteur* lecteur);
  uint16_t ecrireNiveauPhase(Ecrivain* ecrivain) const;
  // The history in force at `date`: 0, or VOD_ERR_HISTORIQUE.
  uint16_t chercherHistorique(HistoriqueNiveauPhase** historique, const Date& date) const;
  unsigned short nombreHistoriques() const;
  // A copy of the newest history put at the head of the chain; the caller then gives it its
  // date of effect and values. VOD_ERR_HISTORIQUE when the chain is empty.
  uint16_t nouvelleVersion(HistoriqueNiveauPhase** nouvelle);
  void dump(unsigned short module) const;

  void copyDentsIncompatibles(const DentIncompatible* source, unsigned short n);
  void copyHistoNiveauPhase(const HistoriqueNiveauPhase* source);
  void clearDentsIncompatibles() { dentsIncompatibles.clear(); }
  void clearHistoNiveauPhase() { histoNiveauPhase.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 2 + 2 + 2 + 2 + HistoriqueNiveauPhase::TAILLE_MINIMALE;

  char codePhase = ' ';
  Fixe<2> nombreDents;
  uint16_t ageMinimum = 0;
  uint16_t ageMaximum = 0;
  std::vector<DentIncompatible> dentsIncompatibles;
  std::unique_ptr<HistoriqueNiveauPhase> histoNiveauPhase;
};

class NiveauActivite {
 public:
  NiveauActivite() = default;
  NiveauActivite(unsigned short nombrePhases, unsigned short nombreAgrementsRadio,
                 unsigned short nombreRMO);
  NiveauActivite(const NiveauActivite& source);
  NiveauActivite& operator=(const NiveauActivite& source);
  NiveauActivite(NiveauActivite&&) noexcept = default;
  NiveauActivite& operator=(NiveauActivite&&) noexcept = default;
  virtual ~NiveauActivite() = default;

  uint16_t lireNiveauActivite(Lecteur* lecteur);
  uint16_t ecrireNiveauActivite(Ecrivain* ecrivain) const;
  // The phase of code `code`: 0 with the phase (owned by the activity), or VOD_ERR_ABSENT.
  uint16_t chercherNiveauPhase(char code, NiveauPhase** phase);
  uint16_t chercherHistorique(HistoriqueNiveauActivite** historique, const Date& date) const;
  unsigned short nombreHistoriques() const;
  uint16_t nouvelleVersion(HistoriqueNiveauActivite** nouvelle);
  void dump(unsigned short module) const;

  void copyAgrementsRadios(const AgrementRadio* source, unsigned short n);
  void copyRecommendations(const RMO* source, unsigned short n);
  void copyExtensionsDocumentaires(const ExtensionDocumentaire* source, unsigned short n);
  void copyPhases(const NiveauPhase* source, unsigned short n);
  void copyHistoNiveauActivite(const HistoriqueNiveauActivite* source);
  void clearAgrementsRadios() { agrementsRadios.clear(); }
  void clearRecommendations() { recommendations.clear(); }
  void clearExtensionsDocumentaires() { extensionsDocumentaires.clear(); }
  void clearPhases() { phases.clear(); }
  void clearHistoNiveauActivite() { histoNiveauActivite.reset(); }

  static constexpr std::size_t TAILLE_MINIMALE = 1 + 2 + 2 + 2 + 2 + HistoriqueNiveauActivite::TAILLE_MINIMALE + 2;

  char codeActivite = ' ';
  std::vector<AgrementRadio> agrementsRadios;
  std::vector<RMO> recommendations;
  std::vector<ExtensionDocumentaire> extensionsDocumentaires;
  std::unique_ptr<HistoriqueNiveauActivite> histoNiveauActivite;
  std::vector<NiveauPhase> phases;
};

class NiveauActe {
 public:
  NiveauActe() = default;
  NiveauActe(unsigned short nombreActivites, unsigned short nombreNaturesAssurance);
  NiveauActe(const NiveauActe& source);
  NiveauActe& operator=(const NiveauActe& source);
  virtual ~NiveauActe() = default;

  // Reads the act record at the reader's position into this act, constructed empty: 0,
  // VOD_ERR_LECTURE when a check fails, or the failing reader's status. What was read before a
  // failure stays; the caller discards the act.
  uint16_t lireNiveauActe(Lecteur* lecteur);
  uint16_t ecrireNiveauActe(Ecrivain* ecrivain) const;
  uint16_t chercherActivite(char code, NiveauActivite** activite);
  uint16_t chercherHistorique(HistoriqueNiveauActe** historique, const Date& date) const;
  unsigned short nombreHistoriques() const;
  uint16_t nouvelleVersion(HistoriqueNiveauActe** nouvelle);
  void dump(unsigned short module) const;

  void copyLibelleCourt(const char* texte);
  void copyLibelleLong(const char* texte);
  void copyConditionsGenerales(const char* texte);
  void copyConditionsNotes(const char* texte);
  void copyNatureAssurances(const NatureAssurance* source, unsigned short n);
  void copyNiveauActivite(const NiveauActivite* source, unsigned short n);
  void copyHistoNiveauActe(const HistoriqueNiveauActe* source);
  void clearLibelleCourt() { libelleCourt.reset(); }
  void clearLibelleLong() { libelleLong.reset(); }
  void clearConditionsGenerales() { conditionsGenerales.reset(); }
  void clearNotes() { notes.reset(); }
  void clearNaturesAssurances() { naturesAssurances.clear(); }
  void clearActivites() { activites.clear(); }
  void clearHistoNiveauActe() { histoNiveauActe.reset(); }

  Fixe<13> codeStructure;
  TexteVariable libelleCourt;
  TexteVariable libelleLong;
  char typeActe = ' ';
  TexteVariable conditionsGenerales;
  TexteVariable notes;
  char sexeCompatible = ' ';
  uint32_t codeMenu = 0;
  Date dateCreation;
  Date dateFin;
  char fraisDeplacement = ' ';
  std::vector<NatureAssurance> naturesAssurances;
  std::vector<NiveauActivite> activites;
  std::unique_ptr<HistoriqueNiveauActe> histoNiveauActe;
};
