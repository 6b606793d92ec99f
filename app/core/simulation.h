#pragma once
// Running against recorded or virtual card data, and small values other subsystems share.
//
//   simulation cases   four process-wide numbers (PS, patient card, invoice, configuration)
//                      read at start-up from `Cas_PS`, `Cas_OB`, `Cas_FSE`, `Cas_Config` of
//                      "Paramètres" (default 0: the real card system) and set by the dialog of
//                      command 30 (IDM_CAS_SIMU) for the rest of the run, the profile untouched;
//   virtual card       `Nomfichierorbile1` (a file of the card-system working folder, [COMMUN]
//                      `RepertoireTravail`) and `Numerofichierorbile` ("1" while one is chosen)
//                      of section "Testkob" of the card-system configuration file;
//   coefficient        the decimal factor typed with a tariff value at act entry (0: none);
//   "MSORB"            whether an invoice takes that settlement type.
#include <cstdint>

struct CasSimulation {
  int32_t ps = 0;
  int32_t ob = 0;
  int32_t fse = 0;
  int32_t config = 0;
};
// The case numbers in use.
CasSimulation& Simulation_Cas();
// Reads them from the main profile (start-up).
void Simulation_LireCas();

// The dialog "Définir un cas de simulation": four not-negative integer fields (controls 700 to
// 703) preset with the numbers in use; 1 confirmed (the numbers replaced), 0 cancelled.
int32_t DialogueCasSimulation(int64_t fenetre);

// 1 when the card-system test mode is on (ModeDebugTest) and a virtual patient-card file name
// is configured.
int32_t ModeTest_FichierCarteOrbile();
// The dialog "Définir une carte virtuelle": one optional name (control 500). A name must be a
// file of the card-system working folder ("Carte virtuelle sélectionnée non trouvée" otherwise,
// nothing saved, 0); an empty name removes both keys. 1 saved, 0 cancelled or refused.
int32_t DialogueCarteVirtuelle(int64_t fenetre);

// Keeps the coefficient and answers it; LireCoefficient answers it, or 1.0 when it is 0.
double DefinirCoefficient(double coefficient);
double LireCoefficient();

// 1 when the invoice takes the "MSORB" settlement type: the executing practitioner's speciality
// (field 6 of group 1120) is 37, 38 or of the laboratory class; or it is 60, 61, 62, 66 or 67
// and the LPP lines are all of type S or L, or all derogation codes; or an act is a derogation
// act.
int32_t Facture_ReglementMSORB(const uint8_t* zone, uint64_t longueur);

// What the "MSORB" test asks of the practitioner, pricing and tariff-rules subsystems. Until
// their owners install them each fails visibly (named in the analysis trace) and answers 0.
struct ServicesSimulation {
  int32_t (*est_specialite_lb)(int32_t specialite) = nullptr;
  int32_t (*lpp_classer_types)(const uint8_t* zone, uint64_t longueur) = nullptr;
  int32_t (*lpp_classer_derogations)(const uint8_t* zone, uint64_t longueur) = nullptr;
  int32_t (*contient_acte_derogation)(const uint8_t* zone, uint64_t longueur) = nullptr;
};
ServicesSimulation Simulation_DefinirServices(const ServicesSimulation& services);

// Wires command 30 into the dispatcher.
void Simulation_Installer();
