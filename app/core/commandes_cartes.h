#pragma once
// The card-reading commands of the dispatcher: they fill the global card zones that every
// invoice and teleservice command needs, from the cards (CPS card, patient card) through the
// bridge's wrappers, or from the practitioner and patient files when no card is read, and they
// answer host programs with the card's identity.
//
//   42   IDM_LIRE_PS          practitioner card read ('P' + identifier); 942 enters it after
//                             its capture-mode and relay checks (the card watch), 9141
//                             IDM_RESET_KOB after reloading the card-system frameworks
//   43   IDM_LIRE_PRATICIEN   practitioner from the PS flux ('P' + billing number)
//   44   IDM_LIRE_PS_AUX      auxiliary practitioner card ('P' + `Numéro` and `Clé` of "PS_Aux")
//   45   IDM_LIRE_ORB         patient card read with rights ('V', or 'W' with bit 0x8)
//   46   IDM_LIRE_PATIENT     patient from the OB flux ('V' / 'W')
//   50   IDM_OB_HIST          patient of a stored invoice, degraded modes only ('V' / 'W')
//   87   IDM_SELE_ORB_RNK     beneficiary rank, given by a host or chosen by the user ('K')
//   88   IDM_CARTES_STATUS    card status ('?' + letters)
//
// Fallbacks: a practitioner read that finds no usable card (0x800C, 0xF001, 0x400, 0xF101) in
// operating mode 'D', 'G', 'I' or 'M' defines the practitioner from the PS flux instead; a
// patient read that finds none (0x800C, 0xF011, 0x400, 0xF101) in mode 'G', 'I' or 'M' defines
// the patient from the OB flux (unless the parameter holds 'W'), and in mode 'T' tries the read
// once more (queued) before reporting. A read in command mode that answers the configured
// `Erreur_CPS` / `Erreur_OB` of "Paramètres" is an expected failure: nothing reported.
//
// The CPS card-holder code (four leading digits of the parameter, with interaction bit 0x2 or
// 0x4) is only passed to the card and kept for the next signature (etat_cartes.h): the traces
// say only whether a code was given, the working copy is wiped after the read, and the digits
// are masked in the parameter once the command no longer needs them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commande.h"

