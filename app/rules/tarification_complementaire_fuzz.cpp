// libFuzzer harness of the tariff front's answer readers: a first byte giving the invoice zone's
// room past its two acts, then the bytes of an answer zone. The diagnostics are read and their
// message built, then the answer's amounts are applied to the invoice. Whatever the bytes, a
// diagnostic's severity is 1 to 3 and its full code within its severity's hundred thousand, the
// message holds one line per kept diagnostic, and the invoice zone stays a well-formed groups
// zone within its capacity.
#include <cstdint>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "tarification_complementaire.h"
#include "zone_groupes.h"

namespace tarification_complementaire_fuzz {

using banc_fuzz::exiger;

// Head, two acts and the totals of an invoice with its complementary groups.
std::vector<uint8_t> facture_deux_actes() {
  std::vector<uint8_t> z;
  auto groupe = [&z](uint16_t id, std::initializer_list<std::string> champs) {
    std::vector<uint8_t> c;
    for (const std::string& v : champs) {
      c.push_back(static_cast<uint8_t>(v.size()));
      c.insert(c.end(), v.begin(), v.end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    z.push_back(static_cast<uint8_t>(c.size()));
    z.insert(z.end(), c.begin(), c.end());
  };
  groupe(1100, {"", "0", "", "3", "", ""});
  groupe(1321, {"", "", "", "", "", "", "", "", "", "123", "", "", ""});
  groupe(1450, {"", ""});
  for (const char* n : {"1", "2"}) {
    groupe(1600, {n, "1610", n});
    groupe(1610, {n, "20261216", "0", "C", "", "2500", "", "", "", "", "", "2500", "", "1750", "", ""});
  }
  groupe(1620, {"3", "", "IK", "800", "", "", "", "", "", ""});
  groupe(1910, {"3", "5800", "3500", "2300", "", ""});
  return z;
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

  std::vector<uint8_t> facture = facture_deux_actes();
  const uint64_t utilise = facture.size();
  facture.resize(utilise + place);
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
