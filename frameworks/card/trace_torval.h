#pragma once
// The card access layer's own trace: its file "tortrace.txt" in the folder of the trace
// configuration, category "TORVAL" (the PC/SC transport writes in "TORPCSC"), texts in ISO
// 8859-1. A line of the layer is: TAB, the reader number on two columns, TAB, the text; the
// closing line of an API function adds " (ret = 0x%04hx)" with its 16-bit result.
#include <cstddef>
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

inline constexpr const char* FICHIER_TRACE_TORVAL = "tortrace.txt";

// A non-empty folder becomes the trace folder (at most 1023 characters kept) and 0 is returned;
// a null folder empties it; a null or empty folder then stops the facade when it runs (its
// result is returned) or returns 0.
Statut ConfigTracesTORVAL(const char* pcDossier);
// The facade started from the trace folder with "tortrace.txt" when a folder is set (its result:
// 0 started), else stopped when it runs.
Statut TraceOuvrir();

// One line in "TORVAL": 300 error, 400 warning, 600 info, 800 trace, any other level debug.
void TraceMessage(uint16_t usLecteur, const char* pcTexte, int iNiveau);
// The same line as the start of a call ("API = <name>").
void TraceMessageDebut(uint16_t usLecteur, const char* pcTexte, int iNiveau);
// The end of a call: its name and its result, or its name alone when it gives none.
void TraceMessageFin(uint16_t usLecteur, const char* pcNom, int iNiveau, Statut usResultat);
void TraceMessageFin(uint16_t usLecteur, const char* pcNom, int iNiveau);

// In "TORPCSC" at debug level: "\t\tLongueur ATR = <n>" then "\t\tATR =" and " %02X" per byte.
void traceATR(const uint8_t* pucAtr, std::size_t ulLongueur);

// A line written as it stands (the facade's unformatted entry when the host has one).
void tracer_brut(const char* categorie, int priorite, const char* texte);

// The layer's texts with accents, in ISO 8859-1.
extern const char* const TEXTE_ERREUR_ALLOCATION;  // "Erreur d'allocation mémoire.."

}  // namespace carte
