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
