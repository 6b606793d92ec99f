#pragma once
// How every tariff and coding rule group reports. A rule is a predicate over the invoice zone;
// the group that runs it reports a failure in one of five kinds, all written to Erreurs.par
// through the bridge:
//   error            Regle_Erreur        KOB_Err_Message, error icon; the group fails
//   error with code  Regle_ErreurCode    KOB_Err_MessageCode (shown "P" + 4 hex digits); fails
//   forcible error   Regle_ErreurForcable  asks DemanderForcageRegle (flags 64); forced: the
//                    forcing letter goes on the act or the invoice and the group goes on;
//                    otherwise (with " (cette règle peut être forcée)" in automatic mode) an
//                    error with code, the group fails
//   warning          Regle_Signalement   CapturerSignalement (warning icon); the group goes on
//   question         Regle_Question      CapturerQuestion: 2 "Oui", 3 "Non"; not shown it takes
//                    the default of its flags (0x80 "Non", otherwise "Oui")
// A report is shown exactly when the current interaction flags (Mode_KOB) lack 0x20, the
// automatic definition of an invoice from the act flux. After a report that may have opened a
// dialog the group asks Regles_Arret() and fails at once when it answers true.
//
// Per-act texts end with " [n]", n the act number (field 1 of its group 1600).
//
// [FSE] Règles of the main profile (default "O"): "N" makes a group answer success whatever it
// reported (Regles_Resultat).
//
// The rule-state word is EtatRegles() (parcours_soins_regles.h), cleared by the general rules.
//
// Acts: Regles_Actes lists the act index entries (group 1600) in order with their act group
// (1610, 1620, 1630) and its occurrence; roles of the act group's fields go through
// zone_facture::RoleDetail (zone_facture_format.h).
#include <cstdint>
#include <string>
#include <vector>

#include "parcours_soins_regles.h"
#include "zone_facture_format.h"

// Interaction flag: automatic definition (no dialogs, answers from the act flux).
inline constexpr uint64_t kInteractionAutomatique = 0x20;
// Message-box flags used by the rules' reports.
inline constexpr int32_t kRegleIconeErreur = 0x08, kRegleIconeAvertissement = 0x02,
                         kRegleIconeQuestion = 0x10, kRegleNonParDefaut = 0x80;
// The default flags a rule hands to DemanderForcageRegle.
inline constexpr int32_t kRegleDrapeauxForcage = 64;

// The current interaction flags (Mode_KOB).
uint64_t Regles_Interaction();
// 1 when the current interaction flags carry the automatic definition.
int32_t Regles_Automatique();
// The "shown" flag of the reports: 1 unless in automatic definition.
int32_t Regles_Affiche();
// 1 when processing must stop after a dialog (ArretDemande).
int32_t Regles_Arret();
// 0 when [FSE] Règles of `profil` (null: the main profile) reads "N", else 1.
int32_t Regles_Actives(const char* profil = nullptr);
// `resultat`, or 1 when the rules are switched off.
int32_t Regles_Resultat(int32_t resultat, const char* profil = nullptr);

// `texte` followed by " [n]".
std::string Regle_TexteActe(const std::string& texte, int32_t numero);

// The five kinds of report. Each returns the group's result after it: 0 fail, 1 go on.
int32_t Regle_Erreur(int64_t fenetre, const std::string& texte, const std::string& titre);
int32_t Regle_ErreurCode(int64_t fenetre, uint16_t code, const std::string& texte,
                         const std::string& titre);
// Where a forced rule leaves its letter: an act (its act group, occurrence and number) or, with
// groupe 0, the invoice.
struct LettreForcage {
  char lettre = 0;
  int32_t groupe = 0;
  int32_t occurrence = 0;
  int32_t numero = 0;
};
int32_t Regle_ErreurForcable(int64_t fenetre, uint16_t code, const std::string& texte,
                             const std::string& titre, const LettreForcage& ou);
int32_t Regle_Signalement(int64_t fenetre, const std::string& texte, const std::string& titre);
// 2 "Oui", 3 "Non". `drapeaux` are the message box's (question icon and buttons are added).
int32_t Regle_Question(int64_t fenetre, const std::string& texte, const std::string& titre,
                       int32_t drapeaux);

// Reads a key of the main profile (default empty), then the same key of the act flux (Actes.par,
// else OBActes.par of the interface directory, else the main profile again) with the first value
// as default. At most taille - 1 bytes and a terminator; answers the length.
int32_t FluxActes_LireChaine(const char* section, const char* cle, char* tampon, uint32_t taille);
std::string FluxActes_Lire(const char* section, const char* cle, uint32_t taille = 1024);

// Field n of occurrence o of group g as text (at most `max` bytes); empty when absent.
std::string Regles_Champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n,
                         std::size_t max = 1024);
// 1 when occurrence 1 of group g is present.
int32_t Regles_Groupe(const uint8_t* zone, uint64_t utilise, int32_t g);

// An act of the invoice: its index entry and its act group.
struct ActeRegles {
  int32_t index = 0;       // occurrence of group 1600
  int32_t numero = 0;      // field 1 of 1600
  int32_t groupe = 0;      // 1610, 1620 or 1630 (field 2 of 1600)
  int32_t occurrence = 0;  // its occurrence (field 3 of 1600)
  // Field of `role` of the act group, empty when the group lacks it.
  std::string champ(const uint8_t* zone, uint64_t utilise, zone_facture::Role role) const;
  // Field n of the first group g of the act's block (from the act group to the next 1600), and
  // that group's occurrence (0 when the block has none).
  int32_t occurrence_bloc(const uint8_t* zone, uint64_t utilise, int32_t g) const;
  std::string champ_bloc(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t n) const;
};
// The act index entries in order; entries without a numeric act group are left out.
std::vector<ActeRegles> Regles_Actes(const uint8_t* zone, uint64_t utilise);
