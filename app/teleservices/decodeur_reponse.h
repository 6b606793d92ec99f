#pragma once
// The teleservice answer decoder: one SOAP answer of an insurer's teleservice becomes the answer
// text that the calling service reads, appended to the exchange's text window. Lines in
// profile format (section headers, key lines) and readable French sentences, Windows-1252.
//
// No document tree is built. The paths that the answer families read are watched, the answer
// is scanned once into the value collection of the runtime's XML layer (every element start,
// attribute and text numbered in document order), and each family writes its lines from that
// collection in a fixed order. Namespace prefixes play no part in any path.
//
// The values come from a server: every value written loses its CR, LF and NUL (each becomes a
// blank), so that no value can start a line of its own and forge a key or a section in the
// files (OB.par, Patient_*.par) that the services make of this text.
#include <cstdint>

// Flag word of the exchange; the decoder reads three bits.
enum : uint32_t {
  DECODEUR_DMP = 0x1,              // shared medical record answers, faults as Erreur_DMP
  DECODEUR_TELESERVICES = 0x8,     // the other teleservices, SOAP 1.2 faults as Erreur TLSi
  DECODEUR_CARTE_PATIENT = 0x80000 // electronic patient card answers (with DECODEUR_TELESERVICES)
};

// Decodes the answer file into the window. Always 0: an answer that cannot be read or scanned
// writes nothing, and the service finds only the exchange's own lines.
int Teleservice_DecoderReponse(int64_t fenetre, const char* fichier, uint32_t drapeaux,
                               int32_t numeroDocument);
// The same over an answer already in memory; `fichier` names the answer for the files that
// some families write beside it (may be null: nothing written beside).
int Teleservice_DecoderTexte(int64_t fenetre, const char* texte, uint64_t taille,
                             uint32_t drapeaux, const char* fichier);
// How many lookups of the last call named a path that was not watched: 0 unless a family's
// path table is out of step with its code (the tests check it on every family's answer).
int32_t Teleservice_CheminsNonSurveilles();
