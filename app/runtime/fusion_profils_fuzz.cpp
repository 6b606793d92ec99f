// libFuzzer harness of the profile merge: the input becomes the source file, merged whole, by
// section and as lists into a destination holding a few keys of its own; the destination must
// stay a profile the engine reads, its own keys kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "fusion_profils.h"
#include "profils.h"

namespace fusion_profils_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  Ini_ReinitialiserPourTests();
  const std::string source = banc_fuzz::ecrire("source.ini", octets, taille);
  const std::string contenu = "[Garde]\r\nPropre=oui\r\n[S]\r\nK=a\r\n";
  const std::string destination = banc_fuzz::ecrire(
      "destination.ini", reinterpret_cast<const uint8_t*>(contenu.data()), contenu.size());

  exiger(Ini_Fusionner(destination.c_str(), source.c_str()) == 1);
  Ini_FusionnerSection(destination.c_str(), source.c_str(), "S");
  Ini_FusionnerSectionListe(destination.c_str(), source.c_str(), "S");
  // The section name as the merge cuts it: the first line's, when it is one.
  std::string premiere(reinterpret_cast<const char*>(octets),
                       std::min<size_t>(taille, 200));
  premiere = premiere.substr(0, premiere.find_first_of("\r\n"));
  if (premiere.size() > 2 && premiere[0] == '[') {
    premiere = premiere.substr(1, premiere.size() - 2);
    premiere.erase(std::find(premiere.begin(), premiere.end(), '\0'), premiere.end());
    Ini_FusionnerSectionListe(destination.c_str(), source.c_str(), premiere.c_str());
  }
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  Ini_ReinitialiserPourTests();
  char lu[16];
  GetPrivateProfileString("Garde", "Propre", "", lu, sizeof lu, destination.c_str());
  // Only a source that holds the key itself may change it.
  if (std::string_view(reinterpret_cast<const char*>(octets), taille).find("Propre") ==
      std::string_view::npos)
    exiger(std::strcmp(lu, "oui") == 0);
  Ini_ReinitialiserPourTests();
}

}  // namespace fusion_profils_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  fusion_profils_fuzz::exercer(data, size);
  return 0;
}
#endif
