#pragma once
// The remote card-system API, requesting side. When `Connect_APIKW` of "KORUM-Orbile" is "O",
// the bridge's wrappers hand their calls to these operations: each is one exchange with the
// remote card-system server (connect, one request, one answer, close) on the single client
// socket of the TCP transport, and takes the arguments of the kobosx function it stands for.
//
// Settings of "KORUM-Orbile", read at every call: `Serveur_APIKW` ("O": the remote API is
// usable, otherwise every call answers 1 before connecting) and `Adresse_serveur_APIKW`
// ("host:port", default "localhost:50").
//
// Results: 0 success; 1 the exchange failed (not enabled, bad address, no connection, no answer
// and the user gave up, connection closed before the end marker, a refusal, or an answer whose
// record is malformed: outputs untouched); otherwise the result the answer carries. Output
// zones come from Appel_KOB_AllouerZoneMem and are released with Appel_KOB_LibererZoneMem.
//
// A card-holder code is sent only to a server on this machine (a loopback address): a call that
// would carry a real code elsewhere answers 1 without connecting.
//
// The ciphering, hashing and signing calls have no request on this route: they do nothing and
// answer KOB_APPEL_DISTANT_SANS_EFFET, so that an unsigned invoice never passes for signed.
#include <cstdint>

inline constexpr uint16_t kApiKWEchec = 1;
inline constexpr int kApiKWAttenteSecondes = 30;

uint16_t ApiKW_Connecter();
uint16_t ApiKW_Fermer();

uint16_t ApiKW_LireConfig(uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                           const char* code_porteur, uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_LireDroitsOrbile(const char* ressource_ps, const char* ressource_lecteur,
                                const char* code_porteur, const char* date_reference,
                                uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                uint64_t* taille);
uint16_t ApiKW_SecuriserFacture(const char* ressource_ps, const char* ressource_lecteur,
                                const char* code_porteur, char situation,
                                const char* numero_facture, const uint8_t* zone,
                                uint64_t longueur, uint8_t** sortie, uint64_t* taille);
// The batch and acknowledgement calls carry their first zone.
uint16_t ApiKW_FormaterLot(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                           uint16_t* nombre_sorties, uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille);
uint16_t ApiKW_TraduireARL(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                           uint8_t** sortie, uint64_t* taille);
// The date buffer holds 13 bytes.
uint16_t ApiKW_LireDateLecteur(const char* ressource, char* date);
uint16_t ApiKW_MajDateLecteur(const char* ressource, char* date);

uint16_t ApiKW_ChiffrerFacture(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                               uint64_t* taille);
uint16_t ApiKW_SignerFactureOrbile(const char* ressource_lecteur, const uint8_t* zone,
                                   uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_CalculerHashFactureAssure(const char* numero_serie, const uint8_t* zone,
                                         uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                             uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_SignerFactureCPS(const char* ressource_ps, const char* ressource_lecteur,
                                const char* code_porteur, char situation, const uint8_t* zone,
                                uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t ApiKW_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                            const char* code_porteur, char situation, int16_t nombre_zones,
                            const uint8_t* zone, uint64_t longueur, uint16_t* nombre_sorties,
                            uint8_t** sortie, uint64_t* taille);

// FOR TESTS: the wait for an answer in seconds (0: the normal 30).
void ApiKW_DefinirAttentePourTests(int secondes);
