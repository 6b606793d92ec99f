#pragma once
// The billing-services calls of the application. Each wrapper chooses at every call, in the
// order of its line below, one route:
//   remote     Connect_APIKW of "KORUM-Orbile" is "O": the remote card-system API answers;
//   peer       Accept_APIKW of "KORUM-Orbile" is "O": the accepted reader peer answers;
//   case       the simulation case number is not 0: recorded outputs (".sim" files), or an
//              empty output with status 0 for the calls that have nothing recorded;
//   framework  kobosx, its function looked up by name.
//
//   LireConfig, LireCartePS, LireDroitsOrbile       remote; peer unless a case is set; case;
//                                                   framework
//   FormaterFactures, FormaterFichier,              remote; peer; case; framework
//   ChiffrerFacture, CalculerHashFactureAssure,
//   AjouterSignatureAssureFacture
//   SignerFactureOrbile, SignerFactureCPS,          case first (empty, 0, no call mark);
//   SecuriserFacture, TraduireARL                   remote; peer; framework
//   FormaterLot, SignerLotCPS, LireDateLecteur,     remote; peer; framework
//   MajDateLecteur
//
// Every call but a case-first answer is bracketed by the call-in-progress mark. Outputs are
// (zone, length) pairs set to (null, 0) first; whatever the route, the caller releases the
// zone with Appel_KOB_LibererZoneMem. When kobosx is not open, or lacks the function, the
// framework route answers with no output the status KOB_APPEL_NON_OUVERT_FICHIER (securing,
// file formatting, acknowledgement translation, reader date) or KOB_APPEL_NON_OUVERT_LECTURE
// (every other call): never 0, so that an invoice or batch left unsigned or unformatted never
// passes for done.
//
// The remote and peer routes call the operations that the remote protocols install by kobosx
// function name (Pont_DefinirRoutesDistantes); a function with no operation installed answers
// KOB_APPEL_ROUTE_INDISPONIBLE with no output and logs it to the analysis trace. The remote API
// performs no ciphering, hashing or signing: those calls answer KOB_APPEL_DISTANT_SANS_EFFET
// on the remote route, so that an unsigned invoice never passes for a signed one.
//
// Recorded case files: "<simulation folder>/<prefix><nnn>.sim", nnn the case number on three
// digits (000 above 999 when reading), prefixes "Conf", "CPS", "OBD"; the raw output zone of
// the read. The simulation folder is the working directory "Simulateur".
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t KOB_APPEL_ROUTE_INDISPONIBLE = 0xF0F0;
inline constexpr uint16_t KOB_APPEL_DISTANT_SANS_EFFET = 0xF0F1;
inline constexpr uint16_t KOB_APPEL_NON_OUVERT_LECTURE = 0x400;
inline constexpr uint16_t KOB_APPEL_NON_OUVERT_FICHIER = 0xF030;
inline constexpr uint32_t kTailleZoneSimulation = 0x10000;

// The operations of the remote routes: given a kobosx function name, the operation of the same
// type as that function (kobosx_fonctions.h) that stands for it on the route, or null.
using RouteDistante_Fonction = void* (*)(const char* nom);
struct RoutesDistantes {
  RouteDistante_Fonction api_distante = nullptr;  // Connect_APIKW
  RouteDistante_Fonction lecteur_pair = nullptr;  // Accept_APIKW
};
// Installs them (a null member keeps none); answers the previous ones.
RoutesDistantes Pont_DefinirRoutesDistantes(const RoutesDistantes& routes);

// The simulation case: 0 for the real card system.
void DefinirCasSimulation(int32_t cas);
int32_t LireCasSimulation();

// Reads the case file whole into a new 64 KB zone (Appel_KOB_AllouerZoneMem): 0 with the data;
// the allocation's status; `statut_absent` with (null, 0) when the file cannot be opened.
uint16_t LireFichierSimulation(int32_t cas, const char* prefixe, uint16_t statut_absent,
                               uint8_t** zone, uint64_t* longueur);
// Writes the data as the case file (mode 0600: card data), the previous file kept as ".si_";
// 0, or `statut_erreur` when it cannot be created.
uint16_t EcrireFichierSimulation(int32_t cas, const char* prefixe, uint16_t statut_erreur,
                                 const uint8_t* donnees, uint64_t longueur);

