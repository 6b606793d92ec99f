#pragma once
// The key monitor: every key pressed in the application passes through it on the main thread,
// for the dialogs and for the hand-held scanner, which types its code and ends it with Return.
//
//   Escape       the dialog that waits ends as "escape"; the key is swallowed
//   Return       the Return hook of a native dialog, then the capture buffer (the characters
//                typed since the last Return) is read as a scanned code:
//                  holds "AMC#" at p     mode 0x8000000, parameter "D" + the text from p,
//                                        command 49 (complementary-insurer data of the patient)
//                  longer than 6 bytes,  the text written to "qrcode.xml" of the application
//                  begins "PB83N8"       folder, mode 0x100000, parameter "~E", command 425
//                                        (the patient application's 2D code)
//                the buffer is emptied, the dialog that waits ends as "enter"; swallowed
//   other keys   exactly Command: the Command hook; Command and Function: its hook; exactly
//                Control: the Control hook; otherwise the first byte of the key's characters
//                is appended to the buffer (a carriage return is not). Passed on.
// The mode and parameter are written before the command code, which the worker reads first.
//
// Key codes are the system's virtual key codes (36 Return, 53 Escape); modifier flags its
// device-independent ones. The window implementation translates its own events into these.
#include <atomic>
#include <cstdint>
#include <string>

inline constexpr uint16_t kToucheRetour = 36;
inline constexpr uint16_t kToucheEchap = 53;
inline constexpr uint32_t kModificateurMajuscule = 1u << 17;
inline constexpr uint32_t kModificateurControle = 1u << 18;
inline constexpr uint32_t kModificateurOption = 1u << 19;
inline constexpr uint32_t kModificateurCommande = 1u << 20;
inline constexpr uint32_t kModificateurFonction = 1u << 23;
inline constexpr uint32_t kModificateursIndependants = 0xFFFF0000u;

struct EvenementTouche {
  uint16_t code = 0;
  uint32_t modificateurs = 0;
  std::string caracteres;  // the key's characters without modifiers, UTF-8
};

// Hooks that a native dialog installs while it runs; null when none.
extern std::atomic<void (*)()> Crochet_Entree;
extern std::atomic<void (*)(uint16_t)> Crochet_Commande;
extern std::atomic<void (*)(uint16_t)> Crochet_CommandeFonction;
extern std::atomic<void (*)(uint16_t)> Crochet_Controle;

// Creates the capture buffer (start-up).
void MoniteurClavier_Initialiser();
// Handles one key; true when the key is swallowed.
bool MoniteurClavier_Touche(const EvenementTouche& touche);
// The characters captured since the last Return.
std::string MoniteurClavier_Capture();
