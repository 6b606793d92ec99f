#pragma once
// The act-coding framework's versions in the configuration display: when actrulesosx is
// loaded, its VOD_LireVersion answer (group 3600) is written raw into the report window, the
// module version, CCAM base version and CCAM title are stored in section "Configuration" of the
// main profile (keys VOD, CCAM, CCAM_titre, cut to 127 bytes), and a short summary becomes the
// pending result titled "Configuration VOD".
#include <cstdint>

// 1 when the summary was set; 0 when the framework is not loaded, its answer is an error, or
// the summary cannot be allocated.
int32_t ConfigurationVOD_Afficher(int64_t fenetre);

// Command 40 (IDM_LIRE_CONF), the configuration display: writes the application version (key
// Qel of "Configuration"), reads the card-system configuration (KOB_LireConfig; the statuses 0,
// 0x400 and 0x800C are answers) and decodes it into its report, then the act-coding framework's,
// the tariff front's and the regulatory tables' reports. Each report is shown, or discarded when
// the command's parameter begins with 'H'. Clears the interaction bit of the command and gives
// 'O' back to a host program.
void ConfigurationVOD_Commande(int64_t fenetre, int32_t code);
// Wires command 40 into the dispatcher.
void ConfigurationVOD_Installer();

// The reports of command 40 that other subsystems build: the decoding of the card-system
// configuration into its report (0 when the report was set), and the tariff front's and the
// regulatory tables' reports (1 when set). Until their owners install them each fails visibly
// (named in the analysis trace).
struct ServicesConfiguration {
  int32_t (*decoder_configuration)(const uint8_t* zone, uint64_t taille) = nullptr;
  int32_t (*rapport_versions_zuv)(int64_t fenetre) = nullptr;
  int32_t (*rapport_tables_reglementaires)() = nullptr;
};
ServicesConfiguration ConfigurationVOD_DefinirServices(const ServicesConfiguration& services);
