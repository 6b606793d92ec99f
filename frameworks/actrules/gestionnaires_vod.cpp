// Every family of handlers: the handler object built over the input zone, the description and
// the referential access the frame holds (with the rules objects over it for the controls, the
// single rules and the full control), and the operation its name selects.
#include <cstring>
#include <memory>

#include "cp1252.h"
#include "fonction_controle_complet.h"
#include "fonctions_appliquer.h"
#include "fonctions_consulter.h"
#include "fonctions_controler.h"
#include "fonctions_modifier.h"
#include "reglementation.h"
#include "regles.h"
#include "gestionnaires_vod.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

using namespace vod;

namespace {

// One row of a dispatch table: an operation's name and the pointer to the member function that
// runs it. The pointer's type comes from the class itself, so a row cannot hold a handler of
// another family.
template <class Classe>
struct Entree {
  const char* nom;
  typename Classe::Gestionnaire gestionnaire;
};

// Writes the name and the pointer from one token, so they cannot drift apart: C(CCAM_4a) becomes
// {"CCAM_4a", &FonctionsConsulter::CCAM_4a}, and a method that does not exist fails to compile.
#define C(nom) {#nom, &FonctionsConsulter::nom}
// Row order has no effect, because chercher scans from the start; what counts is that a name
// equals the operation's name exactly.
constexpr Entree<FonctionsConsulter> CONSULTER[] = {
    C(CCAM_1),   C(CCAM_2),   C(CCAM_3),   C(CCAM_4a),  C(CCAM_5),   C(CCAM_6),   C(CCAM_7),    C(CCAM_8),
    C(CCAM_9),   C(CCAM_9_1), C(CCAM_10),  C(CCAM_11),  C(CCAM_12),  C(CCAM_13),  C(CCAM_14),   C(CCAM_15),
    C(CCAM_16a), C(CCAM_18),  C(CCAM_19),  C(CCAM_20),  C(CCAM_22),  C(CCAM_24),  C(CCAM_25),   C(CCAM_30_1),
    C(CCAM_32a), C(CCAM_37),  C(CCAM_39),  C(CCAM_40a), C(CCAM_41),  C(CCAM_42),  C(CCAM_43a),  C(CCAM_44),
    C(CCAM_45),  C(CCAM_46),  C(CCAM_47a), C(CCAM_52a), C(TB02_1),   C(TB02_2),   C(TB06_1),    C(TB06_2),
    C(TB07_1),   C(TB08_1),   C(TB09_1),   C(TB10_1),   C(TB10_2),   C(TB11_1),   C(TB11_2),    C(TB11_3),
    C(TB12_1),   C(TB12_2),   C(TB13_1),   C(TB15_1),   C(TB15_2),   C(TB19_1),   C(TB20_1),    C(TB21_1),
    C(TB22_3),   C(TB23),
};
#undef C
#define M(nom) {#nom, &FonctionsModifier::nom}
constexpr Entree<FonctionsModifier> MODIFIER[] = {
    M(CCAM_37), M(CCAM_39), M(CCAM_42), M(CCAM_47a), M(TB02_1), M(TB07_1),
    M(TB11_1),  M(TB11_2),  M(TB12_1),  M(TB12_2),   M(TB13_1),
};
#undef M
#define A(nom) {#nom, &FonctionsAnnuler::nom}
// TB11 and TB12 have a single row each here, where the modifications have TB11_1, TB11_2, TB12_1
// and TB12_2; a name taken from that table would not be found in this one.
constexpr Entree<FonctionsAnnuler> ANNULER[] = {
    A(CCAM_37), A(CCAM_39), A(CCAM_42), A(CCAM_47a), A(TB02_1), A(TB07_1), A(TB11), A(TB12), A(TB13_1),
};
#undef A
#define Y(nom) {#nom, &FonctionsControler::nom}
constexpr Entree<FonctionsControler> CONTROLER[] = {
    Y(C_Age_1), Y(C_Age_2), Y(C_Assurance), Y(C_Ccam), Y(C_Executant), Y(C_ForfaitCMU), Y(C_Radio),
};
#undef Y
#define R(nom) {#nom, &FonctionsAppliquer::nom}
constexpr Entree<FonctionsAppliquer> APPLIQUER[] = {
    R(C_Association), R(C_Base),         R(C_Compatibilite),  R(C_Dent),
    R(C_ExoActe),     R(C_ExoFacture),   R(C_ExoPrevention),  R(C_Pu),
};
#undef R

// The array is taken by reference so that its size is deduced and the loop covers the whole table.
// The match is exact and case-sensitive, and an unknown name gives a null pointer that the caller
// has to test before the call.
template <class Classe, std::size_t N>
typename Classe::Gestionnaire chercher(const Entree<Classe> (&table)[N], const char* nom) {
  for (const Entree<Classe>& e : table)
    if (std::strcmp(e.nom, nom) == 0) return e.gestionnaire;
  return nullptr;
}

// Common answer when an operation is known by number but its name has no row in the handler table.
// The trace goes to the module of the calling family, and the status tells the frame that nothing
// was run.
uint16_t sansGestionnaire(int module, const char* classe, const Operation& operation) {
  tracer(module, NIVEAU_ERREUR, "%s::%s sans gestionnaire", classe, operation.nom);
  return VOD_ERR_NON_PREVU;
}

}  // namespace

