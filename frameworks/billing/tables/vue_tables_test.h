#pragma once
// Test support: the view of loaded tables in the form of the builders' ".attendu" files (see
// tools/tablekob/norme.h): "TABLE <id> <count>", then "<id> <index>:" and " <name>=<value>" for
// each field as the records hold it, derived indexes included.
#include <cstdio>
#include <string>

#include "tables_reference.h"

namespace kob::tables::essai {

class VueTable final : public VisiteurTable {
 public:
  explicit VueTable(uint16_t id) : id_(id) {}
  std::string lignes;
  unsigned nombre = 0;  // records visited: the table's count

  void debut(uint16_t index) override {
    ++nombre;
    if (index != 0) lignes += "\n";
    lignes += std::to_string(id_) + " " + std::to_string(index) + ":";
  }
  void u8(const char* n, uint8_t& v) override { entier(n, v); }
  void s8(const char* n, uint8_t& v) override { entier(n, v); }
  void s8(const char* n, int8_t& v) override { entier(n, static_cast<uint8_t>(v)); }
  void u16(const char* n, uint16_t& v) override { entier(n, v); }
  void s16(const char* n, int16_t& v) override { entier(n, static_cast<uint16_t>(v)); }
  void s32(const char* n, int32_t& v) override { entier(n, static_cast<uint32_t>(v)); }
  void fixe2(const char* n, char (&v)[2]) override {
    char b[8];
    std::snprintf(b, sizeof b, "x%02X%02X", static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]));
    lignes += std::string(" ") + n + "=" + b;
  }
  void texte(const char* n, char*& v) override {
    lignes += std::string(" ") + n + "=";
    if (v == nullptr) {
      lignes += "-";
      return;
    }
    lignes += "\"";
    for (const char* c = v; *c != '\0'; ++c) {
      const auto o = static_cast<uint8_t>(*c);
      if (o < 0x20 || o > 0x7E || o == '"' || o == '\\') {
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", o);
        lignes += b;
      } else {
        lignes += *c;
      }
    }
    lignes += "\"";
  }
  void derive(const char* n, uint16_t& v, unsigned) override { entier(n, v); }
  void derive(const char* n, uint8_t& v, unsigned) override { entier(n, v); }

 private:
  void entier(const char* n, uint64_t v) { lignes += std::string(" ") + n + "=" + std::to_string(v); }
  uint16_t id_;
};

// The view of the tables of a list (TABLES_KOB or TABLES_SSP).
template <class Tables>
std::string vue(const Tables& tables) {
  std::string s;
  for (const auto& t : tables) {
    VueTable v(t.id);
    visiter_table(t.id, v);
    s += "TABLE " + std::to_string(t.id) + " " + std::to_string(v.nombre) + "\n";
    if (!v.lignes.empty()) s += v.lignes + "\n";
  }
  return s;
}

}  // namespace kob::tables::essai
