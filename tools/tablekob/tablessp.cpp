// tablessp <norm folder> <output folder> [options]: builds the fleet-tracking file tablebin.ssp
// from the test norm, with tablebin.ssp.attendu (the expected view of its six loaded tables).
//
//   header: CRC (4 hexadecimal digits) ' ' "tablebin.ssp" ' ' version ' ' label (16) ' '
//           required version ' ' CR LF; then one block a table: id, record count, data size
//           (16 bits big-endian each) and the data.
//
// Options make the broken files of the reader's tests:
//   --crc-minuscules 1  CRC digits in lower case        --sans-blocs 1   the header alone
//   --omettre ID        leave table ID out              --doubler ID     table ID twice
//   --ajouter ID        an extra block of that id, no    --bloc-court 1   a last block of id 801
//                       record and two bytes of data
//                                                                        one byte short
#include <cstdio>
#include <cstring>
#include <string>

#include "encodeurs.h"
#include "norme.h"

namespace {

using namespace tablekob;

struct Options {
  bool minuscules = false, sans_blocs = false, bloc_court = false;
  int omettre = -1, doubler = -1, ajouter = -1;
};

std::string champ(const Entete& e, const std::string& nom, std::size_t largeur, const std::string& defaut) {
  const auto it = e.find(nom);
  const std::string v = it == e.end() ? defaut : it->second;
  if (v.size() != largeur) throw Erreur(nom + " takes exactly " + std::to_string(largeur) + " characters");
  return v;
}

void bloc(Octets& o, uint16_t id, uint16_t nombre, const Octets& donnees, std::size_t manque = 0) {
  pousser_be(o, id, 2);
  pousser_be(o, nombre, 2);
  pousser_be(o, donnees.size(), 2);
  o.insert(o.end(), donnees.begin(), donnees.end() - static_cast<long>(manque));
}

Octets tablebin_ssp(const Norme& n, const Options& opt) {
  const Entete& e = n.ssp;
  std::string t = "0000 tablebin.ssp " + champ(e, "VERSION", 4, "0800") + " " +
                  champ(e, "LIBELLE", 16, std::string(16, ' ')) + " " +
                  champ(e, "VERSIONMINIMALE", 4, "0800") + " \r\n";
  Octets o(t.begin(), t.end());
  if (!opt.sans_blocs) {
    auto table = [&](const Disposition& d) {
      Octets donnees;
      for (const Ligne& l : n.tables.at(d.id)) encoder_ligne(donnees, d, l, true);
      if (donnees.size() > 0xFFFF) throw Erreur(d.nom + ": block larger than 65535 bytes");
      bloc(o, d.id, static_cast<uint16_t>(n.tables.at(d.id).size()), donnees);
    };
    for (const Disposition& d : dispositions_ssp()) {
      if (d.id == opt.omettre) continue;
      table(d);
      if (d.id == opt.doubler) table(d);
    }
    if (opt.ajouter >= 0) bloc(o, static_cast<uint16_t>(opt.ajouter), 0, Octets{0x01, 0x02});
    if (opt.bloc_court) bloc(o, 801, 1, Octets(10, 'x'), 1);
  }
  char chiffres[5];
  std::snprintf(chiffres, sizeof chiffres, opt.minuscules ? "%04x" : "%04X",
                tablebin::crc16(o.data() + 4, o.size() - 4));
  std::memcpy(o.data(), chiffres, 4);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <norm folder> <output folder> [options]\n", argv[0]);
    return 2;
  }
  try {
    Options opt;
    bool variante = false;
    for (int i = 3; i < argc; ++i) {
      const std::string o = argv[i];
      if (i + 1 >= argc) throw Erreur(o + " needs a value");
      const int v = std::stoi(argv[++i]);
      variante = true;
      if (o == "--crc-minuscules") opt.minuscules = v != 0;
      else if (o == "--sans-blocs") opt.sans_blocs = v != 0;
      else if (o == "--bloc-court") opt.bloc_court = v != 0;
      else if (o == "--omettre") opt.omettre = v;
      else if (o == "--doubler") opt.doubler = v;
      else if (o == "--ajouter") opt.ajouter = v;
      else throw Erreur("unknown option " + o);
    }
    const Norme n = lire_norme(argv[1]);
    const std::string sortie = argv[2];
    ecrire_fichier(sortie + "/tablebin.ssp", tablebin_ssp(n, opt));
    if (!variante) ecrire_fichier(sortie + "/tablebin.ssp.attendu", attendu(n, dispositions_ssp()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tablessp: %s\n", e.what());
    return 1;
  }
  return 0;
}
