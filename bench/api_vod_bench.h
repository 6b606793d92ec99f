#pragma once
// What the benches that load the act-coding framework through the application's own loader
// share: under <dossier>, api/lib/<framework>.framework/<framework> linked to the built libraries,
// api/Tables/table_v2.vod built from the norm's sources and conf/korum.ini naming it; the
// application's configuration then points at api/ and conf/.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "configuration_api.h"
#include "constructeur_vod.h"

namespace banc_vod {

inline std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Lays the installation out under `dossier` and names it to the application's loader.
inline void installer_api(const std::string& dossier) {
  namespace fs = std::filesystem;
  const std::string api = dossier + "/api", conf = dossier + "/conf", tables = api + "/Tables";
  for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx"}) {
    fs::create_directories(api + "/lib/" + nom + ".framework");
    fs::create_symlink(std::string(THELVANE_VOD_LIB) + "/" + nom + ".framework/" + nom,
                       api + "/lib/" + nom + ".framework/" + nom);
  }
  fs::create_directories(tables);
  fs::create_directories(conf);
  const std::string sources = THELVANE_VOD_NORME "/";
  const vodbin::Octets o = vodbin::construire(lire(sources + "table_v2.txt"), {},
                                              [&](const std::string& nom) { return lire(sources + nom); });
  std::ofstream(tables + "/table_v2.vod", std::ios::binary)
      .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
  std::ofstream(conf + "/korum.ini") << "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable="
                                     << tables << "\r\n";
  std::snprintf(Configuration_Api(), kTailleCheminApi, "%s", api.c_str());
  std::snprintf(Configuration_ApiConf(), kTailleCheminApi, "%s", conf.c_str());
}

}  // namespace banc_vod
