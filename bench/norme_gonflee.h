#pragma once
// What the act-coding referential's benches share: the test norm's source with its act index and
// act records replaced by many acts, each a copy of one of the norm's acts under a code of its
// own ("ZZ00000", "ZZ00001"...), in ascending order. THELVANE_VOD_NORME names the norm's folder.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace banc_vod {

inline std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

inline std::string sourceGonflee(int nombreActes) {
  const std::string dossier = THELVANE_VOD_NORME "/";
  std::string source = lire(dossier + "table_v2.txt");
  source = source.substr(0, source.find("INCLURE t000_index.txt"));
  // The bodies of the norm's acts.
  std::vector<std::string> corps;
  std::istringstream actes(lire(dossier + "actes.txt"));
  for (std::string ligne; std::getline(actes, ligne);) {
    if (ligne.rfind("ACTE ", 0) == 0) corps.emplace_back();
    else if (!corps.empty() && !ligne.empty() && ligne[0] == ' ') corps.back() += ligne + "\n";
  }
  std::string index = "TABLE 000\n", records;
  char code[16];
  for (int i = 0; i < nombreActes; ++i) {
    std::snprintf(code, sizeof code, "ZZ%05d", i);
    index += std::string("LIGNE F13:\"") + code + "\" A:" + code + "\n";
    records += std::string("ACTE ") + code + "\n" + corps[static_cast<std::size_t>(i) % corps.size()];
  }
  return source + index + records;
}

}  // namespace banc_vod
