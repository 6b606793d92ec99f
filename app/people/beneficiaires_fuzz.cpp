// libFuzzer harness of the beneficiary records over an arbitrary card summary zone (a card's
// bytes): the count, the rank stored, the choice kept without a dialog, the patient key and
// file identifier at every room, the key converted back, and the online rights result emptied.
// Input: one byte of requested rank, one byte of room, then the zone.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "beneficiaires.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "zone_groupes.h"

namespace beneficiaires_fuzz {

using banc_fuzz::exiger;

uint32_t rang_stocke() {
  return GetPrivateProfileInt("B\xE9n\xE9" "ficiaire", "Rang", 1, Chemin_ProfilPrincipal());
}

// Texts stay within their room, and an identifier is a bare name or nothing.
void verifier_textes(const uint8_t* zone, uint64_t utilise, std::size_t taille) {
  std::vector<char> t(taille + 8, '\x7F');
  for (int32_t rang = -1; rang <= 4; ++rang) {
    const int32_t n = TexteBeneficiaire(zone, utilise, rang, t.data(), taille);
    exiger(n >= 0 && (taille == 0 ? n == 0 : static_cast<std::size_t>(n) < taille));
    exiger(taille == 0 || t[static_cast<std::size_t>(n)] == '\0');
    exiger(t[taille] == '\x7F');
    if (taille != 0) {
      const char* id = CleVersIdentifiantFichier(t.data());
      exiger(std::strlen(id) < 128 && std::strchr(id, '/') == nullptr);
    }
  }
  const int32_t n = IdentifiantFichierPatient(zone, utilise, t.data(), taille);
  exiger(n >= 0 && (taille == 0 ? n == 0 : static_cast<std::size_t>(n) < taille));
  exiger(t[taille] == '\x7F');
  if (n > 0) exiger(std::memchr(t.data(), '/', static_cast<std::size_t>(n)) == nullptr);
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    return true;
  }();
  (void)pret;
  if (taille < 2) return;
  const int32_t demande = static_cast<int8_t>(octets[0]);
  const std::size_t place = octets[1];
  const uint8_t* zone = octets + 2;
  const uint64_t utilise = taille - 2;

  const int32_t nombre = NombreBeneficiaires(zone, utilise);
  exiger(nombre >= 0 && static_cast<uint64_t>(nombre) * 3 <= utilise);
  DefinirRangBeneficiaire(0, zone, utilise, demande);
  const uint32_t rang = rang_stocke();
  exiger(rang <= static_cast<uint32_t>(nombre) && (nombre == 0 || rang >= 1));
  exiger(SelectionnerBeneficiaire(0, zone, utilise, 0) == 0);
  exiger(rang_stocke() <= static_cast<uint32_t>(nombre));

  verifier_textes(zone, utilise, place);
  verifier_textes(zone, utilise, 128);

  // The online rights result of the selected beneficiary, emptied in a copy of the zone.
  std::vector<uint8_t> copie(zone, zone + utilise);
  copie.resize(utilise + 16);
  ZoneCartePatient = ZoneGroupes{copie.data(), copie.size(), utilise, 0};
  const int32_t present = ADR_Present();
  const int32_t efface = ADR_Effacer();
  exiger(efface <= present && ZoneCartePatient.utilise <= utilise);
  if (efface != 0) exiger(ADR_Present() == 0);
  ZoneCartePatient = ZoneGroupes{};
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace beneficiaires_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  beneficiaires_fuzz::exercer(data, size);
  return 0;
}
#endif
