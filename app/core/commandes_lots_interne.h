#pragma once
// What the batch, transmission and history units share: the services in place, the status
// line, traces, profile keys, working directories and the framework zones a run holds.
#include <cstdint>
#include <string>

#include "commandes_lots.h"

// The services in place (installed or fallback).
const ServicesCommandesLots& lots_services();

// The cases of each unit.
void CommandesLots_Transmission(int64_t fenetre, CodeCommande code);
void CommandesLots_Historique(int64_t fenetre, CodeCommande code);

// The end of receiving translates every acknowledgement left: IDM_TRAD_ARL run at once, again
// and again while its bit stays set. Run so, each translation handles one acknowledgement and
// leaves the repetition and the end of the chain to this loop: it neither posts itself again,
// nor starts a transmission, nor answers the host program (the end of receiving does).
void CommandesLots_TraduireARLRestants(int64_t fenetre);

namespace lots {

// Interaction bits of Mode_KOB served here.
inline constexpr uint64_t kBitLots = 0x80;
inline constexpr uint64_t kBitFichiers = 0x100;
inline constexpr uint64_t kBitEmission = 0x200;
inline constexpr uint64_t kBitReception = 0x400;
inline constexpr uint64_t kBitFinEmission = 0x800;
inline constexpr uint64_t kBitFinReception = 0x1000;
inline constexpr uint64_t kBitFinEmissionReception = 0x2000;
inline constexpr uint64_t kBitARL = 0x10000;
inline constexpr uint64_t kBitHistoriqueFactures = 0x20000;
inline constexpr uint64_t kBitHistoriqueLots = 0x40000;
inline constexpr uint64_t kBitNOEMIE = 0x10000000;

inline constexpr int32_t kModeImmediat = 1;
inline constexpr int32_t kModeDiffere = 2;
inline constexpr int32_t kDrapeauErreur = 0x08;
inline constexpr int32_t kDrapeauAvertissement = 0x02;

const char* profil();
// A command sent by a host program (bit 0 of Mode_KOB).
bool commande_hote();
// A key of "Paramètres" read as O/N (default "N", or "O" with `defaut_oui`).
bool parametre_oui(const char* cle, bool defaut_oui = false);
// The working directory of a key ("FSE", "Lots"), without its final "/".
std::string repertoire(const char* cle);

// Status line: a message (field 2) or an error (field 3). Texts are Windows-1252.
void message(int64_t fenetre, const char* texte);
void erreur(int64_t fenetre, const char* texte);
// A report under a title (KOB_Err_Message, error icon).
void rapport(int64_t fenetre, const char* texte, const char* titre);
// A message box; its answer.
int32_t boite(int64_t fenetre, const char* texte, const char* titre, int32_t drapeaux);
void tracer(const char* format, ...) __attribute__((format(printf, 1, 2)));

void poster(int64_t fenetre, CodeCommande code, int32_t mode);
// The command's answer to a host program (nothing outside command mode).
void repondre(int64_t fenetre, char lettre, const char* texte = "");

// A framework zone held during one run, released with Appel_KOB_LibererZoneMem.
struct ZoneKob {
  uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  ZoneKob() = default;
  ZoneKob(const ZoneKob&) = delete;
  ZoneKob& operator=(const ZoneKob&) = delete;
  ~ZoneKob();
};

}  // namespace lots
