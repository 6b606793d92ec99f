#pragma once
// Identifiers of the teleservice messages and of the assertions.
//
// Message identifier (written as `MessageID` before each exchange): the time-based layout of
// RFC 4122 version 1, 36 lower-case hexadecimal characters in groups 8-4-4-4-12:
//   time low (bytes 3..0 of t) - time middle (bytes 5, 4) - 1 and the 12 high bits of t
//   - clock sequence with the variant bits 10 - node (6 bytes)
// where t counts the 100-nanosecond intervals since 15 October 1582. The clock sequence and the
// node come from OpenSSL's generator at each call, so that two identifiers of the same instant
// still differ.
//
// Random identifier (the `ID` of an assertion): "_" and 36 lower-case hexadecimal characters,
// "_%04x%04x-%04x-%04x-%04x-%04x%04x%04x", the fourth group 4xxx (version 4), the fifth between
// 8000 and bffe; the underscore makes it a valid XML ID. Every group comes from OpenSSL's
// generator: identifiers drawn within one second never repeat.
#include <cstddef>

inline constexpr std::size_t kTailleIdentifiantAleatoire = 38;  // text and terminator

// The message identifier in the process-wide 37-byte buffer, which the next call overwrites
// (worker thread). An empty text when the generator failed.
const char* UUID_Generer();

// The random identifier into `tampon` (at least kTailleIdentifiantAleatoire bytes); answers
// `tampon`, holding an empty text when the generator failed.
char* Identifiant_Aleatoire(char* tampon);
