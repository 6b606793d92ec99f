#pragma once
// The card-system call-in-progress marker. Every call into the card-system frameworks made by the
// application's wrappers is bracketed by AppelKOB_Debut and AppelKOB_Fin (on every path). While a
// call runs, key AppelKOB_encours of section "KORUM-Orbile" of the main profile holds the local
// date and time when it started (AAAAMMJJHHMMSS); a record still present at a later start shows
// that the workstation stopped inside a card-system call. The record goes through the profile
// cache: it reaches the disk when the cache next writes the main profile back.
#include <cstdint>

// Sets the call flag and records the start of the call.
void AppelKOB_Debut();
// Clears the call flag and deletes the record; the profile write's result.
int AppelKOB_Fin();
// Clears the call flag and leaves the record (a call handed to the reader peer).
void AppelKOB_EffacerDrapeau();
// The call flag (1 while a call runs).
int32_t AppelKOB_EnCours();
// Reports a left-over record as a workstation incident through the warning capture; 1 when
// there is no record, 0 after reporting.
int32_t AppelKOB_SignalerIncident(int64_t fenetre);
