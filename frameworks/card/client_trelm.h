#pragma once
// Client side of the reader-access manager TRELM, an outside product reached only by name: its
// client library and its information library (trelm_api.h) are opened at run time by absolute
// path under the system root, and their procedures looked up into one table. The billing
// services' reader layer opens and releases them (start and end of the framework); the card
// access layer's transport and the start-up configuration call through the table.
#include <cstdint>

#include "trelm_api.h"

namespace carte {

struct ProceduresTrelm {
  OuvrirSession_t OuvrirSession = nullptr;
  FermerSession_t FermerSession = nullptr;
  DebutExclusivite_t DebutExclusivite = nullptr;
  FinExclusivite_t FinExclusivite = nullptr;
  EcritContexte_t EcritContexte = nullptr;
  LitContexte_t LitContexte = nullptr;
  Echange_t Echange = nullptr;
  LireVersion_t LireVersion = nullptr;
  DonneNombreRessources_t DonneNombreRessources = nullptr;
  DonneTableRessources_t DonneTableRessources = nullptr;
  Tin_LireVersion_t Tin_LireVersion = nullptr;  // optional
};

inline constexpr uint16_t TRELM_ABSENT = 0x8FFF;
inline constexpr uint16_t TRELM_DEJA_OUVERT = 0xFFFF;

// Opens both libraries and looks up every procedure: 0; TRELM_ABSENT when a library or a required
// procedure is missing (everything released again); TRELM_DEJA_OUVERT when they were open already
// (they are then released).
uint16_t charger_trelm();
// Closes both libraries and clears the table: 0.
uint16_t liberer_trelm();
// The table: all null while the libraries are not open.
const ProceduresTrelm& procedures_trelm();
bool trelm_ouvert();

}  // namespace carte
