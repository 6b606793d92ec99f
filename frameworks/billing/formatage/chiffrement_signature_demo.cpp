// The cipher and signature step of the demonstration: kobosx started on an installation of the
// test norm whose tables directory holds the test cipher authority's set, one invoice ciphered
// with KOB_ChiffrerFacture, then signed with the CPS card (KOB_SignerFactureCPS) and put in a
// batch signed with the card as well (KOB_SignerLotCPS). The entry points are the built kobosx's,
// bound by name as the application binds them. The card is the signature tests' rig (banc_cps.h):
// the simulated CPS card in the terminal "LECT1" of the reader-access manager's stand-in, its
// PKCS#11 module stand-in over a copy of the test token; both signatures are checked by the
// openssl command against the test CPS authority's root when openssl is there.
//
// Usage: kobosx-signature-demo <root folder> <out folder> <fixtures folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "banc_cps.h"
#include "cadre_operation.h"
#include "chargement.h"
#include "enregistrements_b2.h"
#include "essai_kob.h"
#include "installation_norme.h"
#include "kobosx_demo.h"
#include "p11proxy_commun_test.h"

namespace {

namespace fs = std::filesystem;
using kob::norme::ajouter_groupe;
using kob::norme::groupes;
using kob::norme::Octets;
using kob::norme::texte;

using ChiffrerFacture_t = uint16_t (*)(uint8_t*, uint64_t, uint8_t**, uint64_t*);
using SignerFactureCPS_t = uint16_t (*)(const char*, const char*, const char*, uint8_t, uint8_t*, uint64_t,
                                        uint8_t**, uint64_t*);
using SignerLotCPS_t = uint16_t (*)(const char*, const char*, const char*, uint8_t, int16_t, const uint8_t*,
                                    uint64_t, int16_t*, uint8_t**, uint64_t*);

constexpr std::size_t LG = 128;


// A blank B2 record of that type and complement with texts at their positions.
Octets enregistrement(const char* type, std::initializer_list<std::pair<std::size_t, std::string>> champs = {}) {
  Octets e(LG, ' ');
  e[0] = static_cast<uint8_t>(type[0]);
  e[35] = static_cast<uint8_t>(type[1]);
  for (const auto& [pos, t] : champs) std::memcpy(e.data() + pos, t.data(), t.size());
  return e;
}
void ajouter(Octets& o, const Octets& a) { o.insert(o.end(), a.begin(), a.end()); }

Octets hmac(const Octets& o) {
  Octets h(32);
  uint32_t lg = 0;
  kob::usCalculerHMAC(o.data(), o.size(), h.data(), &lg);
  return h;
}

// The letters of a part's records, one per record.
std::string types(const Octets& p) {
  std::string t;
  for (std::size_t o = 0; o + LG <= p.size(); o += LG) t += static_cast<char>(p[o]);
  return t;
}

// The data of the run of typed records of that letter starting at `debut` ("total length" in
// bytes 2-3, 124 bytes of data per record), and the run's record count.
Octets donnees_du_run(const Octets& p, std::size_t debut, char lettre, std::size_t* nb) {
  Octets d;
  *nb = 0;
  if (debut + LG > p.size() || p[debut] != lettre) return d;
  const std::size_t total = static_cast<std::size_t>(p[debut + 2]) << 8 | p[debut + 3];
  std::size_t o = debut;
  for (; o + LG <= p.size() && p[o] == lettre && d.size() < total; o += LG)
    d.insert(d.end(), p.begin() + static_cast<long>(o) + 4, p.begin() + static_cast<long>(o + LG));
  d.resize(std::min(d.size(), total));
  *nb = (o - debut) / LG;
  return d;
}

// What the card signs for a batch: the type-6 record, then the D and E records whole and the
// certification zones of the type-5 records.
Octets octets_signes_du_lot(const Octets& enr) {
  Octets b;
  for (std::size_t o = 0; o + LG <= enr.size(); o += LG)
    if (enr[o] == '6') b.assign(enr.begin() + static_cast<long>(o), enr.begin() + static_cast<long>(o + LG));
  for (std::size_t o = 0; o + LG <= enr.size(); o += LG) {
    const auto d = enr.begin() + static_cast<long>(o);
    if (enr[o] == 'D' || enr[o] == 'E') b.insert(b.end(), d, d + LG);
    if (enr[o] == '5') b.insert(b.end(), d + 96, d + LG);
  }
  return b;
}

// The first line of a text, without its end.
std::string premiere_ligne(const std::string& t) { return t.substr(0, t.find('\n')); }

}  // namespace

