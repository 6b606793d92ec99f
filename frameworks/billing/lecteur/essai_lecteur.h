#pragma once
// Test support of the card reads: the card management's text record of a CPS card written out
// field by field (95 characters of identity, then 117 per couple), and the zone that reader
// function 20 of the norm (fixtures/norme/kob/lecteur.txt) must make of it, written out with
// b2/'s byte-by-byte zone writer.
#include <cstdint>
#include <string>
#include <vector>

#include "essai_b2.h"

namespace kob::test {

inline std::string cadre(const std::string& t, std::size_t n) {
  std::string r = t.substr(0, n);
  r.resize(n, ' ');
  return r;
}

struct IdentiteCPS {
  char type = 'T';
  uint8_t serie[4] = {0x00, 0xBF, 0xC5, 0x52};
  std::string categorie = "01", type_identification = "8", numero = "0012345678", cle = "5", civilite = "22",
              nom = "DUPONT", prenom = "JEAN";
  std::string texte() const {
    std::string t(1, type);
    t.append(reinterpret_cast<const char*>(serie), 4);
    return t + categorie + type_identification + cadre(numero, 30) + cle + civilite + cadre(nom, 27) +
           cadre(prenom, 27);
  }
  Octets zone() const {
    auto n = [](std::string v) {  // a numeric field: leading zeros dropped, one kept
      while (v.size() > 1 && v[0] == '0') v.erase(0, 1);
      return v;
    };
    return groupe(1, {octets(n(categorie)), octets(type_identification), octets(numero), octets(cle),
                      octets(n(civilite)), octets(nom), octets(prenom), octets(std::string(1, type))});
  }
};

struct SituationCPS {
  uint8_t numero = 1;
  std::string mode = "01", statut = "003", secteur = "000", type_structure = "4", structure = "12345678901234",
              cle_structure = "7", raison_sociale = "CABINET", identifiant = "2345    ", cle_identifiant = "3",
              remplacant = "20261231", convention = "1", specialite = "01", zone_tarifaire = "24", zone_ik = "03",
              agrements = "100", signe_factures = "1", signe_lots = "1", cle_remplacant = "0";
  std::string texte() const {
    return std::string(1, static_cast<char>(numero)) + mode + statut + secteur + type_structure +
           cadre(structure, 14) + cle_structure + cadre(raison_sociale, 40) + cadre(identifiant, 8) +
           cle_identifiant + cadre(remplacant, 30) + cle_remplacant + convention + specialite + zone_tarifaire +
           zone_ik + agrements + signe_factures + signe_lots;
  }
  Octets zone() const {
    auto n = [](std::string v) {
      while (v.size() > 1 && v[0] == '0') v.erase(0, 1);
      return v;
    };
    auto t = [](std::string v) {  // a text field: trailing blanks dropped
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return v;
    };
    // The fields the workstation reads by number: 11 and 12 the replacement's billing identifier
    // and key, 13 the convention, 14 the specialty, 15 and 16 the zones, 20 and 21 the rights to
    // sign.
    return groupe(2, {Octets{numero}, octets(n(mode)), octets(n(statut)), octets(n(secteur)),
                      octets(n(type_structure)), octets(t(structure)), octets(t(cle_structure)),
                      octets(t(raison_sociale)), octets(t(identifiant)), octets(t(cle_identifiant)),
                      octets(t(remplacant)), octets(n(cle_remplacant)), octets(n(convention)), octets(n(specialite)),
                      octets(n(zone_tarifaire)), octets(n(zone_ik)), octets(agrements.substr(0, 1)),
                      octets(agrements.substr(1, 1)), octets(agrements.substr(2, 1)), octets(signe_factures),
                      octets(signe_lots)});
  }
};

// The zone that function 20 of the norm makes of a card management's text record, read with the
// norm's widths and types: group 1 from the identity (its card type from offset 0), a group 2
// per couple of 117 characters.
inline Octets zone_de_la_norme(const std::string& record) {
  struct Champ {
    std::size_t lg;
    int type;
  };
  static const Champ identite[] = {{2, 1}, {1, 1}, {30, 3}, {1, 3}, {2, 1}, {27, 3}, {27, 3}};
  static const Champ situation[] = {{1, 2}, {2, 1},  {3, 1}, {3, 1}, {1, 1}, {14, 3}, {1, 3},
                                    {40, 3}, {8, 3}, {1, 3}, {30, 3}, {1, 1}, {1, 1}, {2, 1},
                                    {2, 1}, {2, 1},  {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  auto valeur = [](std::string v, int type) {
    if (type == 1)
      while (v.size() > 1 && v[0] == '0') v.erase(0, 1);
    if (type == 3)
      while (!v.empty() && v.back() == ' ') v.pop_back();
    return octets(v);
  };
  std::vector<Octets> champs;
  std::size_t p = 5;
  for (const Champ& c : identite) {
    champs.push_back(valeur(record.substr(p, c.lg), c.type));
    p += c.lg;
  }
  champs.push_back(octets(record.substr(0, 1)));
  Octets z = groupe(1, champs);
  while (p + 117 <= record.size()) {
    champs.clear();
    for (const Champ& c : situation) {
      champs.push_back(valeur(record.substr(p, c.lg), c.type));
      p += c.lg;
    }
    const Octets g = groupe(2, champs);
    z.insert(z.end(), g.begin(), g.end());
  }
  return z;
}

}  // namespace kob::test
