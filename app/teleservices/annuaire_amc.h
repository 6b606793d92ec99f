#pragma once
// The directory lookup of the complementary insurer's rights (IDB) and commitment (CLC) servers:
// two requests to the complementary-insurer directory over one TLS connection, the first for the
// IDB endpoint, the second for the CLC one, each written on success into its section of the main
// profile ([IDB] / [CLC] `Host` and `URL`), where the rights and commitment requests read them.
//
// The directory's address reaches the TLS connection (the host) and the HTTP request line (the
// path): only an https address whose host is made of host-name characters and whose path holds
// no CR, LF, blank or control character is taken; any other leaves the section as it was.
//
// Settings: section `SELAMC` (selamc.h), with `Envelope` AMCenv.txt and `Body` AMCbody.txt by
// default; `Annuaire_CLC` (default O): when N, an error of the CLC request is not reported.
// Answer flux file: Actes_AMC.par of the interface directory, rewritten by each request (0600).
// Statistics: lines "AMCIDB;" and "AMCCLC;" of the complementary-insurer services' daily file.
#include <cstdint>
#include <string>
#include <string_view>

// The two requests, their banner and readable exchanges into the text window `fenetre`: 1 when
// both ran (also when an answer was empty) or the directory listed several insurers; 0 when the
// beneficiary's cover calls for no lookup, or a request failed or got an error code.
int32_t AnnuaireAMC_Rechercher(int64_t fenetre);
// Frees the answer buffer, which the tariff rules hold (AnnuaireAMC_Liberer); 1.
int32_t AnnuaireAMC_Terminer(int64_t fenetre);
// The banner of the directory search (SELAMC_EcrireEntete).
void AnnuaireAMC_EcrireEntete(int64_t fenetre);
// The answer flux writer for Actes_AMC.par; 1, or 0 when the file cannot be created.
int32_t AnnuaireAMC_EcrireFlux(const char* reponse);

// The directory's address split for the connection: true with the host (element 3 of the address
// split at '/') and the path (from the '/' before element 4 to the end) when the address has at
// least four elements and begins with "https://" (the scheme in either case), its host is not
// empty and made of letters, digits, '-' and '.' only, and its path holds no byte below 0x21 nor
// 0x7F; false otherwise, the outputs untouched.
bool AnnuaireAMC_DecouperAdresse(std::string_view adresse, std::string* hote, std::string* chemin);

// Command 409: the lookup printed as a report.
void AnnuaireAMC_Installer();