// These lookups are class members, so they stand outside the unnamed namespace while the tables
// they read stay private to this source.
FonctionsConsulter::Gestionnaire FonctionsConsulter::gestionnaire(const char* nom) { return chercher(CONSULTER, nom); }
FonctionsModifier::Gestionnaire FonctionsModifier::gestionnaire(const char* nom) { return chercher(MODIFIER, nom); }
FonctionsAnnuler::Gestionnaire FonctionsAnnuler::gestionnaire(const char* nom) { return chercher(ANNULER, nom); }
FonctionsControler::Gestionnaire FonctionsControler::gestionnaire(const char* nom) { return chercher(CONTROLER, nom); }
FonctionsAppliquer::Gestionnaire FonctionsAppliquer::gestionnaire(const char* nom) { return chercher(APPLIQUER, nom); }

namespace vod {

uint16_t consulter(const Operation& operation, const Date& dateReference, ZoneVOD* zoneEntree,
                   const SuperGroupe& description, LectureDonnees& lecteur, ZoneVOD** zoneSortie) {
  const FonctionsConsulter::Gestionnaire g = FonctionsConsulter::gestionnaire(operation.nom);
  // Returns before *zoneSortie is written, so on this path the caller finds there whatever it had
  // put.
  if (g == nullptr) return sansGestionnaire(MOD_CONSULTATION, "FonctionsConsulter", operation);
  FonctionsConsulter fonctions(dateReference, zoneEntree, description, lecteur);
  // Starts at null so that an operation that builds no zone hands back null. The pointer is passed
  // on whatever the status, which lets the frame release a zone left by an operation that failed.
  ZoneVOD* sortie = nullptr;
  const uint16_t cr = (fonctions.*g)(sortie);
  *zoneSortie = sortie;
  return cr;
}

// A modification answers with its status alone; its effects go through the writer, and the
// effective date is given to the handler when it is built.
uint16_t modifier(const Operation& operation, const Date& dateEffet, ZoneVOD& zoneEntree,
                  const SuperGroupe& description, ModificationDonnees& ecrivain) {
  const FonctionsModifier::Gestionnaire g = FonctionsModifier::gestionnaire(operation.nom);
  if (g == nullptr) return sansGestionnaire(MOD_MODIFICATION, "FonctionsModifier", operation);
  FonctionsModifier fonctions(dateEffet, &zoneEntree, description, ecrivain);
  return (fonctions.*g)();
}

// Unlike a modification, a cancellation receives no date, and its zone stays a pointer because it
// may be null.
uint16_t annuler(const Operation& operation, ZoneVOD* zoneEntree, const SuperGroupe& description,
                 ModificationDonnees& ecrivain) {
  const FonctionsAnnuler::Gestionnaire g = FonctionsAnnuler::gestionnaire(operation.nom);
  if (g == nullptr) return sansGestionnaire(MOD_MODIFICATION, "FonctionsAnnuler", operation);
  FonctionsAnnuler fonctions(zoneEntree, description, ecrivain);
  return (fonctions.*g)();
}

uint16_t controler(const Operation& operation, const Date& dateReference, ZoneVOD& zoneEntree,
                   const SuperGroupe& description, LectureDonnees& lecteur, Booleen& reponse) {
  const FonctionsControler::Gestionnaire g = FonctionsControler::gestionnaire(operation.nom);
  if (g == nullptr) return sansGestionnaire(MOD_REGLES, "FonctionsControler", operation);
  // The rules object is declared before the handler that uses it, so it is destroyed after it.
  Reglementation reglementation(&lecteur);
  FonctionsControler fonctions(dateReference, zoneEntree, description, reglementation);
  return (fonctions.*g)(reponse);
}

// Both rules objects work over the same reader as the handler and live only for this call. No date
// is passed, unlike for the controls.
uint16_t appliquer(const Operation& operation, ZoneVOD& zoneEntree, const SuperGroupe& description,
                   LectureDonnees& lecteur, ZoneVOD** zoneSortie) {
  const FonctionsAppliquer::Gestionnaire g = FonctionsAppliquer::gestionnaire(operation.nom);
  if (g == nullptr) return sansGestionnaire(MOD_REGLES, "FonctionsAppliquer", operation);
  Reglementation reglementation(&lecteur);
  Tarification tarification(&lecteur);
  FonctionsAppliquer fonctions(zoneEntree, description, lecteur, reglementation, tarification);
  ZoneVOD* sortie = nullptr;
  const uint16_t cr = (fonctions.*g)(sortie);
  *zoneSortie = sortie;
  return cr;
}

// There is a single operation here, so no name is looked up and the missing-handler status cannot
// arise. The returned status and the error level are separate results: the first comes back as the
// value, the second through niveau.
uint16_t controleComplet(ZoneVOD& zoneEntree, const SuperGroupe& description, LectureDonnees& lecteur,
                         ZoneVOD** zoneSortie, uint16_t& niveau) {
  Reglementation reglementation(&lecteur);
  Tarification tarification(&lecteur);
  FonctionControleComplet fonction(zoneEntree, description, lecteur, reglementation, tarification);
  ZoneVOD* sortie = nullptr;
  const uint16_t cr = fonction.executer(sortie, niveau);
  *zoneSortie = sortie;
  return cr;
}

}  // namespace vod