int main(int argc, char** argv) {
  kob::demo::Dossiers dossiers;
  if (!kob::demo::lire_dossiers(argc, argv, dossiers)) return 2;
  const fs::path& racine = dossiers.racine;
  const fs::path& out = dossiers.out;
  const fs::path& fixtures = dossiers.fixtures;

  // The installation, its tables directory holding the cipher authority's set (root, intermediate,
  // revocation list, recipients named by the norm's key table), its korum.ini naming the test CPS
  // authority's root.
  const fs::path korum = kob::norme::installer(racine, fixtures, out);
  for (const auto& f : fs::directory_iterator(fixtures / "autorite_chiffrement"))
    if (f.is_regular_file())
      fs::copy_file(f.path(), racine / "tables" / f.path().filename(), fs::copy_options::overwrite_existing);
  // The norm's business module CHIF_CF holds no key choice nor version update yet: the
  // installation's business scripts are the norm's, its CHIF_CF joined by those two functions of
  // kobosx's tests ("chiffre", "verschif"), compiled and signed with the test key as the build
  // makes the norm's.
  {
    const fs::path sources = fs::path(THELVANE_SOURCES) / "fixtures/scripts";
    const fs::path chif = racine / "CHIF_CF.js";
    {
      std::ofstream o(chif);
      for (const char* s : {"metier/CHIF_CF.js", "kobosx/chiffre.js", "kobosx/verschif.js"})
        o << std::ifstream(sources / s).rdbuf() << "\n";
    }
    std::vector<fs::path> scripts{chif};
    for (const auto& f : fs::directory_iterator(sources / "metier"))
      if (f.path().extension() == ".js" && f.path().filename() != "CHIF_CF.js") scripts.push_back(f.path());
    std::sort(scripts.begin(), scripts.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    const fs::path texte = racine / "scripts.txt";
    std::string jsc = p11proxy::essai::entre_apostrophes((out / "bin/jsc").string()) + " " +
                      p11proxy::essai::entre_apostrophes((sources / "metier/entete.txt").string()) + " " +
                      p11proxy::essai::entre_apostrophes(texte.string());
    for (const fs::path& s : scripts) jsc += " " + p11proxy::essai::entre_apostrophes(s.string());
    std::string journal;
    if (p11proxy::essai::executer(jsc, &journal) != 0 ||
        p11proxy::essai::executer(p11proxy::essai::entre_apostrophes((out / "bin/tablebin").string()) + " " +
                                      p11proxy::essai::entre_apostrophes(texte.string()) + " " +
                                      p11proxy::essai::entre_apostrophes((racine / "tables/scripts.kob").string()) +
                                      " --cle " +
                                      p11proxy::essai::entre_apostrophes((fixtures / "cles/essai.cle").string()),
                                  &journal) != 0) {
      std::fprintf(stderr, "business scripts: %s\n", journal.c_str());
      return 1;
    }
  }
  const std::string autorite_cps = p11proxy::essai::jeton_de_la_construction() + "/autorite";
  {
    std::stringstream lu;
    lu << std::ifstream(korum).rdbuf();
    std::string t = lu.str();
    t.replace(t.find("[kob]\r\n"), 7, "[kob]\r\nRacinesAutoriteCPS=" + autorite_cps + "/ac.pem\r\n");
    std::ofstream(korum, std::ios::trunc) << t;
  }

  // The CPS card's rig; it makes the system root of the process its own.
  kob::test::Lie lie;
  kob::test::BancCPS cps;
  if (const auto monte = cps.monter(); !monte) {
    std::fprintf(stderr, "CPS card rig: %s\n", monte.message());
    return 1;
  }

  // The terminal's resource table as a reader terminal holds it: the CPS card's resource "LECT1"
  // (address 1) and beside it the patient card's "VITALE1" (address 0) at the same place, which
  // the batch signature checks.
  thelvane::test::ecrire_fichier(cps.trelm().racine() / "Library/Preferences/trelm.ini",
                                 "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\n"
                                 "PAD=0\r\nCoupleur=1\r\nType=1\r\n[Ressource2]\r\nAlias=VITALE1\r\nNom=LECT1\r\n"
                                 "LAD=0\r\nPAD=0\r\nCoupleur=1\r\nType=1\r\n");

  kob::demo::Kobosx kob;
  if (!kob.ouvrir(out)) return 1;
  const std::string& chemin = kob.chemin;
  const auto init = kob.lier<kob::demo::InitLIB2_t>("KOB_InitLIB2");
  const auto term = kob.lier<kob::demo::TermLIB_t>("KOB_TermLIB");
  const auto chiffrer = kob.lier<ChiffrerFacture_t>("KOB_ChiffrerFacture");
  const auto signer_facture = kob.lier<SignerFactureCPS_t>("KOB_SignerFactureCPS");
  const auto signer_lot = kob.lier<SignerLotCPS_t>("KOB_SignerLotCPS");
  if (const uint16_t s = init(korum.c_str()); s != 0) return kob::demo::echec("KOB_InitLIB2", s);
  std::printf("kobosx started from %s on the test norm, the CPS card in terminal %s\n", chemin.c_str(),
              kob::test::BancCPS::LECTEUR);

  // One invoice (FSE, test flux): the patient's NIR at 11, the patient's name, one act (code at
  // 11, amount at 16), the professional's billing identifier in a "4S" record (flagged at byte 94
  // of the first record, whose bytes 1 to 8 stay blank), the certification record.
  Octets partie;
  ajouter(partie, enregistrement("2A", {{11, "1850575123456"}, {36, "D"}, {94, "1"}}));
  ajouter(partie, enregistrement("3A", {{36, "DURAND JEAN"}}));
  ajouter(partie, enregistrement("4A", {{11, "C0001"}, {16, "00002500"}}));
  ajouter(partie, enregistrement("4S", {{55, "2345     "}}));
  Octets e5 = enregistrement("5 ");
  std::fill(e5.begin() + 96, e5.end(), 0);
  ajouter(partie, e5);
  Octets crl(40, 'c');
  crl[18] = 'F';
  Octets entree;
  ajouter_groupe(entree, 150, {crl, partie, hmac(partie), {}});

  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  uint16_t s = chiffrer(entree.data(), entree.size(), &sortie, &taille);
  std::printf("\n== KOB_ChiffrerFacture: 0x%04X\n", s);
  if (kob::est_echec(s)) return kob::demo::echec("KOB_ChiffrerFacture", s);
  const auto chiffree = groupes(kob.prendre(sortie, taille));
  const Octets& partie_chiffree = chiffree.at({150, 1}).at(1);
  std::printf("  part: %zu bytes in, %zu bytes out, records %s\n", partie.size(), partie_chiffree.size(),
              types(partie_chiffree).c_str());
  for (std::size_t o = partie.size(); o < partie_chiffree.size();) {
    std::size_t nb = 0;
    const Octets run = donnees_du_run(partie_chiffree, o, 'C', &nb);
    if (nb == 0 || run.empty()) break;
    const std::size_t n = run[0];
    const std::size_t m = n + 3 <= run.size() ? static_cast<std::size_t>(run[1 + n]) << 8 | run[2 + n] : 0;
    std::printf("  'C' run of %zu records, CMS EnvelopedData of %zu bytes for\n    %s\n", nb, m,
                std::string(run.begin() + 1, run.begin() + 1 + static_cast<long>(std::min(n, run.size() - 1)))
                    .c_str());
    o += nb * LG;
  }

  // The ciphered invoice signed by the professional with the card (situation 1).
  Octets a_signer;
  ajouter_groupe(a_signer, 150, chiffree.at({150, 1}));
  s = signer_facture(kob::test::BancCPS::LECTEUR, kob::test::BancCPS::LECTEUR, kob::test::BancCPS::CODE, 1,
                     a_signer.data(), a_signer.size(), &sortie, &taille);
  std::printf("\n== KOB_SignerFactureCPS (terminal %s, situation 1): 0x%04X\n", kob::test::BancCPS::LECTEUR, s);
  if (kob::est_echec(s)) return kob::demo::echec("KOB_SignerFactureCPS", s);
  const auto signee = groupes(kob.prendre(sortie, taille));
  const Octets& partie_signee = signee.at({150, 1}).at(1);
  std::size_t nb_e = 0, nb_z = 0;
  const Octets cms_facture = donnees_du_run(partie_signee, partie_chiffree.size(), 'E', &nb_e);
  const Octets certificat = donnees_du_run(partie_signee, partie_chiffree.size() + nb_e * LG, 'Z', &nb_z);
  std::printf("  part: %zu bytes, records %s\n", partie_signee.size(), types(partie_signee).c_str());
  std::printf("  'E' run: CMS SignedData of %zu bytes in %zu records; 'Z' run: the card's certificate, %zu bytes\n",
              cms_facture.size(), nb_e, certificat.size());

  // The invoice's CMS carries no certificate (the Z run does): the card's is given beside it; the
  // content is the part's records as output: the norm masks nothing of them, so they are the
  // bytes the card signed.
  const bool openssl = std::system("command -v openssl >/dev/null 2>&1") == 0;
  if (openssl) {
    std::string journal;
    const Octets contenu(partie_signee.begin(), partie_signee.begin() + static_cast<long>(partie_chiffree.size()));
    const int r = cps.verifier_openssl(cms_facture, contenu, true, &journal);
    std::printf("  openssl cms -verify of the 'E' run against the test CPS authority's root: %s\n",
                r == 0 ? premiere_ligne(journal).c_str() : "FAILED");
    if (r != 0) {
      std::printf("%s\n", journal.c_str());
      return 1;
    }
  }

  // A batch of that invoice: its records and the type-6 record of the batch.
  Octets enr = partie_signee;
  ajouter(enr, enregistrement("6 ", {{1, "111111111"}, {10, "123"}, {54, "D"}, {60, "AGREMENT0001"},
                                     {87, "2345     "}}));
  Octets lot;
  ajouter_groupe(lot, 11, {enr, hmac(enr)});
  ajouter_groupe(lot, 16, {texte("7"), texte("2"), texte("3")});
  int16_t nb = 1;
  uint8_t* sorties[1] = {nullptr};
  uint64_t tailles_sortie[1] = {0};
  s = signer_lot(kob::test::BancCPS::LECTEUR, "VITALE1", kob::test::BancCPS::CODE, 1, 1, lot.data(), lot.size(), &nb,
                 sorties, tailles_sortie);
  std::printf("\n== KOB_SignerLotCPS: 0x%04X, %d block\n", s, nb);
  if (kob::est_echec(s)) return kob::demo::echec("KOB_SignerLotCPS", s);
  const auto lot_signe = groupes(kob.prendre(sorties[0], tailles_sortie[0]));
  const Octets& champ1 = lot_signe.at({11, 1}).at(0);
  std::size_t debut_f = champ1.size();
  while (debut_f >= LG && champ1[debut_f - LG] == 'F') debut_f -= LG;
  std::size_t nb_f = 0;
  const Octets cms_lot = donnees_du_run(champ1, debut_f, 'F', &nb_f);
  const Octets signes(champ1.begin(), champ1.begin() + static_cast<long>(debut_f));
  std::printf("  batch: %zu bytes, records %s\n", champ1.size(), types(champ1).c_str());
  std::printf("  'F' run: CMS SignedData of %zu bytes in %zu records\n", cms_lot.size(), nb_f);

  if (openssl) {
    std::string journal;
    const int r = cps.verifier_openssl(cms_lot, octets_signes_du_lot(signes), false, &journal);
    std::printf("  openssl cms -verify of the 'F' run against the test CPS authority's root: %s\n",
                r == 0 ? premiere_ligne(journal).c_str() : "FAILED");
    if (r != 0) std::printf("%s\n", journal.c_str());
    const std::string certificats = cps.certificats_openssl(cms_lot);
    std::printf("  signer: %s\n", premiere_ligne(certificats).c_str());
    if (r != 0) return 1;
  } else {
    std::printf("  (no openssl command here: the CMS are not verified)\n");
  }

  term();
  thelvane::plateforme::fermer_bibliotheque(kob.bibliotheque);
  cps.demonter();
  return 0;
}
