// libFuzzer harness of what a securing reads of the reader terminal's answer and of the part
// around it: the certification data written back into the records and the certification zone
// (usSECURMajCertif, with the rows of tables 553/554 taken from the input as well), the digest
// range and the state of the part. Input:
//
//   0      number of certification zones (low 3 bits)
//   1      answer variant
//   2      tail length after the certification zone (0 to 255)
//   3      part length: 128 + 8 * byte (some parts too short for a certification zone)
//   4..    10 bytes per zone: kind (byte % 3: '2', '4', other), record type and complement,
//          answer offset (16 bits), length (16 bits), added value, zone offset (16 bits)
//   rest   the terminal's answer
//
// The part and the answer are each their own exact allocation. Every call must answer a status
// and stay inside them. The unit tests drive the same function over its seeds
// (securisation_facture_test.cpp).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "certification_securisation.h"
#include "octets.h"
#include "recherches_lecteur.h"
#include "tables_reference.h"

namespace reponse_securisation_fuzz {

inline void exercer(const uint8_t* data, size_t size) {
  if (size < 4) return;
  const unsigned nombre = data[0] & 7;
  const uint8_t variante = data[1];
  const uint64_t fin = data[2];
  const uint64_t lg = 128 + 8 * uint64_t{data[3]};
  std::size_t pos = 4;
  std::vector<CERTIFMsgOutZones> zones;
  for (unsigned i = 0; i < nombre && pos + 10 <= size; ++i, pos += 10) {
    const uint8_t* z = data + pos;
    static constexpr uint8_t GENRES[] = {'2', '4', '9'};
    zones.push_back({GENRES[z[0] % 3], {static_cast<char>(z[1]), static_cast<char>(z[2])},
                     thelvane::octets::lire_u16(z + 3), thelvane::octets::lire_u16(z + 5), z[7],
                     thelvane::octets::lire_u16(z + 8)});
  }
  std::vector<CERTIFMsg> messages{{47, 0x99, variante, static_cast<uint16_t>(zones.size()), 0}};

  // A part of records '2A', '1A', '5A', ... whose type-5 record is at 256 when it fits.
  auto partie = std::make_unique<uint8_t[]>(lg);
  for (uint64_t i = 0; i < lg; ++i) partie[i] = static_cast<uint8_t>('a' + i % 26);
  const char types[] = {'2', '1', '5', '6'};
  for (uint64_t e = 0; e + 128 <= lg; e += 128) {
    partie[e] = static_cast<uint8_t>(types[(e / 128) % 4]);
    partie[e + 35] = 'A';
  }
  const std::size_t lg_reponse = size - pos;
  auto reponse = std::make_unique<uint8_t[]>(lg_reponse == 0 ? 1 : lg_reponse);
  if (lg_reponse != 0) std::memcpy(reponse.get(), data + pos, lg_reponse);

  CERTIFMsg* avant_messages = g_stCERTIFOutMsg;
  const uint16_t nb_avant_messages = g_usNbCERTIFOutMsg;
  CERTIFMsgOutZones* avant_zones = g_stCERTIFOutMsgZones;
  const uint16_t nb_avant_zones = g_usNbCERTIFOutMsgZones;
  g_stCERTIFOutMsg = messages.data();
  g_usNbCERTIFOutMsg = static_cast<uint16_t>(messages.size());
  g_stCERTIFOutMsgZones = zones.empty() ? nullptr : zones.data();
  g_usNbCERTIFOutMsgZones = static_cast<uint16_t>(zones.size());

  uint8_t condensat[kob::TAILLE_SHA1];
  bool calcule = false;
  const bool zone = kob::condensat_securisation(partie.get(), lg, fin, condensat, &calcule);
  kob::usControleAlgoSecurisation(partie.get(), lg, static_cast<uint8_t>(1 + 2 * (variante & 1)));
  // The certification is written only where a certification zone stands, as a securing does.
  if (zone)
    for (const uint8_t kind : {uint8_t{'1'}, uint8_t{'2'}})
      kob::usSECURMajCertif(47, kind, variante, lg, fin, partie.get(), reponse.get(), lg_reponse);

  g_stCERTIFOutMsg = avant_messages;
  g_usNbCERTIFOutMsg = nb_avant_messages;
  g_stCERTIFOutMsgZones = avant_zones;
  g_usNbCERTIFOutMsgZones = nb_avant_zones;
}

// Seeds: an accepted answer that writes a record zone and a certification-zone byte, a zone
// reaching past a short answer, a record zone reaching past its record, a tail too long.
inline std::vector<std::vector<uint8_t>> graines() {
  auto zone = [](uint8_t genre, char t, char c, uint16_t src, uint16_t lg, uint8_t ajout,
                 uint16_t dst) {
    return std::vector<uint8_t>{genre, static_cast<uint8_t>(t), static_cast<uint8_t>(c),
                                static_cast<uint8_t>(src >> 8), static_cast<uint8_t>(src),
                                static_cast<uint8_t>(lg >> 8), static_cast<uint8_t>(lg), ajout,
                                static_cast<uint8_t>(dst >> 8), static_cast<uint8_t>(dst)};
  };
  auto joindre = [](std::vector<std::vector<uint8_t>> parties) {
    std::vector<uint8_t> r;
    for (const auto& p : parties) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  std::vector<uint8_t> reponse(60, 'R');
  reponse[0] = 0;
  return {
      joindre({{2, 3, 128, 48}, zone(0, '1', 'A', 44, 6, ' ', 10),
               zone(1, ' ', ' ', 50, 1, 1, 0), reponse}),
      joindre({{1, 3, 0, 48}, zone(1, ' ', ' ', 55, 8, ' ', 4), {0x00, 0x01}}),
      joindre({{1, 3, 0, 48}, zone(0, '5', 'A', 0, 20, ' ', 120), reponse}),
      joindre({{1, 3, 255, 16}, zone(1, ' ', ' ', 0, 4, ' ', 30), reponse}),
  };
}

}  // namespace reponse_securisation_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reponse_securisation_fuzz::exercer(data, size);
  return 0;
}
#endif
