#pragma once
// What the practitioner and patient card commands share.
#include <cstdint>
#include <string>

#include "commandes_cartes.h"

namespace cartes {

// The services in place (installed or fallback).
const ServicesCommandesCartes& services();
// Puts the card side's CPS session operations in place (start-up).
void installer_session();

// Panel fields and state lights of the main window.
inline constexpr int32_t kChampEffacer = 1;
inline constexpr int32_t kChampMessage = 2;
inline constexpr int32_t kChampErreur = 3;
inline constexpr int32_t kChampPraticien = 11;
inline constexpr int32_t kChampPatient = 21;
inline constexpr int32_t kChampFacture = 41;
inline constexpr int32_t kPanneauPS = 10;
inline constexpr int32_t kPanneauPatient = 20;
inline constexpr int32_t kDrapeauErreur = 0x08;
inline constexpr int32_t kDrapeauAvertissement = 0x02;

// Interaction bits the card commands read and clear.
inline constexpr uint64_t kBitLirePS = 0x2;
inline constexpr uint64_t kBitLireOrbile = 0x4;
inline constexpr uint64_t kBitSansSelection = 0x8;
inline constexpr uint64_t kBitStatut = 0x1000000;
inline constexpr uint64_t kBitRang = 0x80000;

// Command codes these commands run or post.
inline constexpr int32_t kLirePS = 42;
inline constexpr int32_t kLirePraticien = 43;
inline constexpr int32_t kLirePSAux = 44;
inline constexpr int32_t kLireOrbile = 45;
inline constexpr int32_t kLirePatient = 46;
inline constexpr int32_t kCommande47 = 47;
inline constexpr int32_t kOBHist = 50;
inline constexpr int32_t kCommande13 = 13;
inline constexpr int32_t kMajInstall = 14;
inline constexpr int32_t kIMTi = 403;
inline constexpr int32_t kQrCode = 420;

// Results of the card reads that mean "no usable card".
inline constexpr uint16_t kSansCarte = 0x800C;
inline constexpr uint16_t kCarteCPSAbsente = 0xF001;
inline constexpr uint16_t kCarteOrbileAbsente = 0xF011;
inline constexpr uint16_t kCarteIncomplete = 0xF005;
inline constexpr uint16_t kNonOuvert = 0x400;
inline constexpr uint16_t kCarteInutilisable = 0xF101;

inline constexpr std::size_t kTailleRessource = 64;
inline constexpr std::size_t kTailleCode = 13;

const char* profil();
bool commande_hote();
// Mode_KOB with the bit; the bit cleared.
bool bit(uint64_t b);
void effacer_bit(uint64_t b);
// The operating-mode letter is one of `lettres`.
bool mode_parmi(const char* lettres);

void ligne_message(int64_t fenetre, const char* texte);
void ligne_erreur(int64_t fenetre, const char* texte);
void lumiere(int64_t fenetre, int32_t panneau, int32_t valeur);
// A failure: status line, state light 2 of 2 and the report under the title.
void echec(int64_t fenetre, int32_t panneau, const char* texte, const char* titre);
void tracer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void tracer_texte(const char* texte);

// A setting of "Paramètres": its text, and its number (default when empty or unreadable).
std::string parametre(const char* cle, const char* defaut);
long parametre_nombre(const char* cle, long defaut);
// A file of the interface folder exists.
bool fichier_interface(const char* nom);
// Runs the command at once, inside this one.
void executer(int64_t fenetre, int32_t code);
// The answer of a host program's command.
void repondre(int64_t fenetre, char lettre, const std::string& texte);

// The CPS card-holder code of one read: never traced, wiped when the read ends.
class CodeLecture {
 public:
  CodeLecture() = default;
  CodeLecture(const CodeLecture&) = delete;
  CodeLecture& operator=(const CodeLecture&) = delete;
  ~CodeLecture() { vider(); }
  // The code the parameter gives (ParametreCartes_Code).
  void definir(const char* parametre, bool lettre_h);
  void vider();
  char* donnees() { return code_; }
  bool donne() const { return code_[0] != '\0'; }
  // What the traces show of it: "****" when one is given, else nothing.
  const char* trace() const { return donne() ? "****" : ""; }

 private:
  char code_[kTailleCode] = {};
};

// The parameter starts with four digits (a card-holder code).
bool quatre_chiffres(const char* p);

// The four code digits of the parameter masked once the command no longer needs them, so that
// no later trace of the parameter shows them; on every way out of the command, unless it queued
// itself again with the parameter (`garder`).
void masquer_code_parametre();
struct MasqueParametre {
  bool garder = false;
  MasqueParametre() = default;
  MasqueParametre(const MasqueParametre&) = delete;
  MasqueParametre& operator=(const MasqueParametre&) = delete;
  ~MasqueParametre() {
    if (!garder) masquer_code_parametre();
  }
};

// The patient zones freed, and the patient and invoice fields cleared.
void liberer_patient(int64_t fenetre);
// The beneficiary text of the current patient (128 bytes at most).
std::string texte_beneficiaire();
// Clears bit 0x4 and answers 'V', or 'W' (clearing bit 0x8) when bit 0x8 was set.
void repondre_patient(int64_t fenetre);
// The automatic teleservices after a patient read: all four, or the online rights only.
void teleservices_automatiques(int64_t fenetre, bool tous);

// Commands of the patient side.
void lire_orbile(int64_t fenetre, CodeCommande code);
void lire_patient(int64_t fenetre, CodeCommande code);
void relire_patient_facture(int64_t fenetre, CodeCommande code);
void selectionner_rang(int64_t fenetre, CodeCommande code);

}  // namespace cartes
