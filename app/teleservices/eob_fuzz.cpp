// libFuzzer harness of what the electronic patient card's requests read from outside: the
// answer text made into Patient_EOB.par and the patient record built from it, and a signature
// answer appended to a zone of invoice hashes. The first byte chooses the reader, the rest is
// the answer text.
//  - Patient_EOB.par holds the text's lines from the first "[...]" line on, each ended by CR LF;
//  - the record is a well-formed zone (its groups walk to its used length) of one group 4 and
//    as many groups 5 and 7 as the answer has names;
//  - a signature answer leaves either a well-formed zone starting with the hash groups, or an
//    empty zone with the error flag, or (failed exchange or service error) the hashes alone.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "eob_contextes.h"
#include "profils.h"
#include "zone_groupes.h"

namespace eob_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string& texte_reponse() {
  static std::string t;
  return t;
}

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  EOB_DefinirServices(ServicesEOB{[] { return 1; }, [] { return 1; },
                                  [](int64_t, char* r, int32_t t) {
                                    std::snprintf(r, static_cast<std::size_t>(t), "%s", texte_reponse().c_str());
                                    return 0;
                                  }});
}

int32_t compter(const uint8_t* z, uint64_t u, int32_t id) {
  int32_t n = 0;
  for (uint64_t o = 0; o < u;) {
    const uint8_t* g = z + o;
    if (KOB_Get_struct_id(g) == id) ++n;
    o += static_cast<uint64_t>(KOB_Next_struct(g) - g);
  }
  return n;
}

void patient(const std::string& t) {
  exiger(EOB_EcrireFichierPatient(t.c_str()) == 1);
  char chemin[1024];
  Chemin_FichierInterface("Patient_EOB.par", chemin, sizeof chemin);
  std::string attendu;
  bool sections = false;
  for (std::size_t p = 0; p < t.size();) {
    const std::size_t q = t.find_first_of("\r\n", p);
    const std::size_t f = q == std::string::npos ? t.size() : q;
    const std::string ligne = t.substr(p, f - p);
    if (!sections && ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']') sections = true;
    if (sections) attendu += ligne + "\r\n";
    p = f + 1;
  }
  exiger(lire(chemin) == attendu);
  Ini_ViderSiModifie(chemin);
  const uint64_t u = EOB_DecoderStructures(chemin);
  if (u == 0) return;
  uint64_t v = 0;
  const uint8_t* z = EOB_ZonePatient(&v);
  exiger(z != nullptr && v == u);
  exiger(KOB_For_each_struct(z, u, [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; }) ==
         static_cast<int64_t>(u));
  exiger(compter(z, u, 4) == 1);
  exiger(compter(z, u, 5) == compter(z, u, 7));
}

void signature(const std::string& t) {
  // Groups 150 and 160 of four fields, field 4 a short hash.
  static const std::string hashes = [] {
    uint8_t z[64] = {};
    uint64_t u = 0;
    for (int32_t g : {150, 160}) {
      u += static_cast<uint64_t>(KOB_Insert_struct_at(u, z, sizeof z, u, g, 4));
      u += static_cast<uint64_t>(KOB_Replace_field(g, 1, 4, z, sizeof z, u, "\xAB\xCD", 2));
    }
    return std::string(reinterpret_cast<const char*>(z), u);
  }();
  const auto* kHashes = reinterpret_cast<const uint8_t*>(hashes.data());
  EOB_DefinirZoneSignature(kHashes, hashes.size());
  texte_reponse() = t;
  char chemin[1024];
  Chemin_FichierInterface("Patient_EOB.par", chemin, sizeof chemin);
  Ini_ViderSiModifie(chemin);
  const int32_t r = EOB_SignatureDistante(-1);
  ECarte_LibererReponse();
  uint64_t n = 0;
  uint8_t* z = EOB_PrendreZoneSignature(&n);
  if (r == 1) {
    exiger(z != nullptr && n >= hashes.size() && std::memcmp(z, kHashes, hashes.size()) == 0);
    exiger(KOB_For_each_struct(z, n, [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; }) ==
           static_cast<int64_t>(n));
  } else if (EOB_ErreurSignature() != 0) {
    exiger(z == nullptr && n == 0);
  } else {
    exiger(n == hashes.size());
  }
  std::free(z);
}

void exercer(const uint8_t* octets, size_t taille) {
  preparer();
  if (taille == 0) return;
  std::string_view reste(reinterpret_cast<const char*>(octets + 1), taille - 1);
  // The answer buffer holds 16 KB of text.
  const std::string t(reste.substr(0, std::min<std::size_t>(reste.find('\0'), 16000)));
  if (octets[0] % 2 == 0)
    patient(t);
  else
    signature(t);
}

}  // namespace eob_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  eob_fuzz::exercer(data, size);
  return 0;
}
#endif