uint16_t Appel_KOB_LireConfig(uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                               const char* code_porteur, uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_LireDroitsOrbile(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, const char* date_reference,
                                    uint8_t** sortie, uint64_t* taille);
// The securing mode is mapped first: "0" becomes "1" when TypeRegl of "FSE" is "M", else "5";
// "4" becomes "3".
uint16_t Appel_KOB_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                    const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                    uint64_t* taille);
uint16_t Appel_KOB_ChiffrerFacture(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                   uint64_t* taille);
// Two-part calls: the FSE part (group 150, 154 for securing, up to the first DRE head group
// 160, respectively 164) and then, when the FSE part gave 0, the DRE part (up to its second
// occurrence) are sent one after the other; the output is the FSE output followed by the DRE
// output; the status is that of the last call made. A zone holding neither part is sent whole
// in one call, so that the route answers its error for it rather than 0 for nothing done.
uint16_t Appel_KOB_SignerFactureOrbile(const char* ressource_lecteur, const uint8_t* zone,
                                       uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_CalculerHashFactureAssure(const char* numero_serie, const uint8_t* zone,
                                             uint64_t longueur, uint8_t** sortie,
                                             uint64_t* taille);
uint16_t Appel_KOB_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                                 uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_SignerFactureCPS(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, char situation,
                                    const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                    uint64_t* taille);
uint16_t Appel_KOB_SecuriserFacture(const char* ressource_ps, const char* ressource_lecteur,
                                    const char* code_porteur, char situation,
                                    const char* numero_facture, const uint8_t* zone,
                                    uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_FormaterLot(uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille);
uint16_t Appel_KOB_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                                const char* code_porteur, char situation, const uint8_t* zone,
                                uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                   uint64_t* taille);
uint16_t Appel_KOB_TraduireARL(uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille);
uint16_t Appel_KOB_LireDateLecteur(const char* ressource, char* date);
uint16_t Appel_KOB_MajDateLecteur(const char* ressource, char* date);

// The portable reader terminal: remote; peer; case; framework. The simulation case (the
// terminal code hands its identification or operations case to DefinirCasSimulation) answers
// an empty output with status 0, or Erreur_lecteur of "Paramètres" (default 1024) for the data
// and software loads. EffacerTLA always reaches the framework.
//
// Input zones go to the framework as up to four blocks of at most 4,294,967,295 bytes, each a
// framework zone holding a copy (TLA_TaillesBlocs); a larger input answers 1 and nothing is
// called, a block that cannot be allocated answers its allocation status. The invoice and
// beneficiary loads and unloads get their output as up to four framework blocks, joined into
// one buffer (TLA_JoindreBlocs) that the caller releases with Appel_KOB_LibererZoneMem.
inline constexpr int16_t kBlocsTLAMax = 4;
inline constexpr uint64_t kBlocTLAMax = 0xFFFFFFFFull;
inline constexpr uint64_t kEntreeTLAMax = kBlocsTLAMax * kBlocTLAMax;

// The sizes of the input blocks of a zone of `longueur` bytes: blocks of 4,294,967,295 bytes
// while more remains, then one with the rest; their number (0 for an empty zone), -1 when the
// zone is larger than four blocks.
int32_t TLA_TaillesBlocs(uint64_t longueur, uint64_t tailles[kBlocsTLAMax]);
// Joins the first `nombre` output blocks (at most four are read) end to end into one new buffer
// of the system allocator, releasing each block with Appel_KOB_LibererZoneMem. No block gives an
// empty buffer and length 0. 0 when joined; 0xF801 with (null, 0) when the buffer cannot be had
// (the blocks are released all the same): a lost output never passes for an empty one.
uint16_t TLA_JoindreBlocs(int16_t nombre, uint8_t** blocs, const uint64_t* tailles,
                          uint8_t** sortie, uint64_t* taille);
// FOR TESTS ONLY: the allocator of the joined buffers (null puts the framework zones back).
void TLA_DefinirAllocationPourTests(void* (*allouer)(std::size_t));

uint16_t Appel_KOB_IdentifierTLA(const char* ressource, const char* version_cdc,
                                 uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_ChargerDonneesTLA(const char* ressource, const uint8_t* zone,
                                     uint64_t longueur);
uint16_t Appel_KOB_ChargerAppli(const char* ressource, const uint8_t* zone, uint64_t longueur);
uint16_t Appel_KOB_ChargerFacturesPdT(const char* ressource, const char* numero_ps,
                                      const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                      uint64_t* taille);
uint16_t Appel_KOB_DechargerFacturesPdT(const char* ressource_ps, const char* ressource_lecteur,
                                        const char* code_porteur, const char* numero_ps,
                                        const uint8_t* zone, uint64_t longueur,
                                        uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_DechargerBeneficiaires(const char* ressource_ps, const char* ressource_lecteur,
                                          const char* code_porteur, const char* numero_ps,
                                          uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_DechargerFSETLA(const char* ressource_ps, const char* ressource_lecteur,
                                   const char* code_porteur, const char* numero_ps,
                                   uint8_t** sortie, uint64_t* taille);
uint16_t Appel_KOB_TraduireFSE(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille);
uint16_t Appel_KOB_EffacerTLA(const char* ressource_ps, const char* ressource_lecteur,
                              const char* code_porteur, const char* numero_ps,
                              const char* sorte);
