#pragma once
// Small operations the batch road shares: the compression of a B2 file before it is sent, the
// validity of the patient's AMO service at the reference date, and the "In-Reply-To" header of
// a received mail file. (The relay probes are Relais_Actif and Relais_EtatCarteCPS of the relay
// client; the hexadecimal digest is the runtime's SHA256_Hexa.)
#include <cstddef>
#include <cstdint>

// Compresses the B2 file in place (gzip; written beside, synced, renamed over it) and appends
// "/Z" to `Type` of its section (characters 5 to 7 of the file name) in its B2 index (".hib",
// or the global File.gib). 0 done (an empty or missing file is left as it is and still
// marked); non-zero when the compressed file could not be put in place, the file and its index
// then unchanged. A `Type` that leaves no room for "/Z" within 31 characters is cut to make it.
int32_t B2_Compresser(int64_t proprietaire, const char* chemin);

// 1 when the patient file (OB.par of the interface directory when none or empty is given) holds
// an AMO service code (`Code_serviceAMO` of "Beneficiaire", else of "Bénéficiaire") whose period
// (`Periode_serviceAMO_1`/`_2` of "Beneficiaire", else the accented keys of "Bénéficiaire";
// "JJ/MM/AA" or "JJ/MM/AAAA") covers the reference date; a missing bound does not bound.
int32_t ServiceAMO_ValideALaDate(const char* fichier_patient);

// 1 when the mail file <dossier>/<nom> holds an "In-Reply-To" (or "In-reply-to") header line;
// its value (after the name, blanks, ':' and '=') is copied into `tampon` when shorter than
// `taille`, else the buffer is left as it was. Lines end at CR or at the end of the file (a lone
// LF is skipped) and hold at most 256 characters, further ones overwriting the last; a later
// header line replaces an earlier value. 0 when the file cannot be opened or has no such line.
int32_t Mail_LireInReplyTo(int64_t proprietaire, const char* dossier, const char* nom,
                           char* tampon, std::size_t taille);

// Puts the AMO service validity in place for the online rights request.
void OperationsCommunes_Installer();
