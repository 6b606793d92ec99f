#pragma once
// What the units of the invoice commands share: the interaction bits, the panel codes, the
// status line and traces, the workspace lock and the handlers of each unit.
#include <cstdint>

#include "commande.h"
#include "commandes_facture.h"

namespace commandes_facture {

inline constexpr uint64_t kBitSaisie = 0x10;
inline constexpr uint64_t kBitComplet = 0x20;
inline constexpr uint64_t kBitFormatage = 0x40;

// Panel fields (2 message, 3 error, 71 and 111 the invoice fields) and state lights.
inline constexpr int32_t kChampMessage = 2;
inline constexpr int32_t kChampErreur = 3;
inline constexpr int32_t kChampFacture1 = 71;
inline constexpr int32_t kChampFacture2 = 111;
inline constexpr int32_t kPanneauPS = 10;
inline constexpr int32_t kPanneauPatient = 20;
inline constexpr int32_t kPanneauFacture = 70;
inline constexpr int32_t kDrapeauErreur = 0x08;
inline constexpr int32_t kDrapeauAvertissement = 0x02;

inline constexpr int32_t kGroupeActe = 1600;

const ServicesCommandesFacture& services();

// Status line: a message, an error. The state light of panel 10, 20 or 70 at `valeur` of 2.
void message(int64_t fenetre, const char* texte);
void erreur(int64_t fenetre, const char* texte);
void lumiere(int64_t fenetre, int32_t panneau, int32_t valeur);
// Appends a line to the trace window (after a line break).
void trace(const char* texte);
// Status line error, then the report under `titre` (flags 8).
void rapporter(int64_t fenetre, const char* ligne_etat, const char* message, const char* titre);

// Complete mode with a parameter starting with 'S': a simulation.
bool simulation();
bool present(const ZoneGroupes& z);
// The workspace lock (lock file of the invoice folder): false when another workstation still
// held it at the end of the bounded wait (traced).
bool poser_verrou();
void lever_verrou();

// Handlers of the units.
void formater(int64_t fenetre, CodeCommande code);
void securiser(int64_t fenetre, CodeCommande code);
void securiser_lot(int64_t fenetre, CodeCommande code);
void modele(int64_t fenetre, CodeCommande code);
void enregistrer_modele(int64_t fenetre, CodeCommande code);

}  // namespace commandes_facture
