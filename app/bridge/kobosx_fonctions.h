#pragma once
// Types of the entry points that the application looks up by name in the card-system
// frameworks (kobosx, actrulesosx, tarifosx, libpelv). Zones are byte areas with 64-bit
// lengths; an output zone is allocated by the framework and released by the caller through
// KOB_LibererZoneMem. Statuses are unsigned 16-bit, 0 for success.
#include <cstdint>

extern "C" {
using KOB_InitLIB2_t = uint16_t (*)(const char* fichier_configuration);
using KOB_TermLIB_t = uint16_t (*)();
using KOB_InitTrace_t = uint16_t (*)(const char* fichier, const char* mode, uint16_t module,
                                     uint8_t niveau);
using KOB_AllouerZoneMem_t = uint16_t (*)(void** zone, uint64_t taille);
using KOB_LibererZoneMem_t = uint16_t (*)(void* zone);

using KOB_LireConfig_t = uint16_t (*)(uint8_t** sortie, uint64_t* taille);
using KOB_LireCartePS_t = uint16_t (*)(const char* ressource_ps, const char* ressource_lecteur,
                                       const char* code_porteur, uint8_t** sortie,
                                       uint64_t* taille);
using KOB_LireDroitsOrbile_t = uint16_t (*)(const char* ressource_ps,
                                            const char* ressource_lecteur,
                                            const char* code_porteur, const char* date_reference,
                                            uint8_t** sortie, uint64_t* taille);
using KOB_FormaterFactures_t = uint16_t (*)(char nature, char mode_securisation, char type_flux,
                                            const uint8_t* zone, uint64_t longueur,
                                            uint8_t** sortie, uint64_t* taille);
// KOB_ChiffrerFacture, KOB_AjouterSignatureAssureFacture, KOB_FormaterFichier.
using KOB_ZoneVersZone_t = uint16_t (*)(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                        uint64_t* taille);
using KOB_SignerFactureOrbile_t = uint16_t (*)(const char* ressource_lecteur,
                                               const uint8_t* partie, uint64_t longueur,
                                               uint8_t** sortie, uint64_t* taille);
using KOB_CalculerHashFactureAssure_t = uint16_t (*)(const char* numero_serie,
                                                     const uint8_t* zone, uint64_t longueur,
                                                     uint8_t** sortie, uint64_t* taille);
using KOB_SignerFactureCPS_t = uint16_t (*)(const char* ressource_ps,
                                            const char* ressource_lecteur,
                                            const char* code_porteur, char situation,
                                            const uint8_t* partie, uint64_t longueur,
                                            uint8_t** sortie, uint64_t* taille);
using KOB_SecuriserFacture_t = uint16_t (*)(const char* ressource_ps,
                                            const char* ressource_lecteur,
                                            const char* code_porteur, char situation,
                                            const char* numero_facture, const uint8_t* partie,
                                            uint64_t longueur, uint8_t** sortie,
                                            uint64_t* taille);
using KOB_FormaterLot_t = uint16_t (*)(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                                       uint16_t* nombre_sorties, uint8_t** sortie,
                                       uint64_t* taille);
using KOB_SignerLotCPS_t = uint16_t (*)(const char* ressource_ps, const char* ressource_lecteur,
                                        const char* code_porteur, char situation,
                                        int16_t nombre_zones, const uint8_t* zone,
                                        uint64_t longueur, uint16_t* nombre_sorties,
                                        uint8_t** sortie, uint64_t* taille);
using KOB_TraduireARL_t = uint16_t (*)(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                                       uint8_t** sortie, uint64_t* taille);
// KOB_LireDateLecteur (the date record is written) and KOB_MajDateLecteur (it is read).
using KOB_DateLecteur_t = uint16_t (*)(const char* ressource, char* date);

// The portable reader terminal. Input zones go in blocks (count, block pointers, lengths).
// Identification answers one zone; the loads and unloads of invoices and beneficiaries answer
// in blocks: the count holds on entry the room of the two arrays (4) and on return the number
// of blocks filled, each block a zone of the framework released with KOB_LibererZoneMem.
using KOB_IdentifierTLA_t = uint16_t (*)(const char* ressource, const char* version_cdc,
                                         uint8_t** sortie, uint64_t* taille);
// KOB_ChargerDonneesTLA, KOB_ChargerAppli.
using KOB_ChargerTLA_t = uint16_t (*)(const char* ressource, int16_t nombre_blocs,
                                      uint8_t** blocs, uint64_t* longueurs);
using KOB_ChargerFacturesPdT_t = uint16_t (*)(const char* ressource, const char* numero_ps,
                                              int16_t nombre_blocs, uint8_t** blocs,
                                              uint64_t* longueurs, int16_t* nombre_sorties,
                                              uint8_t** sorties, uint64_t* tailles);
using KOB_DechargerFacturesPdT_t = uint16_t (*)(const char* ressource_ps,
                                                const char* ressource_lecteur,
                                                const char* code_porteur, const char* numero_ps,
                                                int16_t nombre_blocs, uint8_t** blocs,
                                                uint64_t* longueurs, int16_t* nombre_sorties,
                                                uint8_t** sorties, uint64_t* tailles);
// KOB_DechargerBeneficiaires, KOB_DechargerFSETLA.
using KOB_DechargerTLA_t = uint16_t (*)(const char* ressource_ps, const char* ressource_lecteur,
                                        const char* code_porteur, const char* numero_ps,
                                        int16_t* nombre_sorties, uint8_t** sorties,
                                        uint64_t* tailles);
using KOB_EffacerTLA_t = uint16_t (*)(const char* ressource_ps, const char* ressource_lecteur,
                                      const char* code_porteur, const char* numero_ps,
                                      const char* sorte);

using VOD_InitLIB2_t = uint16_t (*)(const char* fichier_configuration);
using VOD_TermLIB_t = uint16_t (*)();
// The act-coding framework's versions: its answer zone and size.
using VOD_LireVersion_t = uint16_t (*)(uint8_t** sortie, uint64_t* taille);
// The act-coding framework's release of its zones returns nothing.
using VOD_LibererZoneMem_t = void (*)(void* zone);
using PELV_Init_t = uint16_t (*)(const char* arguments);
using PELV_LireVersion_t = uint16_t (*)(char* version);
}
