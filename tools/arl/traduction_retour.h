#pragma once
// A return handed to kobosx's KOB_TraduireARL as the application hands it (the whole text in
// field 1 of group 30), and the groups 31 of its answer, one line each: the acknowledgement
// step of the demonstration and the end-to-end test of the translation share them.
#include <cstdint>
#include <string>
#include <vector>

#include "installation_norme.h"

namespace arl {

using TraduireARL_t = uint16_t (*)(int16_t, uint8_t**, uint64_t*, uint8_t**, uint64_t*);

inline kob::norme::Octets zone_retour(const std::string& texte) {
  kob::norme::Octets zone;
  kob::norme::ajouter_groupe(zone, 30, {kob::norme::texte(texte)});
  return zone;
}

// The ten fields of each group 31 of an output zone, in order.
inline std::vector<std::vector<std::string>> groupes_31(const kob::norme::Octets& sortie) {
  std::vector<std::vector<std::string>> g;
  const auto groupes = kob::norme::groupes(sortie);
  for (int occ = 1;; ++occ) {
    const auto it = groupes.find({31, occ});
    if (it == groupes.end()) break;
    std::vector<std::string> champs;
    for (const kob::norme::Octets& c : it->second) champs.emplace_back(c.begin(), c.end());
    g.push_back(std::move(champs));
  }
  return g;
}

// "|f1|f2|...|f10|": a group 31 as one readable line.
inline std::string ligne(const std::vector<std::string>& champs) {
  std::string l = "|";
  for (const std::string& c : champs) l += c + "|";
  return l;
}

}  // namespace arl
