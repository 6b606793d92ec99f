// The formatting step of the demonstration: kobosx started on an installation of the test norm
// (its tables, dictionary and business scripts), then one invoice, one batch and one file
// formatted through the framework's entry points, bound by name as the application binds them,
// and their B2 records printed one per line.
//
// Usage: kobosx-formatage-demo <root folder> <out folder> <fixtures folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chargement.h"
#include "installation_norme.h"
#include "kobosx_demo.h"

namespace {

namespace fs = std::filesystem;
using kob::norme::ajouter_groupe;
using kob::norme::groupes;
using kob::norme::Octets;
using kob::norme::texte;

using FormaterFactures_t = uint16_t (*)(char, char, char, const uint8_t*, uint64_t, uint8_t**,
                                        uint64_t*);
using FormaterLot_t = uint16_t (*)(int16_t, uint8_t**, uint64_t*, int16_t*, uint8_t**, uint64_t*);
using FormaterFichier_t = uint16_t (*)(const uint8_t*, uint64_t, uint8_t**, uint64_t*);

std::string hexa(const Octets& o) {
  std::string s;
  char b[3];
  for (uint8_t c : o) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// Printable bytes as they are, others as '.' (Windows-1252 letters would not show in UTF-8).
std::string lisible(const Octets& o) {
  std::string s;
  for (uint8_t c : o) s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  return s;
}

void afficher_enregistrements(const char* titre, const Octets& enr) {
  std::printf("  %s: %zu bytes, %zu B2 records\n", titre, enr.size(), enr.size() / 128);
  for (std::size_t i = 0; i + 128 <= enr.size(); i += 128)
    std::printf("  |%s|\n", lisible(Octets(enr.begin() + static_cast<long>(i),
                                            enr.begin() + static_cast<long>(i + 128)))
                                   .c_str());
}


}  // namespace

int main(int argc, char** argv) {
  kob::demo::Dossiers dossiers;
  if (!kob::demo::lire_dossiers(argc, argv, dossiers)) return 2;
  const fs::path& racine = dossiers.racine;
  const fs::path& out = dossiers.out;
  const fs::path& fixtures = dossiers.fixtures;

  const fs::path korum = kob::norme::installer(racine, fixtures, out);
  kob::demo::Kobosx kob;
  if (!kob.ouvrir(out)) return 1;
  const std::string& chemin = kob.chemin;
  const auto init = kob.lier<kob::demo::InitLIB2_t>("KOB_InitLIB2");
  const auto term = kob.lier<kob::demo::TermLIB_t>("KOB_TermLIB");
  const auto factures = kob.lier<FormaterFactures_t>("KOB_FormaterFactures");
  const auto lot = kob.lier<FormaterLot_t>("KOB_FormaterLot");
  const auto fichier = kob.lier<FormaterFichier_t>("KOB_FormaterFichier");
  if (const uint16_t s = init(korum.c_str()); s != 0) return kob::demo::echec("KOB_InitLIB2", s);
  std::printf("kobosx started from %s on the test norm\n", chemin.c_str());

  // One invoice: a physician, a patient, the invoice, two acts; its FSE sealed (mode 0).
  Octets entree;
  ajouter_groupe(entree, 101, {texte("123456789"), texte("DURAND"), {}});
  ajouter_groupe(entree, 102, {texte("1"), texte("01")});
  ajouter_groupe(entree, 110, {texte("1234567890123"), texte("MARTIN"), texte("19800101")});
  ajouter_groupe(entree, 120, {texte("987654321"), texte("20261214"), texte("1")});
  ajouter_groupe(entree, 130, {texte("C"), texte("2500"), {}});
  ajouter_groupe(entree, 130, {texte("K15"), texte("1200"), {}});
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  uint16_t s = factures('1', '0', ' ', entree.data(), entree.size(), &sortie, &taille);
  if (s != 0) return kob::demo::echec("KOB_FormaterFactures", s);
  const auto facture = groupes(kob.prendre(sortie, taille));
  std::printf("\n== KOB_FormaterFactures ('1' FSE, mode '0'): 0x%04X\n", s);
  const Octets& fse = facture.at({150, 1}).at(1);
  afficher_enregistrements("group 150 field 2", fse);
  std::printf("  group 150 field 3 (HMAC-SHA-256): %s\n", hexa(facture.at({150, 1}).at(2)).c_str());

  // One batch of that invoice, with the professional's name in Latin-1.
  Octets entree_lot;
  ajouter_groupe(entree_lot, 10, {fse});
  ajouter_groupe(entree_lot, 13, {texte("123456789"), texte("\xC9lodie d'Arc-M\xE9nard")});
  uint8_t* blocs[1] = {entree_lot.data()};
  uint64_t tailles[1] = {entree_lot.size()};
  int16_t nb = 1;
  uint8_t* sorties[1] = {nullptr};
  uint64_t tailles_sortie[1] = {0};
  s = lot(1, blocs, tailles, &nb, sorties, tailles_sortie);
  if (s != 0) return kob::demo::echec("KOB_FormaterLot", s);
  const Octets lot_brut = kob.prendre(sorties[0], tailles_sortie[0]);
  const auto lot_forme = groupes(lot_brut);
  std::printf("\n== KOB_FormaterLot: 0x%04X, %d block\n", s, nb);
  // The batch zone stays in the root folder for the demonstration's acknowledgement step.
  std::ofstream(racine / "lot.zone", std::ios::binary)
      .write(reinterpret_cast<const char*>(lot_brut.data()), static_cast<std::streamsize>(lot_brut.size()));
  const std::vector<Octets>& groupe_lot = lot_forme.at({11, 1});
  afficher_enregistrements("group 11 field 1", groupe_lot.at(0));
  std::printf("  group 11 field 2 (seal): %s\n", hexa(groupe_lot.at(1)).c_str());
  std::printf("  group 13 field 1: |%s|\n", lisible(lot_forme.at({13, 1}).at(0)).c_str());

  // One file of that batch as the workstation asks it, for a destination of regime 01 without a
  // destination type of its own.
  Octets entree_fichier;
  ajouter_groupe(entree_fichier, 10, {texte("                  DU")});
  ajouter_groupe(entree_fichier, 12, {texte("202612140000"), texte("XXR001"), texte("1"),
                                      texte(std::to_string(groupe_lot.at(0).size())), texte("TR"),
                                      {}, texte("00000001751751")});
  ajouter_groupe(entree_fichier, 14, {texte("TP"), texte("00000123456789"), {}});
  s = fichier(entree_fichier.data(), entree_fichier.size(), &sortie, &taille);
  if (s != 0) return kob::demo::echec("KOB_FormaterFichier", s);
  const Octets brut = kob.prendre(sortie, taille);
  const auto fichier_forme = groupes(brut);
  std::printf("\n== KOB_FormaterFichier: 0x%04X, %zu bytes\n", s, brut.size());
  afficher_enregistrements("the batch's records carried into the file", groupe_lot.at(0));
  std::printf("  group 20 (header record): |%s|\n",
              lisible(fichier_forme.at({20, 1}).at(0)).c_str());
  std::printf("  group 21 (trailer record, B2 records in the file): |%s|\n",
              lisible(fichier_forme.at({21, 1}).at(0)).c_str());

  term();
  thelvane::plateforme::fermer_bibliotheque(kob.bibliotheque);
  return 0;
}
