#pragma once
// Lot formation: the secured invoices waiting in the invoice directory grouped into lots of the
// B2 norm, one lot per run of command 67 (IDM_FORM_LOT), formatted and signed by the card-system
// framework, then recorded in the lot directory with every invoice that went into it marked.
//
// A lot holds invoices of one practitioner, of one kind (FSE or DRE, never both: the two kinds'
// regroup keys are padded to 40 and 71 characters, so they never match) and of one regroup key,
// at most NBMAX_FSE_LOT (key of "KORUM-Orbile", 1..999, default 999). An invoice that carries
// `Incident` only ever travels alone in a lot.
//
// Request zone of the formatting (capacity 1 048 576 bytes; a DRE lot uses the same groups
// plus 80):
//   7   1 situation field 9 (11 for a replaced practitioner), 2 field 10 (12)
//   8   1 agreement number (12), 2-3 situation fields 9 and 10, 4 name, 5 situation field 1,
//       6 emitter type, 7 emitter number (14, zero-padded), 8 lot date AAAAMMJJ0000,
//       9 lot number, 10 number of invoices (written last)
//   6   1 the lot's regroup key cut before its last "/"
//   9   1 the invoices' bytes, in the order taken
//   15  1-3 health-centre situations: category, legal status, tariff mode of CS.par
// Signing request: group 16 (sequence position code, situation fields 5 and 6), then group 11
// (91 for a DRE lot) with fields 1 and 2 of the formatting output.
//
// A run stopped anywhere resumes from the disk: the preparation leaves the lot index with its
// `Liste`, "En_cours.hix" and the check copy of the lot counter; only a complete recording
// (the lot file synced and renamed into place, then the index keys synced, then the invoices
// moved to their '_' form with their `Dans…` keys, the invoice folder synced once for all the
// moves) commits the counter and removes "En_cours.hix". The invoices' marks are not synced one
// by one: the lot index already lists them, so the next run that finds "En_cours.hix" with a
// complete lot index (its `SHA256Lot`) marks them again from it before it selects anything
// (Lot_ReprendreEnCours), and no invoice of that lot is taken a second time. A lot file left
// by a run stopped before its index was complete blocks the next runs ("Lot <n> existant et non
// encore formaté") rather than letting its invoices travel twice.
//
// The CPS holder code asked on the first run of a cycle is handed to the card-zones' keeper
// (CodePorteur_Memoriser), where the command finds it for the signing of the later runs; it is
// never written into the re-posted command parameter, a trace, the journal or a file, and the
// keeper is emptied when the cycle ends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr uint64_t kCapaciteRequeteLot = 1048576;
inline constexpr std::size_t kTailleRessourceLot = 64;
inline constexpr std::size_t kTailleCodePorteurLot = 13;

// The state of a formation cycle, kept between runs (the command's only).
struct CycleFormationLots {
  int32_t en_cours = 0;          // 1 from the first lot formed until the cycle ends
  int32_t position = 0;          // 0 none yet, 1 first of several, 2 last of several, 3 only
  uint16_t code_sequence = 0;    // sequence position code given to the signing
  uint32_t date_debut = 0;       // AAAAMMJJ of the cycle start
  uint32_t heure_debut = 0;      // HHMMSS of the cycle start
};
const CycleFormationLots& Lot_Cycle();

// The next lot: 0 done (a lot prepared, or nothing left when *fin = 1), 1 error (reported).
// `ressource_ps`, `ressource_lecteur`: kTailleRessourceLot bytes each, filled when invoices
// were taken; `code`: kTailleCodePorteurLot bytes, the holder code in and out (asked on the
// first lot of a cycle when empty). The zone comes from Appel_KOB_AllouerZoneMem.
int32_t Lot_Preparer(int32_t cas, int64_t fenetre, char* ressource_ps, char* ressource_lecteur,
                     char* code, uint8_t** zone, uint64_t* longueur, int32_t* fin);
// Groups 7, 8, 6, 9 (and 15) at the start of the zone, the lot number reserved (check copy of
// the counter written) into `lot` (4 bytes). The zone length.
uint64_t Lot_PreparerEntete(int32_t situation, const char* date_lot, bool dre, uint8_t* zone,
                            uint64_t capacite, uint64_t longueur, char* lot);
// The signing request; 0, or 1 when it cannot be allocated ("Erreur allocation Lot").
int32_t Lot_PreparerSignature(int64_t fenetre, const uint8_t* lot, uint64_t longueur_lot,
                              char* situation, const uint8_t* parametres,
                              uint64_t longueur_parametres, uint8_t** entree, uint64_t* taille);
// The lot file and its index from the lot parameter zone and the signed output; true when the
// lot file is on the disk whole and every invoice of it moved and marked (the counter is then
// committed). An invoice that could not be moved or marked gives false with "En_cours.hix" left:
// the next run marks the lot's invoices again before it forms another lot, so that none of them
// is taken twice.
bool Lot_Enregistrer(int64_t fenetre, const uint8_t* parametres, uint64_t longueur_parametres,
                     const uint8_t* signe, uint64_t longueur_signe);
// The lot left in progress by a stopped run ("En_cours.hix"): when its recording had completed
// its index (`SHA256Lot`), its invoices marked from the index and the lot counter committed;
// then "En_cours.hix" removed. False, the file kept, when the marks could not be written.
bool Lot_ReprendreEnCours(int64_t fenetre);
// The text of a profile with one key of `section` set to `valeur` (none: the key deleted), as
// the profile engine sets it: the key's line in the first section of that name rewritten, else
// added as that section's last line, else the section added at the end; lines joined with CR LF,
// the text ending right after its last line. The invoices' marks are set with it.
std::string Index_PoserCle(std::string_view texte, std::string_view section, std::string_view cle,
                           std::optional<std::string_view> valeur);
// After a refused formatting or signing: the lot's invoices marked `Incident`, offered for
// neutralisation when already marked (nothing for the statuses that say nothing of them).
void Lot_TraiterErreurSignature(int64_t fenetre, uint16_t statut, const uint8_t* lot,
                                uint64_t longueur);
// The questions that set a blocking invoice aside; 1 when it was neutralised.
int32_t Facture_ProposerNeutralisation(int64_t fenetre, const char* numero, const char* index,
                                       const char* raison);
int32_t Facture_ProposerNeutralisationEnLot(int64_t fenetre, const char* numero,
                                            const char* index);
// Ends the cycle: position 0, flag 0, the holder code kept for it forgotten.
void Lot_ReinitialiserCycle();
void Lot_MemoriserDebutCycle();

// Installs the lot formation services of command 67 (CommandesLots_DefinirServices).
void Lots_Installer();

// FOR TESTS ONLY: a fresh cycle.
void FormationLots_ReinitialiserPourTests();
