// Fuzzes the reference-file reader: both headers, then table headers and the field readers in
// an order the input chooses, over an in-memory file. Nothing may read out of bounds.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "codage_vod.h"
#include "lecteur.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the reading plan; the rest is the file.
  const uint8_t plan = data[0];
  std::string fichier(reinterpret_cast<const char*>(data + 1), size - 1);
  std::FILE* f = fmemopen(fichier.data(), fichier.size() + (fichier.empty() ? 1 : 0), "rb");
  if (f == nullptr) return 0;
  EnteteReferentiel r;
  r.version = "1000";
  r.commentaire = "tenu";
  Lecteur l(r, f);
  std::optional<uint16_t> crc;
  l.lireCRC(crc);
  uint16_t calcule;
  vod::calculerCRC16(f, calcule);
  char version[5];
  l.lireVersion(version);
  if ((plan & 1 ? l.lireEnteteModif() : l.lireEnteteRef()) != 0) std::fseek(f, 0, SEEK_SET);
  for (int table = 0; table < 64; ++table) {
    char id[4];
    uint32_t lignes = 0;
    long debut = 0;
    if (l.lireEnteteTable(id, lignes, debut) != 0) break;
    if (plan & 2) {
      if (l.tableSuivante() != 0) break;
      continue;
    }
    // Fields in an order drawn from the identifier and the plan until one fails.
    uint32_t graine = static_cast<uint32_t>(id[0] * 31 + id[1] * 7 + id[2]) ^ plan;
    for (int champ = 0; champ < 256; ++champ) {
      uint16_t statut = 0;
      graine = graine * 1103515245u + 12345u;
      switch ((graine >> 16) % 9) {
        case 0: { char t[33]; statut = l.lireChaineFixe(t, (graine >> 8) % 33); break; }
        case 1: { std::optional<std::string> t; statut = l.lireChaineVariable(t, '\0'); break; }
        case 2: { unsigned char v; statut = l.lireUnsignedChar(v); break; }
        case 3: { uint16_t v; statut = l.lireUnsignedShort(v); break; }
        case 4: { int16_t v; statut = l.lireSignedShort(v); break; }
        case 5: { uint32_t v; statut = l.lireUnsignedLong(v); break; }
        case 6: { int32_t v; statut = l.lireSignedLong(v); break; }
        case 7: { double v; statut = l.lireDouble(v); break; }
        default: { Date v; statut = l.lireDate(v); break; }
      }
      if (statut != 0) break;
    }
    if (l.tableSuivante() != 0) break;
  }
  std::fclose(f);
  return 0;
}
