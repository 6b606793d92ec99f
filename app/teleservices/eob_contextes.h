#pragma once
// The electronic patient card (eOB): the patient's health-insurance card held as an application
// on the phone. The insurers' teleservice keeps an authentication context for the patient; the
// workstation asks for it (defining the patient from it), restores it, destroys it, and has the
// application sign the invoice remotely. Every request is one SOAP exchange with the flag word
// 0x80008 and a signed CPS assertion, from a request section of the main profile:
//   EOB  context      EOB2 restitution      EOB3 destruction      EOB4 remote signature
// (`URL`, `Host`, `Rootcert`, `Envelope`, `Body` copied into [Host] and [Requete]).
//
// The answer text's sections (from its first "[...]" line on) are written to Patient_EOB.par in
// the interface folder. That file and the statistics file ([EOB] `Trace` with "_AAAAMMJJ"
// before the last '.') name the patient and the practitioner: both are created 0600. The
// context's token travels in the answer and in [EOB] `Token`: it is never written to a trace;
// the answer text goes to the trace window with its `EOB_token` value masked.
//
// The compact patient record (`ZonePatient`) built from the answer:
//   group 4 (7 fields): 2 insured's number, 3 its key, 4 regime, 5 fund, 6 centre
//   per beneficiary, group 5 (13 fields): 1 name, 2 birth name (first) or name, 3 first name,
//     5 birth date AAAAMMJJ0000, 6 "1", 7 quality; group 7 (17 fields): 8 number, 9 key.
// Its capacity is computed from the answer's values, so a record of any size fits; a group
// or field that would not fit is an error that leaves the zone as it was.
//
// The remote signature zone holds, on entry, the invoice hash groups 150 (FSE) and 160 (DRE),
// field 4 the hash; after a signature, for each returned signature a group 157 (occurrence)
// and 170 (FSE) or 180 (DRE) holding the decoded bytes. It is sized from the decoded lengths.
#include <cstdint>
#include <string>

// What the requests need from outside, replaceable in tests. Until installed each call is
// named as not available and fails.
struct ServicesEOB {
  // 1 when the card-signature library is loaded.
  int32_t (*pelv_charge)() = nullptr;
  // 1 when a signed CPS assertion is valid or could be built (assertion slot 2 selected).
  int32_t (*assertion_cps)() = nullptr;
  // The exchange (Teleservice_Appeler with the flag word 0x80008); 0 succeeded.
  int (*echanger)(int64_t fenetre, char* resultat, int32_t taille) = nullptr;
};
ServicesEOB EOB_DefinirServices(const ServicesEOB& s);

// Context request, section EOB: with `definir`, the patient is defined from the answer (the
// beneficiary asked for with `choisir`). 1 done, 0 failed.
int32_t EOB_Requete(int64_t fenetre, int32_t definir, int32_t choisir);
int32_t EOB_ContexteSelection(int64_t fenetre);
int32_t EOB_ContexteSansSelection(int64_t fenetre);
// Restitution (EOB2) and destruction (EOB3) of the context. 1 done, 0 failed.
int32_t EOB_RestituerContexte(int64_t fenetre);
int32_t ECarte_DetruireContexte(int64_t fenetre);
// Frees the answer buffer. 1.
int32_t ECarte_LibererReponse();

// Writes Patient_EOB.par (0600) from the answer's first section line on; 1, 0 when the file
// cannot be created. `lisibles` (optional) receives the byte count of the readable part.
int32_t EOB_EcrireFichierPatient(const char* texte, std::size_t* lisibles = nullptr);
// Builds `ZonePatient` from the answer file; its used length, 0 when it cannot be built (the
// zone is then left as it was).
uint64_t EOB_DecoderStructures(const char* chemin);
// The compact patient record built last (null when none).
const uint8_t* EOB_ZonePatient(uint64_t* utilise);

// The statistics file's path for today; empty when [EOB] `Trace` is empty.
std::string EOB_CheminStatistiques();

// Remote signature (EOB4) over the current signature zone. 1 the signatures were put in, 0
// otherwise (refusal: the zone emptied and the error flag set).
int32_t EOB_SignatureDistante(int64_t fenetre);
// True after a refused signature, a failed CPS assertion or a zone that could not be sized.
int32_t EOB_ErreurSignature();
// The signature zone: set from a copy of the hash output, taken over (the zone becomes empty;
// the caller frees the bytes with std::free).
void EOB_DefinirZoneSignature(const uint8_t* zone, uint64_t longueur);
uint8_t* EOB_PrendreZoneSignature(uint64_t* longueur);

// Installs the eOB steps into the eCarte commands, the shutdown and the invoice securing.
void EOB_Installer();

// FOR TESTS ONLY: forgets the process-wide state (answer, zones, flag).
void EOB_ReinitialiserPourTests();
