#pragma once
// The CCAM act codes known to the act-coding framework exported into the text table "CCAM.tab"
// of the tables directory, rewritten whole at each export (a temporary file beside it, then one
// rename: a reader never sees half a table). Key "VersionCCAM.tab" of [Paramètres] of the main
// profile chooses the line format (default 1); any other value exports nothing and leaves the
// file as it is.
//
//   "#DEBUT" CRLF, one line per code (the codes beginning with A, then B ... Z, in the
//   framework's order), "#FIN" without a line end
//   format 1: code ";" price ";" short label CRLF
//   format 2: code ";" grouping code (CCAM-42) ";" price ";" activities ";" long label (CCAM-8)
//             CRLF
// The texts are those of the CCAM lookups at the working date; a lookup that answers nothing
// leaves its column empty and the line is written all the same.
#include <cstddef>
#include <cstdint>
#include <string>

// The export into `repertoire` (the tables directory; a final '/' dropped).
void CCAM_ExporterTable(const char* repertoire);
// One line of each format for one code (at most 15 characters); what the export appends.
std::string CCAM_LigneCourte(const char* code);
std::string CCAM_LigneLongue(const char* code);

// The fixed callbacks of the online requests: the complementary-insurer directory request may go
// on (1); the IDB request's two pre-checks let it go on (0).
int32_t AnnuaireAMC_ControlePrealable();
int32_t IDB_ControlePrealable(int64_t fenetre);
int32_t IDB_ControlePrealableFenetre(int64_t fenetre);

// The response buffer of the complementary-insurer directory request, held from the request to
// its clean-up. The request takes a new one of `taille` bytes (a former one freed first; null
// when it cannot be had). AnnuaireAMC_Liberer, the request's clean-up, frees it when there is
// one and forgets it, so that a second call finds nothing to free; it answers 1.
char* AnnuaireAMC_AllouerReponse(std::size_t taille);
int32_t AnnuaireAMC_Liberer();
