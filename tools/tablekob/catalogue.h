#pragma once
// The record layouts of the reference tables, as the builders write them: for each table id its
// name, its stored fields in file order with their encodings, and its derived fields with the
// count each one sums. Written from the documented layouts, independently of the framework's
// readers, so that a fault shared by reader and writer cannot hide.
#include <cstdint>
#include <string>
#include <vector>

namespace tablekob {

// Encodings: in tablebin.kob u8/s8 one byte, u16/s16 two bytes big-endian, s32 four, fixe2 two
// raw bytes, texte a coded length and its bytes; in tablebin.ssp u16 two bytes, s8 one byte and
// texte its bytes and a zero byte.
enum class Genre { u8, s8, u16, s16, s32, fixe2, texte };

struct Champ {
  std::string nom;
  Genre genre;
};

// A derived index: the running sum of the stored field `compte`, kept on `bits` bits.
struct Derive {
  std::string nom;
  std::string compte;
  int bits = 16;
};

struct Disposition {
  uint16_t id;
  std::string nom;
  std::vector<Champ> champs;
  std::vector<Derive> derives;
  bool vide_nul = false;  // an empty text is held as none
};

// The 107 tables of tablebin.kob, in id order; the six of tablebin.ssp.
const std::vector<Disposition>& dispositions_kob();
const std::vector<Disposition>& dispositions_ssp();
// The layout of that id (kob or ssp), or null.
const Disposition* disposition(uint16_t id);

}  // namespace tablekob
