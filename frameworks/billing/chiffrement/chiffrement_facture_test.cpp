// KOB_ChiffrerFacture over the real frame, the norm's tables and business scripts and the test
// cipher authority: each 'C' run deciphered by `openssl cms -decrypt` with the recipient's key,
// the blanking and the marks, the conditional keys, the update rows, the statuses of the
// certificate sets, and the traces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "essai_chiffrement.h"
#include "signature_cartes.h"

#define FUZZ_EXERCER_SEUL
#include "selection_chiffrement_fuzz.cpp"

namespace {

using kob::test::BancChiffrement;
using kob::test::Octets;
using kob::test::autorite_chiffrement;
using kob::test::concat;
using kob::test::enregistrement;
using kob::test::groupe;
using kob::test::tables_essai;

constexpr const char* NIR = "1850575123456";
constexpr const char* NOM = "DURAND\nJEAN\rPAUL     X";  // line ends come back as they were
constexpr const char* ACTE = "C0001";
constexpr const char* MONTANT = "00002500";

// A part of the tests' own cipher tables: registration number at 1, act at 1 and amount at 6.
Octets partie_fse(char flux = 'T', std::initializer_list<Octets> autres = {}) {
  Octets p = concat({enregistrement("2A", {{1, NIR}, {36, std::string(1, flux)}}),
                     enregistrement("3A", {{36, NOM}}), enregistrement("4A", {{1, ACTE}, {6, MONTANT}})});
  for (const Octets& a : autres) p.insert(p.end(), a.begin(), a.end());
  const Octets e5 = enregistrement("5A");
  p.insert(p.end(), e5.begin(), e5.end());
  for (std::size_t i = 96; i < 128; ++i) p[p.size() - 128 + i] = 0;
  return p;
}

// A part as the norm lays it out: every record carries the professional's billing number at 1
// (8 bytes); the beneficiary's registration number at 11, the flux type at 36 and the name at 37;
// the act's code at 11 and its amount at 16.
constexpr const char* NUMERO_PS = "01234567";
constexpr const char* BENEFICIAIRE = "MARTIN\nPAUL   LEA       Z";  // 25 bytes, the whole field
Octets partie_norme(char flux = 'T') {
  Octets p = concat({enregistrement("2A", {{1, NUMERO_PS}, {11, NIR}, {36, std::string(1, flux)},
                                           {37, BENEFICIAIRE}}),
                     enregistrement("3A", {{1, NUMERO_PS}, {36, NOM}}),
                     enregistrement("4A", {{1, NUMERO_PS}, {11, ACTE}, {16, MONTANT}}),
                     enregistrement("5A", {{1, NUMERO_PS}})});
  for (std::size_t i = 96; i < 128; ++i) p[p.size() - 128 + i] = 0;
  return p;
}

Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(kob::usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

Octets facture(uint16_t id, const Octets& enr, const Octets& champ4 = {}) {
  return groupe(id, {Octets(id == 150 ? 40 : 71, 'c'), enr, hmac(enr), champ4});
}

// The groups of a zone: number and fields.
struct Groupe {
  uint16_t id;
  std::vector<Octets> champs;
};
uint64_t lire_longueur(const Octets& z, std::size_t& p) {
  const uint8_t b = z.at(p++);
  if (b < 0x80) return b;
  uint64_t n = 0;
  for (int i = 0; i < (b & 0x7F); ++i) n = (n << 8) | z.at(p++);
  return n;
}
std::vector<Groupe> groupes(const uint8_t* zone, uint64_t taille) {
  const Octets z(zone, zone + taille);
  std::vector<Groupe> r;
  std::size_t p = 0;
  while (p + 2 < z.size()) {
    Groupe g{static_cast<uint16_t>(z[p] << 8 | z[p + 1]), {}};
    p += 2;
    const std::size_t fin = p + lire_longueur(z, p);
    while (p < fin) {
      const uint64_t n = lire_longueur(z, p);
      g.champs.emplace_back(z.begin() + static_cast<long>(p), z.begin() + static_cast<long>(p + n));
      p += n;
    }
    r.push_back(std::move(g));
  }
  return r;
}

// The 'C' runs after the first `lg` bytes of a ciphered part: recipient text and CMS of each.
struct RunC {
  uint8_t complement;
  std::string destinataire;
  Octets cms;
};
std::vector<RunC> runs_c(const Octets& partie, std::size_t lg) {
  std::vector<RunC> r;
  std::size_t p = lg;
  while (p + 128 <= partie.size()) {
    EXPECT_EQ(partie[p], 'C');
    const std::size_t total = static_cast<std::size_t>(partie[p + 2] << 8 | partie[p + 3]);
    Octets donnees;
    while (donnees.size() < total) {
      const std::size_t n = std::min<std::size_t>(124, total - donnees.size());
      donnees.insert(donnees.end(), partie.begin() + static_cast<long>(p + 4),
                     partie.begin() + static_cast<long>(p + 4 + n));
      p += 128;
    }
    RunC c{partie[lg == p ? p + 1 : p - 128 + 1], {}, {}};
    const std::size_t n = donnees.at(0);
    c.destinataire.assign(donnees.begin() + 1, donnees.begin() + 1 + static_cast<long>(n));
    const std::size_t m = static_cast<std::size_t>(donnees.at(1 + n) << 8 | donnees.at(2 + n));
    c.cms.assign(donnees.begin() + static_cast<long>(3 + n), donnees.end());
    EXPECT_EQ(c.cms.size(), m);
    r.push_back(std::move(c));
  }
  return r;
}

class ChiffrementFacture : public BancChiffrement {
 protected:
  void TearDown() override {
    KOB_LibererZoneMem(sortie_);
    tables_essai() = {};
    BancChiffrement::TearDown();
  }
  uint16_t chiffrer(Octets zone) {
    KOB_LibererZoneMem(sortie_);
    sortie_ = nullptr;
    taille_ = 0;
    const uint16_t s = KOB_ChiffrerFacture(zone.data(), zone.size(), &sortie_, &taille_);
    if (kob::est_echec(s)) {
      EXPECT_EQ(sortie_, nullptr);
      EXPECT_EQ(taille_, 0u);
    }
    return s;
  }
  std::vector<Groupe> sortie() const { return groupes(sortie_, taille_); }
  // The CMS deciphered by the openssl command with the recipient's certificate and key.
  std::string dechiffrer(const Octets& cms, const std::string& certificat, const std::string& cle) {
    const std::string entree = racine_ / "cms.der", resultat = racine_ / "clair";
    thelvane::test::ecrire_fichier(entree, std::string(cms.begin(), cms.end()));
    std::string messages;
    const int s = thelvane::test::executer_commande(
        "openssl cms -decrypt -binary -inform DER -in " + thelvane::test::entre_apostrophes(entree) + " -recip " +
            thelvane::test::entre_apostrophes(certificat) + " -inkey " + thelvane::test::entre_apostrophes(cle) +
            " -out " + thelvane::test::entre_apostrophes(resultat),
        &messages);
    EXPECT_EQ(s, 0) << messages;
    return s == 0 ? thelvane::test::lire_fichier(resultat) : std::string();
  }
  uint8_t* sortie_ = nullptr;
  uint64_t taille_ = 0;
};

TEST_F(ChiffrementFacture, ChaqueCleSeDechiffreEnSesOctetsChoisis) {
  const Octets fse = partie_norme();
  const Octets dre = partie_norme();
  // A seed file that an earlier version left open to everyone.
  thelvane::test::ecrire_fichier(travail_ + "/chiff.rnd", std::string(1024, 'g'));
  ASSERT_EQ(::chmod((travail_ + "/chiff.rnd").c_str(), 0666), 0);
  kob::test::CaptureTraces traces;
  ASSERT_EQ(chiffrer(concat({facture(150, fse), facture(160, dre)})), 0);
  const auto g = sortie();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].id, 150);
  EXPECT_EQ(g[1].id, 160);
  const std::string a = autorite_chiffrement() + "/";
  for (const Groupe& grp : g) {
    SCOPED_TRACE(grp.id);
    ASSERT_EQ(grp.champs.size(), 4u);
    EXPECT_EQ(grp.champs[0], Octets(grp.id == 150 ? 40 : 71, 'c'));
    const Octets& p = grp.champs[1];
    EXPECT_EQ(grp.champs[2], hmac(p)) << "the HMAC of the grown part";
    EXPECT_TRUE(grp.champs[3].empty());
    // The clear bytes are blanked, the type-5 record marked, the version script's trace left.
    // The beneficiary's registration number and the flux type stay readable for the patient
    // card's signature; the name beside them is blanked.
    EXPECT_EQ(kob::test::texte(p, 11, 13), NIR);
    EXPECT_EQ(p[36], 'T');
    EXPECT_EQ(kob::test::texte(p, 37, 25), std::string(25, ' '));
    EXPECT_EQ(kob::test::texte(p, 128 + 36, 27), std::string(27, ' '));
    const bool fse_ = grp.id == 150;
    EXPECT_EQ(kob::test::texte(p, 256 + 11, 13), fse_ ? std::string(13, ' ') : std::string(ACTE) + MONTANT);
    for (std::size_t r = 0; r < 512; r += 128) EXPECT_EQ(kob::test::texte(p, r + 1, 8), NUMERO_PS) << r;
    EXPECT_EQ(p[384 + 125], '~');
    EXPECT_EQ(p[384 + 126], 9);
    EXPECT_EQ(kob::test::texte(p, 384 + 110, fse_ ? 10 : 6), fse_ ? "S0K1V1K2V1" : "S0K1V1");
    const auto runs = runs_c(p, 512);
    ASSERT_EQ(runs.size(), fse_ ? 2u : 1u);
    EXPECT_EQ(dechiffrer(runs[0].cms, a + "amo-essai.pem", a + "amo-essai.key"),
              std::string(BENEFICIAIRE) + NOM + std::string(27 - std::strlen(NOM), ' '));
    EXPECT_EQ(runs[0].destinataire.rfind("serial =", 0), 0u);
    EXPECT_NE(runs[0].destinataire.find(" issuer=/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire"),
              std::string::npos);
    if (fse_) {
      EXPECT_EQ(dechiffrer(runs[1].cms, a + "amc-essai.pem", a + "amc-essai.key"), std::string(ACTE) + MONTANT);
    }
  }
  // No trace line holds a clear field.
  for (const auto& l : traces.lignes()) {
    EXPECT_EQ(l.texte.find("185057512"), std::string::npos) << l.texte;
    EXPECT_EQ(l.texte.find("DURAND"), std::string::npos) << l.texte;
    EXPECT_EQ(l.texte.find("MARTIN"), std::string::npos) << l.texte;
    EXPECT_EQ(l.texte.find(MONTANT), std::string::npos) << l.texte;
  }
  EXPECT_TRUE(traces.contient("KOB_ChiffrerFacture >> IN"));
  // The seed file is rewritten with the generator's new state, for its owner only.
  struct stat st {};
  ASSERT_EQ(::stat((travail_ + "/chiff.rnd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string graine = thelvane::test::lire_fichier(travail_ + "/chiff.rnd");
  EXPECT_EQ(graine.size(), 1024u);
  EXPECT_NE(graine, std::string(1024, 'g'));
}

TEST_F(ChiffrementFacture, GroupesEnEntree) {
  Octets sans_mode = facture(150, partie_norme());
  sans_mode[2 + 3 + 1 + 18] = ' ';  // group number, group length (0x82 and 2 bytes), field length
  Octets dre_abimee = facture(160, partie_norme());
  dre_abimee[dre_abimee.size() - 40] ^= 1;  // inside the HMAC
  const Octets quatre = {'Q', 'U', 'A', 'T', 'R', 'E'};
  const struct {
    const char* cas;
    Octets zone;
    uint16_t statut;
    std::vector<uint16_t> groupes;
  } cas[] = {
      {"DRE seule", concat({groupe(900, {{1}}), facture(160, partie_norme())}), 0, {160}},
      {"ni FSE ni DRE", groupe(900, {{1}}), 0xB096, {}},
      {"mode de securisation a blanc, la DRE non lue", concat({sans_mode, dre_abimee}), 0xFB08, {}},
      {"DRE abimee", concat({facture(150, partie_norme()), dre_abimee}), 0xFB04, {}},
      {"champ 4 rempli", facture(150, partie_norme(), quatre), 0, {150}},
      {"deja chiffree", facture(150, [] {
         Octets p = partie_norme();
         p[384 + 125] = '~';
         return p;
       }()), 0xFB08, {}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    ASSERT_EQ(chiffrer(c.zone), c.statut);
    std::vector<uint16_t> ids;
    for (const auto& g : sortie()) ids.push_back(g.id);
    EXPECT_EQ(ids, c.groupes);
  }
  ASSERT_EQ(chiffrer(facture(150, partie_norme(), quatre)), 0);
  EXPECT_EQ(sortie()[0].champs[3], quatre);
}

// Tables of the test: key 1 over 2A (every part), key 5 conditional over 3A, key 7 over a type
// no record has.
kob::test::TablesEssai tables_conditionnelles() {
  kob::test::TablesEssai t;
  t.cles = {{1, 3, 0, 3, {"amo-essai.pem", "AMO", "amo-essai.pem"}, 0, '1', {{"2A", {{1, 13}}}}},
            {5, 3, 1, 4, {"amc-essai.pem", "AMC", "amc-essai.pem"}, 0, '2', {{"3A", {{36, 27}}}}},
            {7, 3, 0, 5, {"amc-essai.pem", "AMC", "amc-essai.pem"}, 0, '3', {{"9Z", {{1, 2}}}}}};
  t.maj = {{1, 0, '2', "5A", 101, 1, {'L', 'M'}, 0}, {1, 0, '1', "5A", 102, 1, {'X', 'X'}, 0}};
  return t;
}

TEST_F(ChiffrementFacture, ClesConditionnellesEtMisesAJour) {
  kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
  tables_essai() = tables_conditionnelles();
  const auto m2 = [](uint8_t octet125) {
    Octets e = enregistrement("2M");
    e[125] = octet125;
    return e;
  };
  const struct {
    const char* cas;
    uint16_t groupe;
    Octets partie;
    uint8_t sorte;
    std::vector<uint8_t> complements;
    bool nom_blanc;
    std::string version;
    char maj;
  } cas[] = {
      {"2M bit 0 a 0 : cles conditionnelles", 150, partie_fse('T', {m2('0')}), 11, {'1', '2'}, true, "S0K1V3K5V4", 'L'},
      {"2M bit 0 a 1 : cles conditionnelles ecartees", 150, partie_fse('T', {m2('1')}), 9, {'1'}, false, "S0K1V3", 'L'},
      {"FSE sans 2M", 150, partie_fse('T'), 9, {'1'}, false, "S0K1V3", 'L'},
      {"DRE", 160, partie_fse('T', {m2('0')}), 9, {'1'}, false, "S0K1V3", 'M'},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    ASSERT_EQ(chiffrer(facture(c.groupe, c.partie)), 0);
    const Octets p = sortie().at(0).champs.at(1);
    const std::size_t lg = c.partie.size(), e5 = lg - 128;
    EXPECT_EQ(p[e5 + 126], c.sorte);
    EXPECT_EQ(p[e5 + 101], c.maj) << "the update row of kind '2'";
    EXPECT_EQ(p[e5 + 102], 0) << "a row of another kind changes nothing";
    EXPECT_EQ(kob::test::texte(p, e5 + 110, c.version.size()), c.version);
    EXPECT_EQ(kob::test::texte(p, 128 + 36, 6) == "      ", c.nom_blanc);
    std::vector<uint8_t> complements;
    for (const auto& r : runs_c(p, lg)) complements.push_back(r.complement);
    EXPECT_EQ(complements, c.complements);
  }
}

TEST_F(ChiffrementFacture, TablesQuiNeTiennentPas) {
  kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
  const auto avec = [](auto modifier) {
    kob::test::TablesEssai t = tables_conditionnelles();
    modifier(t);
    return t;
  };
  const struct {
    const char* cas;
    kob::test::TablesEssai tables;
    uint16_t statut;
  } cas[] = {
      {"onze cles", avec([](auto& t) { t.cles.resize(11, t.cles[0]); }), 0xFFFF},
      {"dix cles", avec([](auto& t) { t.cles.resize(10, t.cles[2]); }), 0},
      {"aucune ligne de cle", avec([](auto& t) { t.cles.clear(); }), 0xFFFF},
      {"champ hors de l'enregistrement", avec([](auto& t) { t.cles[0].types[0].second = {{120, 9}}; }), 0xFFFF},
      {"mise a jour hors de l'enregistrement", avec([](auto& t) { t.maj[0].pos = 127; t.maj[0].lg = 2; }), 0xFFFF},
      {"mise a jour depuis un message absent", avec([](auto& t) { t.maj[0].pos_message = 4; }), 0xFFFF},
      {"pas d'en-tete de mise a jour", avec([](auto& t) { t.sans_entete = true; }), 0xFFFF},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    tables_essai() = c.tables;
    EXPECT_EQ(chiffrer(facture(150, partie_fse())), c.statut);
  }
}

TEST_F(ChiffrementFacture, RienAChiffrerRendLaPartieTelleQuelle) {
  kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
  tables_essai() = tables_conditionnelles();
  tables_essai().cles.resize(1);
  tables_essai().cles[0].types = {{"9Z", {{1, 2}}}};
  kob::test::CaptureTraces traces;
  const Octets p = partie_fse();
  ASSERT_EQ(chiffrer(facture(150, p)), 0);
  EXPECT_EQ(sortie().at(0).champs.at(1), p);
  EXPECT_EQ(sortie().at(0).champs.at(2), hmac(p));
  bool trace = false;
  for (const auto& l : traces.lignes()) trace |= l.texte.find("pas de zones") != std::string::npos;
  EXPECT_TRUE(trace);
}

TEST_F(ChiffrementFacture, EnvironnementsEtAvertissements) {
  kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
  tables_essai() = tables_conditionnelles();
  tables_essai().cles = {{1, 3, 0, 1, {"expire.pem", "expire.pem", "expire.pem"}, 1, '1', {{"2A", {{1, 13}}}}},
                         {2, 3, 0, 1, {"expire2.pem", "expire2.pem", "expire2.pem"}, 4, '1', {{"3A", {{36, 27}}}}}};
  // Expired recipients are warned (their rows' bits 1 and 4), the part ciphered all the same,
  // with the normal set...
  ASSERT_EQ(chiffrer(facture(150, partie_fse('T'))), 0xFE05);
  EXPECT_EQ(sortie().at(0).champs.at(1).at(384 + 125), '~');
  // ... and with the debug set.
  utiliser_jeu_debug(debug());
  ASSERT_EQ(chiffrer(facture(150, partie_fse('D'))), 0xFE05);
  EXPECT_EQ(sortie().at(0).champs.at(1).at(384 + 125), '~');
  EXPECT_EQ(chiffrer(concat({facture(150, partie_fse('D')), facture(160, partie_fse('T'))})), 0xFE05);
  EXPECT_EQ(chiffrer(facture(150, partie_fse('R'))), 0xFF26) << "real flux with the debug set";
  EXPECT_EQ(chiffrer(facture(150, partie_fse('X'))), 0xFFFF);
  utiliser_jeu(autorite_chiffrement());
  EXPECT_EQ(chiffrer(facture(150, partie_fse('X'))), 0xFFFF);
}

TEST_F(ChiffrementFacture, ControleDesDestinataires) {
  const struct {
    const char* nom;
    uint16_t bit, avertissement, statut;
  } normaux[] = {
      {"amo-essai.pem", 4, 0, 0},
      {"AMC", 4, 0xFE02, 0xFE02},
      {"sans_chiffrement.pem", 0, 0, 0xFF26},
      {"usage_non_critique.pem", 0, 0, 0xFF26},
      {"sans_usage.pem", 0, 0, 0xFF26},
      {"revoque.pem", 0, 0, 0xFF26},
      {"expire.pem", 4, 0, 0xFE04},
      {"expire.pem", 4, 0xFE02, 0xFE06},
      {"sha256.pem", 0, 0, 0xFF26},
      {"etranger.pem", 0, 0, 0xFF26},
      {"absent.pem", 0, 0, 0xFF26},
      {"../autorite_chiffrement/amo-essai.pem", 0, 0, 0xFF26},
      {"", 0, 0, 0xFF26},
  };
  for (const auto& c : normaux) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(kob::usCHIFControleCertsPCSC(c.nom, c.bit, c.avertissement), c.statut);
  }
  utiliser_jeu_debug(debug());
  const struct {
    const char* nom;
    uint16_t bit, avertissement, statut;
  } debug_[] = {
      {"expire.pem", 4, 0, 0xFE04},
      {"expire.pem", 4, 0xFE01, 0xFE05},
      {"amo-essai.pem", 4, 0xFE01, 0xFE01},
      {"revoque.pem", 4, 0, 0xFF26},
      {"usage_non_critique.pem", 0, 0, 0xFF26},
  };
  for (const auto& c : debug_) {
    SCOPED_TRACE(std::string("debug ") + c.nom);
    EXPECT_EQ(kob::usCHIFControleCertsPCSC(c.nom, c.bit, c.avertissement), c.statut);
  }
}

TEST_F(ChiffrementFacture, ControleDeLaChaine) {
  const std::string v = autorite_chiffrement() + "/variantes/";
  const struct {
    const char* cas;
    std::string dossier;
    bool debug;
    char environnement;
    uint16_t statut;
  } cas[] = {
      {"jeu normal, T", autorite_chiffrement(), false, 'T', 0},
      {"jeu normal, R", autorite_chiffrement(), false, 'R', 0},
      {"racine expiree", v + "racine_expiree", false, 'T', 0xFE01},
      {"intermediaire expire", v + "intermediaire_expire", false, 'T', 0xFE02},
      {"organisation qui ne fait que commencer par l'attendue", v + "organisation_prefixe", false, 'T', 0xFF26},
      {"intermediaire sans pays", v + "sans_pays", false, 'T', 0},
      {"liste expiree", v + "crl_expiree", false, 'T', 0xFF26},
      {"liste d'une autre cle", v + "crl_etrangere", false, 'T', 0xFF26},
      {"liste SHA-256", v + "crl_sha256", false, 'T', 0xFF26},
      {"jeu de debug", debug(), true, 'D', 0},
      {"debug sans le suffixe d'essai", debug("organisation_normale"), true, 'D', 0xFF26},
      {"debug, racine expiree", debug("racine_expiree"), true, 'D', 0xFE01},
      {"debug, intermediaire expire", debug("intermediaire_expire"), true, 'D', 0xFE02},
      {"debug, tout expire", debug("expire"), true, 'D', 0xFE03},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    if (c.debug) utiliser_jeu_debug(c.dossier);
    else utiliser_jeu(c.dossier);
    EXPECT_EQ(kob::usCHIFControleFichPCSC(c.environnement), c.statut);
  }
  kob::etat_kob().bCertDebug = 2;
  EXPECT_EQ(kob::usCHIFControleFichPCSC('T'), 0xFF26);
}

// Under a root or an intermediate out of its dates (the chain's warning), a recipient the chain
// vouches for is still accepted with the warning it is given, and its own faults still refuse it.
TEST_F(ChiffrementFacture, DestinatairesSousUneAutoriteExpiree) {
  const std::string v = autorite_chiffrement() + "/variantes/";
  const struct {
    const char* variante;
    const char* nom;
    uint16_t bit, avertissement, statut;
  } cas[] = {
      {"racine_expiree", "amo-essai.pem", 4, 0xFE01, 0xFE01},
      {"racine_expiree", "expire.pem", 4, 0xFE01, 0xFE05},
      {"racine_expiree", "revoque.pem", 4, 0xFE01, 0xFF26},
      {"racine_expiree", "etranger.pem", 4, 0xFE01, 0xFF26},
      {"intermediaire_expire", "amc-essai.pem", 8, 0xFE02, 0xFE02},
      {"intermediaire_expire", "usage_non_critique.pem", 8, 0xFE02, 0xFF26},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.variante) + " " + c.nom);
    utiliser_jeu(v + c.variante);
    EXPECT_EQ(kob::usCHIFControleCertsPCSC(c.nom, c.bit, c.avertissement), c.statut);
  }
}

// The certificate files are kept decoded with their chains' verdicts from an invoice to the next:
// the dates are still compared at each one (a list or a certificate that runs out between two
// invoices is refused from the next), and a file replaced, or rewritten in place at the same size
// and modification time, is read again.
TEST_F(ChiffrementFacture, CertificatsGardesEntreDeuxFactures) {
  const std::string jeu = racine_ / "jeu";
  thelvane::test::creer_dossiers(jeu);
  for (const auto& e : std::filesystem::directory_iterator(autorite_chiffrement()))
    if (e.is_regular_file()) std::filesystem::copy_file(e.path(), jeu + "/" + e.path().filename().string());
  utiliser_jeu(jeu);
  const std::time_t maintenant = std::time(nullptr);
  constexpr std::time_t JOUR = 24 * 3600;
  const struct {
    const char* cas;
    std::time_t instant;
    uint16_t statut;
  } horloge[] = {
      {"aujourd'hui", 0, 0},
      {"la liste de revocation depassee (30 jours)", maintenant + 31 * JOUR, 0xFF26},
      {"de nouveau aujourd'hui", 0, 0},
      {"avant le debut de tous les certificats", maintenant - 2 * JOUR, 0xFF26},
      {"le lendemain", maintenant + JOUR, 0},
  };
  for (const auto& c : horloge) {
    SCOPED_TRACE(c.cas);
    kob::definir_instant_certificats(c.instant);
    EXPECT_EQ(chiffrer(facture(150, partie_norme())), c.statut);
    EXPECT_EQ(kob::usCHIFControleFichPCSC('T'), c.statut);
  }
  kob::definir_instant_certificats(0);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  const auto runs = runs_c(sortie().at(0).champs.at(1), 512);
  ASSERT_FALSE(runs.empty());
  EXPECT_FALSE(dechiffrer(runs[0].cms, jeu + "/amo-essai.pem", jeu + "/amo-essai.key").empty())
      << "the recipient's kept certificate envelopes for its key";

  // A recipient past its end date between two checks: with the debug set, whose chain is checked
  // without dates, only its own dates tell it (bit 4).
  utiliser_jeu_debug(debug());
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0);
  kob::definir_instant_certificats(maintenant + 3660 * JOUR);
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0xFE04);
  kob::definir_instant_certificats(0);
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0);

  // The revoked certificate written over the recipient's file in place, padded to its size, its
  // modification time put back: only the change time tells it.
  utiliser_jeu(jeu);
  const std::string amo = jeu + "/amo-essai.pem";
  ASSERT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0);
  struct stat avant {};
  ASSERT_EQ(::stat(amo.c_str(), &avant), 0);
  std::string revoque = thelvane::test::lire_fichier(autorite_chiffrement() + "/revoque.pem");
  ASSERT_LE(revoque.size(), static_cast<std::size_t>(avant.st_size));
  revoque.resize(static_cast<std::size_t>(avant.st_size), '\n');
  {
    std::FILE* f = std::fopen(amo.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(revoque.data(), 1, revoque.size(), f), revoque.size());
    std::fclose(f);
  }
  const timespec dates[2] = {avant.st_atim, avant.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, amo.c_str(), dates, 0), 0);
  struct stat apres {};
  ASSERT_EQ(::stat(amo.c_str(), &apres), 0);
  ASSERT_EQ(apres.st_ino, avant.st_ino);
  ASSERT_EQ(apres.st_size, avant.st_size);
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0xFF26) << "revoked";
  // A good copy renamed over it: another inode.
  std::filesystem::copy_file(autorite_chiffrement() + "/amo-essai.pem", jeu + "/copie.pem");
  std::filesystem::rename(jeu + "/copie.pem", amo);
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0);
  std::filesystem::remove(amo);
  EXPECT_EQ(kob::usCHIFControleCertsPCSC("amo-essai.pem", 4, 0), 0xFF26) << "removed";
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26);

  // Within one invoice each file is looked at once, but every invoice looks again: a recipient
  // revoked, the list replaced, or a setting of the checks changed between two invoices is seen
  // by the next one.
  std::filesystem::copy_file(autorite_chiffrement() + "/amo-essai.pem", amo);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  std::filesystem::copy_file(autorite_chiffrement() + "/revoque.pem", jeu + "/copie.pem");
  std::filesystem::rename(jeu + "/copie.pem", amo);
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26) << "revoked between two invoices";
  std::filesystem::copy_file(autorite_chiffrement() + "/amo-essai.pem", jeu + "/copie.pem");
  std::filesystem::rename(jeu + "/copie.pem", amo);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  const std::string liste = jeu + "/crl.pem";
  const std::string texte_liste = thelvane::test::lire_fichier(liste);
  thelvane::test::ecrire_fichier(jeu + "/copie.pem", "pas une liste\n");
  std::filesystem::rename(jeu + "/copie.pem", liste);
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26) << "list unreadable between two invoices";
  thelvane::test::ecrire_fichier(jeu + "/copie.pem", texte_liste);
  std::filesystem::rename(jeu + "/copie.pem", liste);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  ASSERT_NE(KOB_LIE(MC_bEcrireChaineKorum)("kob", "PaysACChiffrement", "DE"), 0);
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26) << "country expected changed between two invoices";
  ASSERT_NE(KOB_LIE(MC_bEcrireChaineKorum)("kob", "PaysACChiffrement", "FR"), 0);
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0);
  // The same setting changed by an editor saving korum.ini in place (same file, same size), once
  // the file's text is one the common services keep.
  const std::string korum = racine_ / "korum.ini";
  const auto editer = [&](const char* avant, const char* apres) {
    std::string texte = thelvane::test::lire_fichier(korum);
    const std::size_t p = texte.find(avant);
    ASSERT_NE(p, std::string::npos);
    texte.replace(p, std::strlen(apres), apres);
    std::FILE* f = std::fopen(korum.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(texte.data(), 1, texte.size(), f), texte.size());
    std::fclose(f);
  };
  struct stat k {};
  ASSERT_EQ(::stat(korum.c_str(), &k), 0);
  while (std::time(nullptr) <= std::max(k.st_mtime, k.st_ctime)) ::usleep(20000);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  ASSERT_EQ(chiffrer(facture(150, partie_norme())), 0);
  editer("PaysACChiffrement=FR", "PaysACChiffrement=DE");
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26) << "korum.ini edited in place between two invoices";
  editer("PaysACChiffrement=DE", "PaysACChiffrement=FR");
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0);
}

