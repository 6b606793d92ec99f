#pragma once
// Profile file merging: the keys of a source profile file (.ini, .par) copied into a destination
// one. The source is read line by line as text from disk (leading blanks skipped, line ends
// removed); every key goes to the destination through the profile engine, so the destination
// keeps its other keys and sections and the engine's cache stays coherent.
//
// Source lines: "[name" + one closing byte names the current section (cut to 79 bytes);
// "key = value" (exactly one '=', blanks trimmed at both ends of each field) is a key line,
// key cut to 79 bytes, value to 1 023; a key starting with '#', '/' or ';' is a comment.
// Empty lines, lines with no '=' or more than one, and lines before the first section are
// skipped. The merge state is process-wide: one merge at a time.
#include <cstdint>

// Each key of each section of `source` written into `destination`. 1 when the source was
// walked, or when both paths are the same text (nothing done); 0 when the source is not an
// existing regular file.
int Ini_Fusionner(const char* destination, const char* source);
// The keys of `section` only (a section name compared whole, case and length included).
int Ini_FusionnerSection(const char* destination, const char* source, const char* section);
// For each key of `section`, the source's value appended to the '+'-separated list of the same
// key of the destination.
int Ini_FusionnerSectionListe(const char* destination, const char* source, const char* section);

// The line callback of Ini_Fusionner (0: the whole source is walked).
int Ini_LigneFusion(const char* ligne, uint64_t longueur);
