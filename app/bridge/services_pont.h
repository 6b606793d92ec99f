#pragma once
// Services of the card-system bridge that its configuration, call marker, error reporting and
// call routes rely on, behind installable functions: the warning capture, the dispatcher's
// command state, the message box, the dated journal, the XML form of a profile file, the
// birth-date correction of the patient rights and the CPS cryptographic library. Their owners
// install the real ones at start-up; until then each falls back as its comment says, "not
// available" meaning a line "Service Pont.<name> non disponible dans cette version" in the
// analysis trace.
#include <cstdint>

// Shows a message box of that kind and title when `afficher` is set (and no host program is
// driving the application), and records the warning. Fallback: the analysis trace.
using CapturerSignalement_Fonction = void (*)(int64_t fenetre, const char* message,
                                              const char* titre, int32_t type, int32_t afficher);
// The dispatcher's command-mode flags (bit 0: the command was sent by a host program).
// Fallback: 0.
using ModeKOB_Fonction = uint64_t (*)();
// Sets the dispatcher's command-mode flags. Fallback: nothing.
using DefinirModeKOB_Fonction = void (*)(uint64_t mode);
// 1 while an interactive command runs (Interact_en_cours). Fallback: 0.
using InteractionEnCours_Fonction = uint32_t (*)();
// The window of the caller awaiting the command's result (hwndReturn), 0 for none. Fallback: 0.
using FenetreRetour_Fonction = int64_t (*)();
// Message box: flags 0x02 warning, 0x08 error, 0x10 question, 0x20 buttons "Oui"/"Non", 0x80
// second button by default; answers 1 (OK), 2 ("Oui"), 3 ("Non" or cancelled). Fallback: the
// analysis trace, answer 1.
using BoiteMessage_Fonction = int32_t (*)(int64_t fenetre, const char* texte, const char* titre,
                                          int32_t drapeaux);
// Dated journal: one line with its marker; a whole file copied in. Fallback: not available
// (named in the analysis trace).
using JournalEcrireDate_Fonction = void (*)(const char* marqueur, const char* texte);
using JournalEcrireFichier_Fonction = void (*)(const char* chemin);
// Writes the XML form of a profile file beside it. Fallback: not available.
using ConvertirParEnXML_Fonction = void (*)(const char* chemin);
// Corrects in place the birth dates of the beneficiaries of a patient rights zone. Fallback:
// not available (the zone is left as read).
using CorrigerDateNaissance_Fonction = void (*)(uint8_t* zone, uint64_t longueur);
// Opens the CPS PKCS#11 module; 0 when opened. Fallback: not available, 0xFFFF.
using ChargerCryptolib_Fonction = uint32_t (*)();

inline constexpr uint64_t kModeKOBCommandeHote = 0x1;

struct ServicesPont {
  CapturerSignalement_Fonction capturer_signalement = nullptr;
  ModeKOB_Fonction mode_kob = nullptr;
  DefinirModeKOB_Fonction definir_mode_kob = nullptr;
  InteractionEnCours_Fonction interaction_en_cours = nullptr;
  FenetreRetour_Fonction fenetre_retour = nullptr;
  BoiteMessage_Fonction boite_message = nullptr;
  JournalEcrireDate_Fonction journal_ecrire_date = nullptr;
  JournalEcrireFichier_Fonction journal_ecrire_fichier = nullptr;
  ConvertirParEnXML_Fonction convertir_par_en_xml = nullptr;
  CorrigerDateNaissance_Fonction corriger_date_naissance = nullptr;
  ChargerCryptolib_Fonction charger_cryptolib = nullptr;
};

// Installs the services (a null member keeps the fallback); answers the previous ones.
ServicesPont Pont_DefinirServices(const ServicesPont& services);

void CapturerSignalement(int64_t fenetre, const char* message, const char* titre, int32_t type,
                         int32_t afficher);
uint64_t Pont_ModeKOB();
void Pont_DefinirModeKOB(uint64_t mode);
uint32_t Pont_InteractionEnCours();
int64_t Pont_FenetreRetour();
int32_t Pont_BoiteMessage(int64_t fenetre, const char* texte, const char* titre,
                          int32_t drapeaux);
void Pont_JournalEcrireDate(const char* marqueur, const char* texte);
void Pont_JournalEcrireFichier(const char* chemin);
void Pont_ConvertirParEnXML(const char* chemin);
void Pont_CorrigerDateNaissance(uint8_t* zone, uint64_t longueur);
uint32_t Pont_ChargerCryptolib();
