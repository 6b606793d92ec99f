// arl: writes the acknowledgement return (ARL) of a batch that kobosx formatted, laid out by the
// test norm's entities (retour_arl.h).
//
// Usage: arl <norm folder> <batch zone> <return file> [--lot N] [--date DDMMYY]
//            [--date-lot DDMMYY] [--destinataire TEXT] [--issue accepte|lot:CODE|facture:CODE[:RANK]]...
//            [--reference NNN] [--messages N] [--couper N] [--ajouter TEXT]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "retour_arl.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: arl <norm folder> <batch zone> <return file> [--lot N] [--date DDMMYY]\n"
               "           [--date-lot DDMMYY] [--destinataire TEXT]\n"
               "           [--issue accepte|lot:CODE|facture:CODE[:RANK]]... [--reference NNN]\n"
               "           [--messages N] [--couper N] [--ajouter TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  try {
    const arl::Entites entites = arl::lire_entites(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) throw arl::Erreur(std::string("cannot read ") + argv[2]);
    const arl::Octets zone((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const arl::Lot lot = arl::lire_lot(zone);

    arl::Demande d;
    // By default the batch is numbered as the application numbers its first batch of that kind
    // (a batch of DRE opens on a letter) and dated by its first invoice, and acknowledged that day.
    d.numero_lot = lot.fse ? "001" : "A01";
    const std::string& jour = lot.factures[0].date;
    d.date_lot = jour.substr(4, 2) + jour.substr(2, 2) + jour.substr(0, 2);
    d.destinataire = "CPAM0100000001";
    std::size_t couper = std::string::npos;
    std::string ajouter;
    bool date = false;
    for (int i = 4; i < argc; ++i) {
      const std::string o = argv[i];
      if (i + 1 >= argc) return usage();
      const std::string v = argv[++i];
      if (o == "--lot") d.numero_lot = v;
      else if (o == "--date") d.date = v, date = true;
      else if (o == "--date-lot") d.date_lot = v;
      else if (o == "--destinataire") d.destinataire = v;
      else if (o == "--issue") d.issues.push_back(arl::lire_issue(v));
      else if (o == "--reference") d.reference = v;
      else if (o == "--messages") d.messages = static_cast<unsigned>(std::stoul(v));
      else if (o == "--couper") couper = std::stoul(v);
      else if (o == "--ajouter") ajouter = v;
      else return usage();
    }
    if (!date) d.date = d.date_lot;
    if (d.issues.empty()) d.issues.push_back({});
    std::string retour = arl::ecrire_retour(entites, lot, d);
    // Damaged returns: cut after that many bytes, or followed by stray bytes.
    if (couper < retour.size()) retour.resize(couper);
    retour += ajouter;
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(retour.data(), static_cast<std::streamsize>(retour.size()));
    if (!out.flush()) throw arl::Erreur(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "arl: %s\n", e.what());
    return 1;
  }
  return 0;
}
