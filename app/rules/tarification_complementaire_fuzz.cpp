// libFuzzer harness of the tariff front's answer readers: a first byte giving the invoice zone's
// room past its two acts, then the bytes of an answer zone. The diagnostics are read and their
// message built, then the answer's amounts are applied to the invoice. Whatever the bytes, a
// diagnostic's severity is 1 to 3 and its full code within its severity's hundred thousand, the
// message holds one line per kept diagnostic, and the invoice zone stays a well-formed groups
// zone within its capacity.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "banc_fuzz.h"
#include "tarification_complementaire.h"
#include "zone_facture.h"
#include "zone_groupes.h"

namespace tarification_complementaire_fuzz {

using banc_fuzz::exiger;

// Head, two acts and the totals of an invoice with its complementary groups, written by the
// invoice builder's own writers into a zone with `place` bytes of room left.
std::vector<uint8_t> facture_deux_actes(uint64_t place) {
  std::vector<uint8_t> octets(1024 + place);
  ZoneGroupes z{octets.data(), octets.size(), 0, 0};
  const std::vector<std::pair<int32_t, std::vector<std::string>>> groupes = {
      {1100, {"", "0", "", "3", "", ""}},
      {1321, {"", "", "", "", "", "", "", "", "", "123", "", "", ""}},
      {1450, {"", ""}},
      {1600, {"1", "1610", "1"}},
      {1610, {"1", "20261216", "0", "C", "", "2500", "", "", "", "", "", "2500", "", "1750", "", ""}},
      {1600, {"2", "1610", "2"}},
      {1610, {"2", "20261216", "0", "C", "", "2500", "", "", "", "", "", "2500", "", "1750", "", ""}},
      {1620, {"3", "", "IK", "800", "", "", "", "", "", ""}},
      {1910, {"3", "5800", "3500", "2300", "", ""}}};
  std::vector<int32_t> vus(2000, 0);
  for (const auto& [id, champs] : groupes) {
    exiger(zone_facture::AjouterGroupe(z, id, static_cast<int32_t>(champs.size())) == zone_facture::kEcrit);
    const int32_t o = ++vus[id];
    for (std::size_t n = 0; n < champs.size(); ++n)
      if (!champs[n].empty())
        exiger(zone_facture::EcrireTexte(z, id, o, static_cast<int32_t>(n + 1), champs[n].c_str()) ==
               zone_facture::kEcrit);
  }
  octets.resize(z.utilise + place);
  return octets;
}

void exercer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint64_t place = data[0];
  const uint8_t* reponse = data + 1;
  const uint64_t longueur = size - 1;

  const std::vector<DiagnosticZUV> d = DiagnosticsZUV_Lire(reponse, longueur);
  for (const DiagnosticZUV& x : d) {
    exiger(x.gravite >= 1 && x.gravite <= 3);
    exiger(x.code_complet >= 100000 * x.gravite && x.code_complet < 100000 * x.gravite + 10000);
  }
  int32_t gravite = -1;
  const std::string message = DiagnosticsZUV_Message(d, true, true, &gravite);
  exiger(gravite >= 0 && gravite <= 3 && (gravite == 0) == d.empty());
  std::size_t lignes = message.empty() ? 0 : 1;
  // A field may hold line ends itself: the message has at least one line per diagnostic.
  for (char c : message) lignes += c == '\n' ? 1 : 0;
  exiger(lignes >= d.size());

  std::vector<uint8_t> facture = facture_deux_actes(place);
  const uint64_t utilise = facture.size() - place;
  const ZoneGroupes avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{facture.data(), facture.size(), utilise, 0};
  ReponseZUV_AppliquerMontants(reponse, longueur);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  exiger(static_cast<uint64_t>(KOB_For_each_struct(ZoneFacture.donnees, ZoneFacture.utilise,
                                                   [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; })) ==
         ZoneFacture.utilise);
  ZoneFacture = avant;
}

}  // namespace tarification_complementaire_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  tarification_complementaire_fuzz::exercer(data, size);
  return 0;
}
#endif
