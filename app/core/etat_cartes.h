#pragma once
// State that the card-reading and invoice commands share besides the card zones (commande.h):
// whether each card zone came from a reader, the CPS card-holder code typed for the next
// signature, and the workstation's operating-mode letter.
#include <cstddef>
#include <cstdint>

// 1 when ZonePS was read from a reader, 0 when it was defined from a file or by hand.
extern int32_t CartePSReelle;
// 1 when the patient zones were read from a reader, 0 when defined from a file or by hand.
extern int32_t CartePatientReelle;

// 1 once the practitioner card read has been tried in this session (whatever its result): the
// download of the practitioner's personal settings needs at least that.
extern int32_t LectureCPSTentee;

// The CPS card-holder code (four digits, or a code letter), kept for the signature that follows
// a read. Never traced, journaled or written: only passed to the card.
inline constexpr std::size_t kTailleCodePorteur = 13;
extern char CodePorteurCPS[kTailleCodePorteur];
// Empties the code buffer (the bytes are cleared, not only the first one).
void CodePorteur_Vider();

// The operating-mode letter: `Type` of section "FSE" of the main profile, default "S",
// upper-cased. 'S' secured, 'D' desynchronised, 'G', 'M', 'I', 'T' the other modes.
char LettreModeFonctionnement();

// FOR TESTS ONLY: the flags 0 and the code emptied.
void EtatCartes_ReinitialiserPourTests();
