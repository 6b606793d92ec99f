// libFuzzer harness of the invoice exoneration's answer reader: the input's first byte gives the
// invoice zone's room past its acts (0 to 255 bytes) and whether act 3 is qualified 'G'; the rest
// is the framework's "C-ExoFacture" answer zone (groups 3431: act number, rate, code). The
// invoice holds an NGAP act and two CCAM acts. Whatever the bytes, the change stays within the
// room, the zone stays a well-formed groups zone of the same groups in the same order (only
// field values change), and a qualified act keeps its rate.
#include <cstdint>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "exoneration_facture.h"
#include "zone_groupes.h"

namespace exoneration_facture_fuzz {

using banc_fuzz::exiger;

struct GroupeFacture {
  int32_t id;
  std::vector<std::string> champs;
};

std::vector<uint8_t> facture(bool qualifie, uint64_t place, uint64_t* utilise) {
  const GroupeFacture groupes[] = {
      {1100, {"", "0"}},
      {1600, {"1", "1610", "1"}},
      {1610, {"1", "20240603", "", "C", "", "2505", "", "100", "1", "0", "2505", "2505", "70", "1754", ""}},
      {1820, {"1", ""}},
      {1600, {"2", "1610", "2"}},
      {1610, {"2", "20240603", "", "CCAM", "", "6000", "", "", "1", "", "6000", "6000", "70", "4200", ""}},
      {1820, {"2", "9"}},
      {2100, {"", "ZBAA001"}},
      {1600, {"3", "1620", "1"}},
      {1620, {"3", "20240603", "CCAM", "3000", "1", "3000", "3000", "80", "2400", "", qualifie ? "G" : "", ""}},
      {2100, {"", "ZBAA003"}},
      {1910, {"T"}},
  };
  std::vector<uint8_t> z(4096, 0);
  uint64_t u = 0;
  for (const GroupeFacture& g : groupes) {
    const uint64_t debut = u;
    u += static_cast<uint64_t>(KOB_Insert_struct_at(u, z.data(), z.size(), u, g.id,
                                                    static_cast<int32_t>(g.champs.size())));
    for (std::size_t n = 0; n < g.champs.size(); ++n)
      u += static_cast<uint64_t>(KOB_Replace_field(g.id, 1, static_cast<int32_t>(n + 1), z.data() + debut,
                                                   z.size() - debut, u - debut, g.champs[n].data(),
                                                   g.champs[n].size()));
  }
  z.resize(u + place);
  *utilise = u;
  return z;
}

thread_local std::vector<int32_t>* ids = nullptr;
int64_t noter(int32_t id, const uint8_t*, uint64_t) {
  ids->push_back(id);
  return 0;
}
std::vector<int32_t> groupes(const uint8_t* z, uint64_t u) {
  std::vector<int32_t> v;
  ids = &v;
  exiger(KOB_For_each_struct(z, u, noter) == static_cast<int64_t>(u));
  ids = nullptr;
  return v;
}

std::string champ(const std::vector<uint8_t>& z, uint64_t u, int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, 1, n, z.data(), u, &d, &l) == 0) return "<absent>";
  return std::string(reinterpret_cast<const char*>(d), l);
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  const bool qualifie = (entree[0] & 1) != 0;
  const uint64_t place = entree[0];
  uint64_t utilise = 0;
  std::vector<uint8_t> z = facture(qualifie, place, &utilise);
  const std::vector<int32_t> avant = groupes(z.data(), utilise);
  const std::string taux_avant = champ(z, utilise, 1620, 8);

  // The answer in a buffer of its own size, so that a read past it is seen.
  const std::vector<uint8_t> reponse(entree + 1, entree + taille);
  const int64_t c = CExoFacture_AppliquerReponse(reponse.data(), reponse.size(), z.data(), z.size(), utilise);
  exiger(c >= -static_cast<int64_t>(utilise) && c <= static_cast<int64_t>(place));
  const uint64_t apres = utilise + static_cast<uint64_t>(c);
  exiger(groupes(z.data(), apres) == avant);
  if (qualifie) exiger(champ(z, apres, 1620, 8) == taux_avant);
}

}  // namespace exoneration_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exoneration_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
