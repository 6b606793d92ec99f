// libFuzzer harness of the lock files: the input is the content of a lock file found in a
// directory (and beside a file); the first byte, when below 32, chooses the identifier's length
// taken from the input itself. Lifting must remove the lock exactly when its bytes are this
// workstation's identifier, and taking a lock that exists must wait and give up, never hold it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <string>

#include "banc_fuzz.h"
#include "profils.h"
#include "verrous.h"

namespace verrous_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  using banc_fuzz::exiger;
  const std::string rep = banc_fuzz::sous_dossier_vide("verrous");
  const std::string profil = banc_fuzz::dossier() + "/poste.ini";
  std::string id = "POSTE1";
  if (taille > 0 && octets[0] < 32) {
    id.assign(reinterpret_cast<const char*>(octets) + 1, std::min<size_t>(octets[0], taille - 1));
    id = id.substr(0, id.find_first_of(std::string("\r\n\0", 3)));
  }
  const std::string p = "[Param\xE8tres]\r\nLock_identificateur=" + id + "\r\n";
  Ini_ReinitialiserPourTests();
  banc_fuzz::ecrire("poste.ini", reinterpret_cast<const uint8_t*>(p.data()), p.size());
  Verrou_DefinirAttentePourTests(0, 0);

  banc_fuzz::ecrire("verrous/Lock", octets, taille);
  banc_fuzz::ecrire("verrous/Lock_F.fse", octets, taille);
  char lu[32] = {};
  GetPrivateProfileString("Param\xE8tres", "Lock_identificateur", "", lu, sizeof lu,
                          profil.c_str());
  const std::string attendu = lu;
  if (!attendu.empty()) {
    exiger(Verrou_Poser(rep.c_str(), profil.c_str()) == 0);
    exiger(Verrou_PoserFichier(rep.c_str(), "F.fse", profil.c_str()) == 0);
  }
  const bool a_moi = Verrou_EstAMoi(reinterpret_cast<const char*>(octets), taille,
                                    attendu.c_str()) == 1;
  Verrou_Lever(rep.c_str(), profil.c_str());
  Verrou_LeverFichier(nullptr, (rep + "/F.fse").c_str(), profil.c_str());
  const bool reste = (::access((rep + "/Lock").c_str(), F_OK) == 0);
  exiger(attendu.empty() ? reste : reste == !a_moi);
  exiger(reste == (::access((rep + "/Lock_F.fse").c_str(), F_OK) == 0));
  Ini_ReinitialiserPourTests();
}

}  // namespace verrous_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  verrous_fuzz::exercer(data, size);
  return 0;
}
#endif
