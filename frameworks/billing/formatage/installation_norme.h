#pragma once
// An installation of the test norm for the programs that start kobosx as the application does
// (the formatting demonstration and bench): the norm's tables and dictionary, the signed
// business scripts, a korum.ini, the PKCS#11 module stand-in with no reader at the card
// management's path, all under a system root of their own; and the zones of groups and fields
// they exchange with it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "../../../platform/p11proxy/installation_sans_lecteur.h"

namespace kob::norme {

namespace fs = std::filesystem;
using Octets = std::vector<uint8_t>;

// Lays the installation out under `racine` (emptied first), which becomes the system root of
// the process; `fixtures` is the build's fixtures folder, `out` its out folder (the module
// stand-in is taken from it). Gives the path of korum.ini.
inline fs::path installer(const fs::path& racine, const fs::path& fixtures, const fs::path& out) {
  fs::remove_all(racine);
  const fs::path tables = racine / "tables", travail = racine / "travail";
  fs::create_directories(tables);
  fs::create_directories(travail);
  fs::create_directories(racine / "usr/local/lib");
  setenv("THELVANE_ROOT", racine.c_str(), 1);
  for (const auto& [source, nom] : std::vector<std::pair<const char*, const char*>>{
           {"norme/tablebin.kob", "tablebin.kob"},
           {"norme/tablebin.smc", "tablebin.smc"},
           {"norme/ssp/tablebin.ssp", "tablebin.ssp"},
           {"scripts/installation/scripts.sms", "scripts.sms"},
           {"scripts/metier/scripts.kob", "scripts.kob"}})
    fs::copy_file(fixtures / source, tables / nom, fs::copy_options::overwrite_existing);
  thelvane::p11proxy::installer_sans_lecteur(racine, out / "p11proxy/libcps3_pkcs11_osx.dylib");
  const fs::path korum = racine / "korum.ini";
  std::ofstream(korum) << "[commun]\r\nRepertoireTable=" << tables.string()
                       << "\r\nRepertoireTravail=" << travail.string()
                       << "\r\nFichierCleSignature=" << (fixtures / "cles/essai.pub").string()
                       << "\r\n[kob]\r\nrepertoiretable=" << tables.string()
                       << "\r\n[mgc]\r\nRepertoireConfigTrace=" << racine.string() << "\r\n";
  return korum;
}

// A coded length as the zones write it: one byte below 128, else 0x81 to 0x84 and the bytes.
inline void coder_longueur(uint64_t n, Octets& o) {
  if (n < 0x80) {
    o.push_back(static_cast<uint8_t>(n));
    return;
  }
  Octets b;
  for (uint64_t v = n; v != 0; v >>= 8) b.insert(b.begin(), static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(0x80 + b.size()));
  o.insert(o.end(), b.begin(), b.end());
}

inline Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }

inline void ajouter_groupe(Octets& zone, uint16_t id, const std::vector<Octets>& champs) {
  Octets contenu;
  for (const Octets& c : champs) {
    coder_longueur(c.size(), contenu);
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  zone.push_back(static_cast<uint8_t>(id >> 8));
  zone.push_back(static_cast<uint8_t>(id));
  coder_longueur(contenu.size(), zone);
  zone.insert(zone.end(), contenu.begin(), contenu.end());
}

// The groups of a zone: (id, occurrence from 1) -> fields. A malformed zone stops the walk.
inline std::map<std::pair<uint16_t, int>, std::vector<Octets>> groupes(const Octets& z) {
  std::map<std::pair<uint16_t, int>, std::vector<Octets>> g;
  std::map<uint16_t, int> occurrences;
  const auto longueur = [&](std::size_t& i, uint64_t& n) {
    if (i >= z.size()) return false;
    const uint8_t b = z[i++];
    if (b < 0x80) {
      n = b;
      return true;
    }
    n = 0;
    for (int k = 0; k < (b & 0x7F); ++k) {
      if (i >= z.size()) return false;
      n = n << 8 | z[i++];
    }
    return true;
  };
  std::size_t i = 0;
  while (i + 2 <= z.size()) {
    const uint16_t id = static_cast<uint16_t>(z[i] << 8 | z[i + 1]);
    i += 2;
    uint64_t lg = 0;
    if (id == 0 || !longueur(i, lg) || lg > z.size() - i) break;
    const std::size_t fin = i + lg;
    auto& champs = g[{id, ++occurrences[id]}];
    while (i < fin) {
      uint64_t n = 0;
      if (!longueur(i, n) || n > fin - i) return g;
      champs.emplace_back(z.begin() + static_cast<long>(i), z.begin() + static_cast<long>(i + n));
      i += n;
    }
  }
  return g;
}

}  // namespace kob::norme
