#pragma once
// The complementary-insurer directory search for DRE addressing (SELAMC): asks the online
// directory of complementary insurers for the receiving address of the selected beneficiary's
// insurer and keeps it in section `DRE` of the main profile, where the invoice's insurer
// determination reads it:
//
//   Adressage   the whole address (255 characters at most)
//   Operateur, Routage, Hote, Domaine, Aiguillage, Usage
//               elements 1 to 6 of the address split at '/', each written only when the address
//               has that many elements
//   Type_convention, Critere_secondaire
//               copied from the answer when not empty
//
// Section `DRE` is deleted before each search and on every failure. The answer's keys are read
// from the flux file Actes_DRE.par of the interface directory (section `SELAMC`: `Code_retour`,
// `URL`, `Type_convention`, `Critere_secondaire`); the file names the patient's insurer: 0600.
//
// Settings, section `SELAMC` of the main profile: `Host` ("none" or empty turns the search off
// inside the invoice definition), `URL`, `Rootcert` (RootcertC_OSI.pem), `Envelope`
// (DREenv.txt), `Body` (DREbody.txt), `Trace` (the daily statistics file, statistiques_amc.h),
// `Automatique_infine` (each new beneficiary writes `Top` = "O").
//
// Also here, what the four complementary-insurer online services share: the request banner, the
// request context of section `Standard`, the answer flux writer and the reset at each new
// beneficiary. Worker thread only: the answer buffer and the error flag are process-wide.
#include <cstdint>

// The search for the selected beneficiary, its banner and readable exchange written into the
// text window `fenetre`: 1 when it ran and its answer was handled (also when the directory listed
// several insurers), 0 when it did not run, failed, or the directory answered an error code.
int32_t SELAMC_Rechercher(int64_t fenetre);
// Frees the answer buffer and, unless the command parameter's second character is 'H', shows the
// result page DRE.htm when Actes_DRE.par holds `Code_retour` = 1; 1.
int32_t SELAMC_Terminer(int64_t fenetre);
// 1 when the last search's directory answered code 2 or 3 (the user must refine the insurer).
int32_t SELAMC_Erreur();
// At each newly read or selected beneficiary: `Top` = "O" when `Automatique_infine` is O;
// `Annuaire_IDB`, `Annuaire_CLC` and [IDB] `Context_mod` deleted; the commitment-service flag of
// the rights request cleared.
void SELAMC_Reinitialiser();
// Deletes [SELAMC] `Top`.
void SELAMC_EffacerTop();
// "Demande effectuée pour le bénéficiaire : <Nom> <Prénom>\n" into the text window.
void SELAMC_EcrireEntete(int64_t fenetre);
// The answer flux writer for Actes_DRE.par; 1, or 0 when the file cannot be created.
int32_t SELAMC_EcrireFlux(const char* reponse);

// -- shared by the complementary-insurer services ----------------------------------------------

// The answer flux writer: the answer text's lines from its first section header ("[...]") on,
// each followed by CR LF, into the file `nom` of the interface directory (an existing one removed
// first; created 0600), then made into XML beside it when [Paramètres] `FluxXML` is O. Answers
// the preamble count: the bytes of the readable lines before the first section (each line's
// length + 1; with `sections_43`, the directory search's rule, 43 more per section header); -1
// when the file cannot be created.
int64_t AMC_EcrireFlux(const char* nom, const char* reponse, bool sections_43);
// The request context of section `Standard` read by the request templates: `Nom_LPS` (the
// application bundle's name without folder and extension, upper case, accents folded),
// `Version_LPS` (the version's first four characters), `Domaine` (column 3 of table "Special" for
// [PS] `Code_spécialité`, deleted when none; for a health centre "CSTE", or "CSTD" for a dental
// speciality when `recherche_dre`).
void AMC_EcrireContexteRequete(bool recherche_dre);

// Whether the selected beneficiary's cover (rank `rang` of the rights zone, at the reference date)
// calls for the directory: complementary rights, or a group 109 period covering the date; then not
// under C2S, AME or an ACS contract, unless the C2S is managed by the statutory insurer with an
// organism (other than its pseudo-insurer 55555551). For the DRE search (`recherche_dre`) an
// organism in group 109 under C2S or ACS is a separate management and stops it (traced); for the
// endpoint lookup an ACS contract with such an organism calls the directory.
bool AMC_AnnuaireApplicable(int32_t rang, bool recherche_dre);
// The directory's settings copied for the exchange: [SELAMC] `URL`, `Host`, `Rootcert` to [Host],
// `Envelope` and `Body` (these defaults) to [Requete].
void AMC_PreparerAnnuaire(const char* enveloppe, const char* corps);
// The exchange of the directory's requests: Teleservice_Appeler on window -1 with the flag word,
// or the one set for tests.
int AMC_EchangerAnnuaire(uint32_t drapeaux, char* resultat, int32_t taille);

// The reset's clearing of the rights request's commitment-service flag (its
// ServiceAMC_MarquerCLC), installed by that request; until then named as not available.
void SELAMC_DefinirMarquageCLC(void (*marquer)(int32_t valeur));

// Puts in place command 8409 (the search as a hidden report), the invoice definition's directory
// services, the reset at each rewrite of the patient flux, and the endpoint lookup's command 409.
void SELAMC_Installer();

// FOR TESTS ONLY: the exchange the search calls (Teleservice_Appeler's form); null puts the real
// one back. Answers the one in place before.
using SELAMC_Echange = int (*)(int64_t fenetre, int32_t inutilise, uint32_t drapeaux, char* resultat,
                               int32_t taille);
SELAMC_Echange SELAMC_DefinirEchange(SELAMC_Echange echange);
