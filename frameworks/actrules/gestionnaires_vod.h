#pragma once
// The handlers of the act-coding interface as the frame calls them: the number of a function's
// root description selects one operation of its family (the fixed tables below); the frame
// builds the family's handler over the input zone, the description and the referential access
// it holds, and runs that operation.
//
// The handlers themselves: consult queries on acts and tables (fonctions_consulter.h),
// modifications and cancellations (fonctions_modifier.h), yes/no controls
// (fonctions_controler.h), single rules (fonctions_appliquer.h) and the full control
// (fonction_controle_complet.h).
#include <cstdint>
#include <span>

#include "zone_vod.h"

class Booleen;
class Date;
class LectureDonnees;
class ModificationDonnees;
class SuperGroupe;

namespace vod {

enum class Famille { consulter, modifier, annuler, controler, appliquer };

// One operation of a family: the function number the descriptions carry and the operation's
// name (the identifier it serves with '-' written '_').
struct Operation {
  uint16_t numero;
  const char* nom;
};

// The operations of a family, in number order.
std::span<const Operation> operations(Famille famille);
// The operation of `numero` in the family; null when the family lists none.
const Operation* trouverOperation(Famille famille, uint16_t numero);

// Each call runs `operation` of its family's handler. The input zone is null where the
// description declares no input (consult, cancel); an output zone is built by the handler and
// given in *zoneSortie (null when none), which the frame then hands over or releases.
uint16_t consulter(const Operation& operation, const Date& dateReference, ZoneVOD* zoneEntree,
                   const SuperGroupe& description, LectureDonnees& lecteur, ZoneVOD** zoneSortie);
uint16_t modifier(const Operation& operation, const Date& dateEffet, ZoneVOD& zoneEntree,
                  const SuperGroupe& description, ModificationDonnees& ecrivain);
uint16_t annuler(const Operation& operation, ZoneVOD* zoneEntree, const SuperGroupe& description,
                 ModificationDonnees& ecrivain);
// Builds the regulation rules over the reader, then runs the control; `reponse` is its answer.
uint16_t controler(const Operation& operation, const Date& dateReference, ZoneVOD& zoneEntree,
                   const SuperGroupe& description, LectureDonnees& lecteur, Booleen& reponse);
// Builds the regulation and tariff rules over the reader, then runs the rule.
uint16_t appliquer(const Operation& operation, ZoneVOD& zoneEntree, const SuperGroupe& description,
                   LectureDonnees& lecteur, ZoneVOD** zoneSortie);
// The full control of an invoice: a status and the highest error level found.
uint16_t controleComplet(ZoneVOD& zoneEntree, const SuperGroupe& description, LectureDonnees& lecteur,
                         ZoneVOD** zoneSortie, uint16_t& niveau);

}  // namespace vod