// What these commands ask of the practitioner, patient, invoice-builder, batch, teleservice
// and relay subsystems. Until their owners install them each fails visibly (named in the
// analysis trace, the command taking its failure path); the relay and online-rights states
// answer "not running", and the CPS session operations are the card side's own.
struct ServicesCommandesCartes {
  // Practitioners. PS_PreparerLecture: sets the simulation case, reads the two reader
  // resources (64 bytes each), settles the code (13 bytes, in/out); 0. PS_ChoisirSituation:
  // the billing situation from the card data in the zone (capacity, in/out used length); 0
  // when found. PS_DefinirDepuisFluxPS: a practitioner zone from PS.xml or PS.par (released by
  // the caller with Appel_KOB_LibererZoneMem); 0 when defined.
  int32_t (*PS_PreparerLecture)(int32_t cas, int64_t fenetre, char* ressource_ps,
                                char* ressource_lecteur, char* code) = nullptr;
  int32_t (*PS_ChoisirSituation)(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                                 uint64_t* utilise) = nullptr;
  int32_t (*PS_EcrireInfosCPS)(const char* fichier) = nullptr;
  int32_t (*PS_SelectionnerFichier)(const char* nom) = nullptr;
  int32_t (*PS_DefinirDepuisFluxPS)(int64_t fenetre, uint8_t** zone, uint64_t* longueur) = nullptr;
  int32_t (*PS_AuxiliaireValider)(int64_t fenetre, const uint8_t* zone, uint64_t longueur) = nullptr;
  void (*NumeroFacturationPS)(const uint8_t* zone, uint64_t utilise, char* sortie,
                              std::size_t taille) = nullptr;
  // The identifier a CPS read answers: billing number, key and national identifier padded to 20.
  void (*IdentifiantPS)(const uint8_t* zone, uint64_t utilise, char* sortie,
                        std::size_t taille) = nullptr;
  // Patients. DefinirDateLecture: sets the simulation case, reads the two reader resources,
  // gives the reading date (9 bytes, AAAAMMJJ, in/out); 0. SelectionnerBeneficiaire: the
  // user's choice among the card's beneficiaries (no choice with fewer than two), stored as
  // the selected rank; 0 when one was chosen. DefinirRangBeneficiaire: stores the rank, bounded
  // by the card's beneficiaries. TexteBeneficiaire: the patient key of a rank (0: the selected
  // one). Patient_DefinirDepuisFlux: a patient record from the OB flux (released with
  // Appel_KOB_LibererZoneMem); 0 when defined.
  int32_t (*Patient_SelectionnerFichier)(const char* nom) = nullptr;
  int32_t (*Patient_DefinirDepuisFlux)(int64_t fenetre, uint8_t** zone, uint64_t* longueur) = nullptr;
  int32_t (*DefinirDateLecture)(int32_t cas, char* ressource_ps, char* ressource_lecteur,
                                char* date, int32_t lecture) = nullptr;
  int32_t (*SelectionnerBeneficiaire)(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                      int32_t drapeau) = nullptr;
  int32_t (*DefinirRangBeneficiaire)(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                                     int32_t rang) = nullptr;
  int32_t (*EcrirePatientPar)(int64_t fenetre, const uint8_t* carte, uint64_t longueur_carte,
                              const uint8_t* droits, uint64_t longueur_droits) = nullptr;
  void (*TexteBeneficiaire)(const uint8_t* zone, uint64_t utilise, int32_t rang, char* sortie,
                            std::size_t taille) = nullptr;
  // Invoice builder and batches: the patient record of a stored invoice (released with
  // Appel_KOB_LibererZoneMem; 0 when read), and the acts of that invoice reloaded.
  int32_t (*Facture_RelirePatient)(int64_t fenetre, uint8_t** zone, uint64_t* longueur) = nullptr;
  int32_t (*Facture_RechargerActes)(int64_t fenetre) = nullptr;
  // Teleservices run after a patient is read or defined.
  int32_t (*ADRi_EnCours)() = nullptr;
  int32_t (*ADRi_Requete)(int64_t fenetre, int32_t drapeaux) = nullptr;
  int32_t (*INSi_RequetePatient)(int64_t fenetre) = nullptr;
  void (*INSi_EffacerReponse)() = nullptr;
  int32_t (*ALDi_RequeteAutomatique)(int64_t fenetre) = nullptr;
  void (*ALDi_EffacerReponse)() = nullptr;
  int32_t (*ECarte_ContexteAuthentification)(int64_t fenetre) = nullptr;
  void (*ECarte_LibererReponse)() = nullptr;
  // The remote reader relay: 1 while it runs; its run (0 when it failed).
  int32_t (*Relais_Actif)() = nullptr;
  int32_t (*Relais_LecteurDistant)(int64_t fenetre) = nullptr;
  // The current CPS session (the card side's): closed, then opened with the kept code.
  void (*Cps_FermerSessionCourante)() = nullptr;
  uint16_t (*Cps_OuvrirSessionCourante)(const char* code) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesCommandesCartes CommandesCartes_DefinirServices(const ServicesCommandesCartes& services);

// Wires commands 42, 43, 44, 45, 46, 50, 87, 88, 942 and 9141 into the dispatcher, and puts the
// card side's CPS session in place.
void CommandesCartes_Installer();

// What the parameter gives the card reads (pure: the parameter is outside input).
// The code: four leading digits, "L" (typed at the reader) for a parameter starting with 'H'
// when `lettre_h` is set, else empty.
std::string ParametreCartes_Code(const char* parametre, bool lettre_h);
// The patient read's reference date as AAAAMMJJ, empty for none: a parameter of 12
// characters whose first four are digits gives characters 5 to 12, one of 8 characters is the
// date itself, one longer than 9 with "/R" gives what follows the marker; the date is
// "JJ/MM/AA" (any separators), years below 50 in the 2000s. An unreadable date gives none.
std::string ParametreCartes_Date(const char* parametre);
// The practitioner or patient file named by "/PS_<id>" or "/OB_<id>" ("PS_<id>.par"): the
// offset of the marker, or npos; `nom` empty when the id cannot name a file of the interface
// folder (empty, too long, or holding "/", "\" or "..").
std::size_t ParametreCartes_Fichier(const char* parametre, const char* marqueur, std::string* nom);

// The patient zones built from a patient-card output (card layout, or compact layout): the
// record into `carte` (capacity: the output's length) and the card layout into `droits`
// (twice it), the empty groups 106 added after a read that answered 0xF001 or 0xF005. Both
// zones are released first and allocated here. 0 built, 1 allocation failure, 2 no
// beneficiary in either layout (both zones released).
int32_t ZonesPatient_DepuisSortie(const uint8_t* sortie, uint64_t longueur, uint16_t statut,
                                  ZoneGroupes& carte, ZoneGroupes& droits);

// FOR TESTS ONLY: the patient read's retry counter back to 0.
void CommandesCartes_ReinitialiserPourTests();