TEST_F(ChiffrementFacture, TexteDuDestinataire) {
  std::string t;
  ASSERT_EQ(kob::usCHIFRecupSubjectCertsPCSC("amo-essai.pem", t), 0);
  std::string attendu;
  ASSERT_EQ(thelvane::test::executer_commande("openssl x509 -noout -serial -in " +
                                                  thelvane::test::entre_apostrophes(autorite_chiffrement() + "/amo-essai.pem"),
                                              &attendu),
            0);
  // "serial=1001\n" from the command line.
  EXPECT_EQ(t, "serial =" + attendu.substr(7, attendu.size() - 8) +
                   " issuer=/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire");
  EXPECT_EQ(kob::usCHIFRecupSubjectCertsPCSC("absent.pem", t), 0xFF26);
  EXPECT_EQ(t, "serial = issuer=");
}

TEST_F(ChiffrementFacture, FichierGraine) {
  const std::string graine = travail_ + "/chiff.rnd";
  thelvane::test::ecrire_fichier(graine, "deja la");
  EXPECT_EQ(kob::usSetSeed("Lecteur CPS"), 0) << "an existing seed file is kept, no card asked";
  EXPECT_EQ(thelvane::test::lire_fichier(graine), "deja la");
  std::remove(graine.c_str());
  EXPECT_NE(kob::usSetSeed("Lecteur CPS"), 0) << "no card management: no seed";
  EXPECT_FALSE(thelvane::test::existe(graine));
  // A seed file that cannot be written back fails the cipher, with nothing handed out; a short
  // seed file is mixed in as it is.
  ASSERT_EQ(::mkdir(graine.c_str(), 0700), 0);
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0xFF26);
  EXPECT_EQ(sortie_, nullptr);
  ASSERT_EQ(::rmdir(graine.c_str()), 0);
  thelvane::test::ecrire_fichier(graine, "court");
  EXPECT_EQ(chiffrer(facture(150, partie_norme())), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(graine).size(), 1024u);
}

}  // namespace

