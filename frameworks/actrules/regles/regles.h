#pragma once
// Regles: what every rule of the engine shares. It reads the referential through the request's
// read view (not owned) and gives the rules four services:
// - filling an Erreur from the rule's row of the referential (error code, label, override code,
//   forcing indicator) with a detail message made from the rule's own message format;
// - whether a rule may still be checked on a line, an association or a session, given the
//   requirements-book references that an earlier overridden error made non-verifiable;
// - the forcing indicators: which of two has priority, which one results when a new one meets
//   the one already on a line;
// - the referential's counter of values that come from the user's modifications.
// Reglementation (regulatory rules) and Tarification (prices, bases, exonerations) add no data.
#include <cstdint>
#include <initializer_list>

#include "erreur.h"
#include "lecture_donnees.h"
#include "liste.h"
#include "substitution.h"

class AssociationCCAM;
class LigneCCAM;
template <class L>
class SeanceDe;
using Seance = SeanceDe<LigneCCAM>;

class Regles {
 public:
  explicit Regles(LectureDonnees* lecture) : lecture_(lecture) {}

  // Fills `erreur` from the rule `identifiant`: its code, label, override code and forcing
  // indicator from the referential, its detail the rule's message format filled with `valeurs`.
  // An unknown rule (or an empty rule table) gives 0xDFFE; any other failure of the referential
  // is returned as it is; either way the error is left as it was.
  uint16_t copierValeurErreur(Erreur& erreur, const char* identifiant,
                              std::initializer_list<regles::ValeurMessage> valeurs = {});
  // The same, the error concerning the lines `prestations`.
  uint16_t copierValeurErreur(Erreur& erreur, const TypeListe<Nombre>& prestations, const char* identifiant,
                              std::initializer_list<regles::ValeurMessage> valeurs = {});

  // Switches the referential's modification counter on or off and restarts it at 0.
  uint16_t activerVerificationModification(bool activer);
  // The values met since the counter was switched on that a user modification overrides.
  uint16_t lireCompteurModification(Nombre& compteur);

  // True when the priority of `a` is at least that of `b`; 0xD002 for an indicator without one.
  uint16_t estIndicateurPrioritaire(const Code& a, const Code& b, bool& reponse);
  // The references made non-verifiable once the error `codeErreur` has been overridden.
  uint16_t rechercherReglesNonVerifiables(const Code& codeErreur, ListeCodes& regles);
  // Whether the rule may be checked on a line carrying `nonVerifiables`, on every line of an
  // association, of a session. A line that carries no list blocks nothing. The failure of the
  // rule's reference lookup is returned with the answer left as it was.
  uint16_t estVerifiable(const char* identifiant, const ListeCodes& nonVerifiables, bool& reponse);
  uint16_t estVerifiable(const char* identifiant, const AssociationCCAM& association, bool& reponse);
  uint16_t estVerifiable(const char* identifiant, const Seance& seance, bool& reponse);
  // The indicator that results when `nouveau` meets `present` (exceptions first, then the
  // greater priority; a tie keeps `present`).
  uint16_t rechercherValeurCombinaisonIndicateurs(const Code& nouveau, const Code& present, Code& resultat);

 protected:
  LectureDonnees* lecture_;

 private:
  uint16_t remplir(Erreur& erreur, const TypeListe<Nombre>* prestations, const char* identifiant,
                   std::initializer_list<regles::ValeurMessage> valeurs);
  // The rule's reference, or the lookup's failure.
  uint16_t reference(const char* identifiant, Code& reference);
  void tracerVerifiable(const char* identifiant, const Code& reference, bool reponse) const;
};

class Tarification : public Regles {
 public:
  explicit Tarification(LectureDonnees* lecture) : Regles(lecture) {}
};
