// libFuzzer harness of profile files as XML flux files: the input is read as a flux file into a
// .par (which the profile engine must then read), its root name taken, and read as a .par
// written out as a flux file that must read back. The input taken as a name must come back from
// its element-name form unchanged, and that form must hold no byte that a name cannot.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "flux_xml.h"
#include "profils.h"

namespace flux_xml_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view nom(reinterpret_cast<const char*>(octets), taille);
  const std::string element = thelvane::flux::nom_vers_xml(nom);
  exiger(thelvane::flux::nom_depuis_xml(element) == nom);
  exiger(element.find_first_of(" \t\r\n<>&=:/\"'") == std::string::npos &&
         element.find('\0') == std::string::npos);

  Ini_ReinitialiserPourTests();
  const std::string flux = banc_fuzz::ecrire("Flux.xml", octets, taille);
  const std::string par = banc_fuzz::dossier() + "/Sortie.par";
  ConvertirXMLEnParVers(flux.c_str(), par.c_str());
  char valeur[64];
  GetPrivateProfileString("PS", "Nom", "", valeur, sizeof valeur, par.c_str());
  exiger(std::strlen(valeur) < sizeof valeur);
  LireNomRacineXML(flux.c_str());
  exiger(NomRacineXML() != nullptr);

  // The bytes as a .par, out as a flux file and back.
  Ini_ReinitialiserPourTests();
  const std::string entree = banc_fuzz::ecrire("Entree.par", octets, taille);
  exiger(ConvertirParEnXML(entree.c_str()) == 1);
  const std::string retour = banc_fuzz::dossier() + "/Entree.xml";
  const std::string relu = banc_fuzz::dossier() + "/Relu.par";
  exiger(ConvertirXMLEnParVers(retour.c_str(), relu.c_str()) == 1);
  Ini_ReinitialiserPourTests();
}

}  // namespace flux_xml_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  flux_xml_fuzz::exercer(data, size);
  return 0;
}
#endif