namespace {

// Tables and records drawn at random: whatever the rows say (offsets and lengths up to 255, up
// to 12 keys, conditional or not), the selection stays inside the part's records and the
// blanking and write-back inside the part; a refusal is 0xFFFF.
TEST_F(ChiffrementFacture, SelectionSurTablesQuelconques) {
  kob::essai::remplacer_recherches_chiffrement(&kob::test::recherches_essai());
  std::mt19937 alea(35);
  const char* types[] = {"2A", "3A", "4A", "5A", "2M"};
  for (int essai = 0; essai < 300; ++essai) {
    kob::test::TablesEssai t;
    const int nb_cles = static_cast<int>(alea() % 13);
    for (int k = 0; k < nb_cles; ++k) {
      kob::test::LigneCleEssai l{static_cast<uint8_t>(k + 1), static_cast<uint8_t>(1 + alea() % 3),
                                 static_cast<uint8_t>(alea() % 2), 1, {"a", "b", "c"}, 0, '1', {}};
      for (int j = static_cast<int>(alea() % 3); j > 0; --j) {
        std::vector<std::pair<uint8_t, uint8_t>> champs;
        for (int i = static_cast<int>(alea() % 4); i > 0; --i)
          champs.emplace_back(static_cast<uint8_t>(alea() % (essai % 2 ? 256 : 128)),
                              static_cast<uint8_t>(alea() % (essai % 2 ? 256 : 64)));
        l.types.emplace_back(types[alea() % 5], champs);
      }
      t.cles.push_back(l);
    }
    tables_essai() = t;
    Octets p;
    for (int r = static_cast<int>(1 + alea() % 6); r > 0; --r) {
      const Octets e = enregistrement(types[alea() % 5]);
      p.insert(p.end(), e.begin(), e.end());
    }
    kob::ContexteChiffrement c;
    const uint16_t s = kob::usCHIFMEFZoneAChif(p.data(), p.size(), static_cast<uint8_t>(1 + alea() % 2),
                                               static_cast<uint8_t>(alea() % 2), c);
    ASSERT_TRUE(s == 0 || s == 0xFFFF) << s;
    if (s != 0) continue;
    ASSERT_LE(c.usNbCles, kob::NB_CLES_MAX);
    std::size_t total = 0;
    for (uint16_t k = 0; k < c.usNbCles; ++k) total += c.tCles[k].usLgZone;
    ASSERT_EQ(total, c.zone.size());
    Octets copie = p;
    ASSERT_EQ(kob::usCHIFMajFact(copie.data(), copie.size(), c, c.zone, kob::MAJ_BLANCS), 0);
    ASSERT_EQ(kob::usCHIFMajFact(copie.data(), copie.size(), c, c.zone, kob::MAJ_REMISE_ZONE), 0);
    EXPECT_EQ(copie, p) << "the zone written back restores the records";
    const std::vector<uint8_t> courte(c.zone.begin(), c.zone.begin() + static_cast<long>(c.zone.size() / 2));
    if (!c.zone.empty()) {
      EXPECT_EQ(kob::usCHIFMajFact(copie.data(), copie.size(), c, courte, kob::MAJ_REMISE_ZONE), 0xFFFF);
    }
  }
}

}  // namespace

namespace {

// The selection harness over its seeds and changes of them.
TEST(SelectionChiffrementGraines, LesGrainesPassentParLeHarnais) {
  const auto graines =
      thelvane::test::graines_du_dossier(std::string(GRAINES_CHIFFREMENT) + "/selection_chiffrement_fuzz");
  ASSERT_GE(graines.size(), 3u);
  thelvane::test::exercer_graines_et_variantes(graines, 36, 300, std::string("\x00\x01\x80\xff", 4),
                                               [](const std::string& g) {
                                                 selection_chiffrement_fuzz::exercer(
                                                     reinterpret_cast<const uint8_t*>(g.data()), g.size());
                                               });
}

}  // namespace
