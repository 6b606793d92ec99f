#pragma once
// File choice panels: the user picks one file in the open panel, shown modally on the main
// thread while the worker waits (1 ms steps on a busy flag of each panel's own).
//   ChoisirPieceJointe        prompt "Ouvrir la PJ": a scanned prescription's attachment
//   ChoisirFichierConvention  prompt "Selectionner un fichier de convention", "csv" files only
// The chosen file comes back from the panel as its file URL; "file://" removed, the URL text
// (when it holds fewer than 1024 bytes) is decoded into the caller's buffer: percent escapes,
// UTF-8 folded to the application's 8-bit bytes, '+' as a blank; the decoder's bound keeps the
// path inside the buffer. A cancelled panel, or a longer URL, leaves the buffer empty.
#include <cstdint>

inline constexpr const char* kInvitePieceJointe = "Ouvrir la PJ";
inline constexpr const char* kInviteConvention = "Selectionner un fichier de convention";

// 1 when a file was chosen (the buffer's first byte is not zero), else 0. The owner is not used.
int32_t ChoisirPieceJointe(int64_t fenetre, char* tampon, int64_t taille);
int32_t ChoisirFichierConvention(int64_t fenetre, char* tampon, int64_t taille);

// The chosen file's URL ("" when cancelled) decoded into the buffer as the panels do.
void PanneauFichier_Rendre(const char* url, char* tampon, int64_t taille);
