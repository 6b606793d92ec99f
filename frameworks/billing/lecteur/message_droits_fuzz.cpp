// libFuzzer harness of the reader message of a patient card (construire_message_orbile): the
// card management's record of any size and content, its own exact allocation, into a message
// buffer of the size the read allocates (the record's + 16, 21 at least). Every call answers a
// status and stays inside both; a message, when built, carries the card type and 20 decimal
// digits. The unit tests drive the same function over its seeds (message_droits_test.cpp).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cadre_kob.h"
#include "lecteur_kob.h"

namespace message_droits_fuzz {

inline void exercer(const uint8_t* data, size_t size) {
  auto record = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(record.get(), data, size);
  const std::size_t place =
      kob::taille_message_orbile(size < kob::TAILLE_ENTETE_RECORD_ORBILE ? kob::TAILLE_ENTETE_RECORD_ORBILE : size);
  auto message = std::make_unique<uint8_t[]>(place);
  std::size_t lg = 0;
  if (kob::construire_message_orbile(record.get(), size, message.get(), place, &lg) != kob::KOB_OK) return;
  if (lg != place || message[0] != record[0]) __builtin_trap();
  for (std::size_t i = 1; i <= kob::CHIFFRES_NUM_SERIE; ++i)
    if (message[i] < '0' || message[i] > '9') __builtin_trap();
}

// Seeds: a test card's record with data, a record of its header alone, one byte short of it.
inline std::vector<std::vector<uint8_t>> graines() {
  return {{'T', 0x00, 0x01, 0xE2, 0x40, 0x00, 'A', 'B'}, {'D', 0xFF, 0xFF, 0xFF, 0xFF}, {'T', 0x00, 0x01, 0xE2}};
}

}  // namespace message_droits_fuzz

#ifndef FUZZ_EXERCER_SEUL
// The tables' test frame gives the common allocator; the output zones want their blocks zeroed.
void* kob::allouer_zero(uint64_t taille) {
  void* bloc = allouer(taille);
  if (bloc != nullptr) std::memset(bloc, 0, taille);
  return bloc;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  message_droits_fuzz::exercer(data, size);
  return 0;
}
#endif
