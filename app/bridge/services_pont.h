#pragma once
// Services of the card-system bridge that its configuration and call marker rely on, behind
// installable functions: the warning capture and the dispatcher's command mode. The bridge's
// error reporting and the command core install the real ones at start-up; until then a warning
// goes to the analysis trace and the command mode is 0 (no host program).
#include <cstdint>

// Shows a message box of that kind and title when `afficher` is set (and no host program is
// driving the application), and records the warning.
using CapturerSignalement_Fonction = void (*)(int64_t fenetre, const char* message,
                                              const char* titre, int32_t type, int32_t afficher);
// The dispatcher's command-mode flags (bit 0: the command was sent by a host program).
using ModeKOB_Fonction = uint64_t (*)();

inline constexpr uint64_t kModeKOBCommandeHote = 0x1;

struct ServicesPont {
  CapturerSignalement_Fonction capturer_signalement = nullptr;
  ModeKOB_Fonction mode_kob = nullptr;
};

// Installs the services (a null member keeps the fallback); answers the previous ones.
ServicesPont Pont_DefinirServices(const ServicesPont& services);

void CapturerSignalement(int64_t fenetre, const char* message, const char* titre, int32_t type,
                         int32_t afficher);
uint64_t Pont_ModeKOB();
