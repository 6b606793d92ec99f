#pragma once
// The yes/no controls: one regulatory question about an act at the reference date (may this
// speciality perform the act, is the patient's age within the limits, is this nature of
// insurance allowed...). Each handler reads its fields in order (then nothing may be left), runs
// one check of the regulation and leaves the answer in the caller's Booleen; the frame writes
// 'O' or 'N' from it whatever the status, the status telling whether the answer means anything.
#include <cstdint>

#include "date.h"
#include "fonctions.h"
#include "scalaires.h"

class Reglementation;

class FonctionsControler : public Fonctions {
 public:
  using Gestionnaire = uint16_t (FonctionsControler::*)(Booleen& resultat);

  // The regulation rules are borrowed for the call.
  FonctionsControler(const Date& dateReference, ZoneVOD& zone, const SuperGroupe& description,
                     Reglementation& reglementation);

  // The handler of an operation by its name; null when none.
  static Gestionnaire gestionnaire(const char* nom);

  uint16_t C_Ccam(Booleen& resultat);
  uint16_t C_Age_1(Booleen& resultat);
  uint16_t C_Executant(Booleen& resultat);
  uint16_t C_Assurance(Booleen& resultat);
  uint16_t C_Radio(Booleen& resultat);
  uint16_t C_Age_2(Booleen& resultat);
  uint16_t C_ForfaitCMU(Booleen& resultat);

 private:
  Date dateReference_;
  Reglementation& reglementation_;
};
