// libFuzzer harness of the CCAMbis table reading: the input's first byte gives the length of the
// CCAM code (0 to 15) taken from the bytes that follow, then two bytes the activity and the
// phase, eight the date (AAAAMMJJ), and the rest is the table file. Whatever the bytes, every
// text found is terminated within the caller's buffer, a price is found exactly when the act's
// line is, and the routines that write into an invoice act keep within the zone's capacity and
// leave a zone whose groups still run to its used length.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "ccambis.h"
#include "chemins.h"
#include "zone_groupes.h"

namespace ccambis_fuzz {

using banc_fuzz::exiger;

// A groups zone of fields (each value shorter than 128 bytes), written without the zone
// library: length-coded groups of length-coded fields.
void groupe(std::vector<uint8_t>& z, uint16_t id, const std::vector<std::string>& champs) {
  std::vector<uint8_t> contenu;
  for (const std::string& c : champs) {
    contenu.push_back(static_cast<uint8_t>(c.size()));
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id & 0xFF));
  z.push_back(static_cast<uint8_t>(contenu.size()));
  z.insert(z.end(), contenu.begin(), contenu.end());
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 11) return;
  const size_t lc = entree[0] % 16;
  if (taille < 11 + lc) return;
  const std::string code(reinterpret_cast<const char*>(entree) + 1, lc);
  const char activite[2] = {static_cast<char>(entree[1 + lc]), '\0'};
  const char phase[2] = {static_cast<char>(entree[2 + lc]), '\0'};
  const std::string date(reinterpret_cast<const char*>(entree) + 3 + lc, 8);
  const std::string table(reinterpret_cast<const char*>(entree) + 11 + lc, taille - 11 - lc);

  const std::string dossier = banc_fuzz::sous_dossier_vide("Tables");
  banc_fuzz::ecrire("Tables/CCAMbis.tab", reinterpret_cast<const uint8_t*>(table.data()),
                    table.size());
  RepertoireCharge_Definir("Tables", dossier.c_str());

  char prix[8];
  std::memset(prix, 'x', sizeof prix);
  const int32_t trouve = CCAMbis_LirePrix(code.c_str(), activite, phase, date.c_str(), prix, sizeof prix);
  exiger(trouve == 0 || trouve == 1);
  exiger(std::memchr(prix, '\0', sizeof prix) != nullptr);
  exiger(trouve == 1 || prix[0] == '\0');

  // The same act as an invoice act line, in a zone of little room.
  if (code.find('\0') == std::string::npos && lc < 100) {
    std::vector<uint8_t> z;
    groupe(z, 1600, {"1", "1610", "1"});
    groupe(z, 1610, {"1", date, "0", "CCAM", "", "", "", "", "", "", "", "", "70"});
    groupe(z, 2100, {"", code, "", activite, phase});
    groupe(z, 1820, {"", "0"});
    const uint64_t capacite = z.size() + entree[0] / 16;
    uint64_t utilise = z.size();
    z.resize(capacite);
    exiger(CCAMbis_ActeConnu(1610, 1, z.data(), utilise) == trouve);
    char j = 0;
    exiger(CCAMbis_LireJustificationActe(1610, 1, z.data(), utilise, &j) == trouve);
    for (auto f : {CCAMbis_NoterPrixActe, CCAMbis_RemplacerCodeActe, CCAMbis_AppliquerExoneration}) {
      const int64_t c = f(1610, 1, z.data(), capacite, utilise);
      exiger(c >= -static_cast<int64_t>(utilise) && utilise + c <= capacite);
      utilise += c;
      exiger(KOB_For_each_struct(z.data(), utilise, [](int32_t, const uint8_t*, uint64_t) -> int64_t {
               return 0;
             }) == static_cast<int64_t>(utilise));
    }
  }
  RepertoireCharge_Definir("Tables", "");
}

}  // namespace ccambis_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  ccambis_fuzz::exercer(data, size);
  return 0;
}
#endif
