#pragma once
// The command table: every code the dispatcher has a case for, its trace name and the path
// its case takes by default. Codes under 400 run from 11 to 310; the others are spread up to
// 9409. A code that is not in the table runs nothing but the frame.
#include <cstdint>
#include <span>

enum class CheminCommande : uint8_t {
  Cadre,          // runs nothing but the frame
  SousCommandes,  // IDM_COMMANDES: the command-mode sub-command interpreter
  Fonctions,      // IDM_FONCTIONS: functions for host programs
  Interne,        // handled by the dispatcher itself
  NonDisponible,  // its subsystem is not wired in yet: answers as a failed command
};

struct EntreeCommande {
  int32_t code;
  const char* nom;  // the IDM_ name, null for a code that traces as "IDM inconnu"
  CheminCommande chemin;
};

// The table, in increasing code order.
std::span<const EntreeCommande> TableCommandes();
// The entry of a code, null when the code has no case.
const EntreeCommande* Commande_Entree(int32_t code);
