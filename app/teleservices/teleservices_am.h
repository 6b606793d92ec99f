#pragma once
// The statutory insurer's teleservices of one shape: the patient's treating physician (IMTi,
// command 403), the declaration of the practitioner as treating physician (DMTi, 402), the
// reimbursement history (HRi, 401) and the long-term illnesses (ALDi, 405), each run for the
// beneficiary of the patient card read, plus the legal notice of these services (400) and the
// mode dialogs of IMTi (9403) and ALDi (9405).
//
// One request, for every member:
//   flux reset      the member's flux file of the interface directory deleted (ALDi: rewritten)
//   header          the beneficiary and organism lines written into the service window
//   server          [<member>] URL ("/lps"), Host, Rootcert ("RootcertC_TLSi.pem"), Envelope and
//                   Body copied to [Host] and [Requete]
//   cards           the practitioner's assertion (IMTi and DMTi reuse a valid stored one), the
//                   patient's: the card in the reader, or the electronic card's application
//                   while its session is on; [Standard] Orbile "O" once one is made
//   exchange        [Standard] Version_LPS, then the SOAP exchange (flag word 0x8)
//   flux            the answer's sections (from its first "[...]" line) into the flux file, each
//                   line ended by CR LF; IMTi and ALDi also as XML when [Paramètres] FluxXML = O
//   display         the text before that line into the service window, per member's rules
//   end             the result page (IMT.htm, DMT.htm, HR.htm, ALD.htm) shown until closed
// The command runs the request in the report runner: the service window is kept as a "Tab…"
// PDF of the prints folder. HRi's and DMTi's flux files are deleted once the command is over.
//
// Files: Actes_MT.par (IMTi), Patient_DMT.par (DMTi), Patient_HR.par (HRi), Patient_ALD.par
// (ALDi) hold patient data: created 0600, the XML copies keep that mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The four members, in the order of their command numbers' table.
enum class TeleserviceAM { IMTi, DMTi, HRi, ALDi };

// The requests (window handle in): 1 success, 0 failure (reported under "Téléservice Assurance
// Maladie"). The end functions free the result and show the member's page; 1.
int32_t IMTi_Requete(int64_t fenetre);
int32_t DMTi_Requete(int64_t fenetre);
int32_t HRi_Requete(int64_t fenetre);
int32_t ALDi_Requete(int64_t fenetre);
int32_t IMTi_Fin(int64_t fenetre);
int32_t DMTi_Fin(int64_t fenetre);
int32_t HRi_Fin(int64_t fenetre);
int32_t ALDi_Fin(int64_t fenetre);

// The mode dialogs: `Automatique` of [IMTi] / [ALDi]; 1 when confirmed.
int32_t IMTi_Mode(int64_t fenetre);
int32_t ALDi_Mode(int64_t fenetre);
// The DMTi consent dialog: the dialog's result when both boxes were ticked, else 0.
int32_t DMTi_Consentement(int64_t fenetre);

// Header lines into the window.
void IMTi_Entete(int64_t fenetre);
void DMTi_Entete(int64_t fenetre);
void HRi_Entete(int64_t fenetre);
void ALDi_Entete(int64_t fenetre);

// Flux writers (result text in): 1 when the flux file could be made, else 0.
int32_t IMTi_EcrireFlux(const char* resultat);
int32_t DMTi_EcrireFlux(const char* resultat);
int32_t HRi_EcrireFlux(const char* resultat);
int32_t ALDi_EcrireFlux(const char* resultat);
void DMTi_SupprimerFlux();
void HRi_SupprimerFlux();
void ALDi_SupprimerFlux();

// The automatic ALDi of a card read: the request and its end at once; 1.
int32_t ALDi_RequeteAutomatique(int64_t fenetre);
// The ALDi flux of an earlier patient removed.
void ALDi_EffacerReponse();

// -- the text rules, over a result text that comes from a server ------------------------------

// Where the flux part of a result text begins: its first line that starts with '[' and ends with
// ']' (a CR before the line feed ignored); the text's size when there is none.
std::size_t TeleservicesAM_DebutFlux(std::string_view resultat);
// The flux part, each of its lines ended by CR LF (line ends CR, LF or CR LF read as one).
std::string TeleservicesAM_Flux(std::string_view resultat);
// The same with ALDi's rewriting: a "Reponse" line holding "(1)" gets the other-organism note,
// each "Sans date" of the "Date_fin" line the old-protocol note.
std::string ALDi_Flux(std::string_view resultat);
// What HRi writes into its window for the result text: headings for the "Nature" lines, the
// other lines as they are (at most 1023 characters each).
std::string HRi_Affichage(std::string_view resultat);
// What ALDi writes into its window for the display part (the notes first when `succes`).
std::string ALDi_Affichage(std::string_view affichage, bool succes);
// HRi's first day of the period of `mois` months before `aujourdhui` (AAAAMMJJ), as AAAAMMJJ:
// the month and year taken back, 29 February read as the 28th, then one day added.
uint32_t HRi_DebutPeriode(uint32_t aujourdhui, int32_t mois);

// -- what the requests call in other subsystems, replaceable by tests --------------------------

struct ServicesTeleservicesAM {
  // 1 when the card-signature library is loaded.
  int32_t (*pelv_charge)() = nullptr;
  // The practitioner's stored assertion still valid; a new one made: 1 done.
  int32_t (*assertion_cps_valide)() = nullptr;
  int32_t (*assertion_cps_nouvelle)() = nullptr;
  // A patient card in the reader; the patient's own; its assertion made.
  int32_t (*carte_orbile_presente)() = nullptr;
  int32_t (*carte_orbile_du_patient)() = nullptr;
  int32_t (*assertion_orbile)() = nullptr;
  // The electronic card's application assertion (AssertionOB.xml and its keys); 1 made.
  int32_t (*assertion_appli_carte)() = nullptr;
  // The electronic-card mode on; its authentication still recent enough.
  int32_t (*mode_ecarte)() = nullptr;
  int32_t (*session_ecarte)() = nullptr;
  // The exchange (Teleservice_Appeler with flag word 0x8): 0 done, the text in `resultat`.
  int (*echanger)(char* resultat, int32_t taille) = nullptr;
  // The result page of that template, shown until closed.
  int32_t (*page_resultat)(const char* modele, int64_t fenetre) = nullptr;
};
// Installs the services (null members keep theirs); answers those in place before.
ServicesTeleservicesAM TeleservicesAM_DefinirServices(const ServicesTeleservicesAM& services);

// Wires commands 400 to 405, 9403 and 9405 and the card commands' automatic ALDi.
void TeleservicesAM_Installer();
