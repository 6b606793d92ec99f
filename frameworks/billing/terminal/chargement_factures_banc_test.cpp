// The workstation invoice load (KOB_ChargerFacturesPdT) against the portable-terminal simulator
// (tools/terminalsim) reached through our reader-access manager (platform/trelm, resource TLA1
// under a temporary root), over the test norm's tables and dictionary and the business scripts
// of the tests (fixtures/scripts/kobosx: the cipher key choice "chiffre", the version stamp
// "verschif", the load's scripts "factpdt"). What the terminal received is read back from the
// simulator's journal byte for byte; the digest a ciphering terminal's record carries is checked
// with openssl's own SHA-1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_terminal_essai.h"
#include "cadre_operation.h"
#include "chargeur_tables.h"
#include "configuration_torval.h"
#include "cycle_vie.h"
#include "essai_kob.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_kob.h"
#include "lecteur_parc.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "support_test.h"
#include "terminal_kob.h"
#include "transfert_factures_pdt.h"
#include "zone_sortie.h"

namespace {

using kob::essai_terminal::groupe;
using kob::essai_terminal::Octets;

class Simulateur : public kob::essai_terminal::Simulateur {
 public:
  Simulateur() : kob::essai_terminal::Simulateur(TERMINALSIM, TERMINAUX_SIMULES) {}
};

uint16_t infos_tla1(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "TLA1");
  infos->mode_acces = 3;
  return 0;
}
const kob::ServicesLecteur TERMINAL_TRELM{&infos_tla1, nullptr};

uint16_t infos_pcsc(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t*, uint16_t*) {
  std::strcpy(infos->nom_ressource, "Lecteur TL 01 01");
  infos->mode_acces = 1;
  return 0;
}
const kob::ServicesLecteur TERMINAL_PCSC{&infos_pcsc, nullptr};

Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }

// A 128-byte B2 record of the kind "<type>A": letters only (no blank), varied by `graine`.
Octets enregistrement(char type, int graine) {
  Octets e(128);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>('a' + (i * 7 + graine) % 26);
  e[0] = static_cast<uint8_t>(type);
  e[35] = 'A';
  return e;
}
// An invoice of records 2A, 3A, 4A, 5A.
Octets facture(int graine) {
  Octets f;
  for (char type : {'2', '3', '4', '5'}) {
    const Octets e = enregistrement(type, graine + type);
    f.insert(f.end(), e.begin(), e.end());
  }
  return f;
}
void remplir(Octets& o, std::size_t debut, std::size_t n, uint8_t octet) {
  std::fill(o.begin() + debut, o.begin() + debut + n, octet);
}
void ecrire(Octets& o, std::size_t debut, const std::string& t) { std::copy(t.begin(), t.end(), o.begin() + debut); }
// What the terminal of charge_factures_chiffre.txt makes of it: the test norm's key 1 takes
// bytes 37-61 of 2A (the beneficiary's name, past the registration number at 11-23 and the flux
// type at 36, which stay in clear) and 36-62 of 3A ("K"), key
// 2 (FSE only) bytes 11-15 and 16-23 of 4A ("L"); the version script stamps the last record
// from byte 110 with the selector '3' and each key that ciphered.
Octets chiffree(const Octets& clair, bool fse) {
  Octets c = clair;
  remplir(c, 37, 25, 'K');
  remplir(c, 128 + 36, 27, 'K');
  if (fse) remplir(c, 256 + 11, 13, 'L');
  ecrire(c, 384 + 110, fse ? "S3K1V1K2V1" : "S3K1V1");
  return c;
}
// The FSE as the workstation masks it for the load (mode 3 of the test norm): the practitioner
// number of record 3A, bytes 1 to 9, filled with "*".
Octets masquee(Octets f) {
  remplir(f, 128 + 1, 9, '*');
  return f;
}
// The clear bytes the terminal is asked to cipher for key 1.
Octets morceau_cle1(const Octets& clair) {
  Octets m(clair.begin() + 37, clair.begin() + 62);
  m.insert(m.end(), clair.begin() + 128 + 36, clair.begin() + 128 + 63);
  return m;
}
Octets concat(std::initializer_list<Octets> parties) {
  Octets o;
  for (const Octets& p : parties) o.insert(o.end(), p.begin(), p.end());
  return o;
}
Octets reference(int n) { return texte("FACTURE-" + std::to_string(n) + std::string(24, '.')); }

// The SHA-1 of the bytes by openssl's command line tool, as 20 bytes.
Octets sha1_openssl(const Octets& octets, const std::string& dossier) {
  const std::string chemin = dossier + "/condense.bin";
  thelvane::test::ecrire_fichier(chemin, std::string(octets.begin(), octets.end()));
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande("openssl dgst -sha1 -r " + thelvane::test::entre_apostrophes(chemin),
                                              &sortie),
            0);
  Octets c;
  for (std::size_t i = 0; i + 1 < sortie.size() && c.size() < 20; i += 2)
    c.push_back(static_cast<uint8_t>(std::stoul(sortie.substr(i, 2), nullptr, 16)));
  return c;
}

// A zone read back as (group, fields) pairs, by the coded lengths.
struct Groupe {
  uint16_t id;
  std::vector<Octets> champs;
};
bool lire_longueur(const Octets& z, std::size_t& p, std::size_t& n) {
  if (p >= z.size()) return false;
  const uint8_t b = z[p++];
  if (b < 0x80) {
    n = b;
    return true;
  }
  const int octets = b & 0x7F;
  n = 0;
  for (int i = 0; i < octets; ++i) {
    if (p >= z.size()) return false;
    n = (n << 8) | z[p++];
  }
  return true;
}
std::vector<Groupe> groupes(const Octets& z) {
  std::vector<Groupe> g;
  std::size_t p = 0, n = 0;
  while (p + 2 <= z.size()) {
    Groupe un{static_cast<uint16_t>(z[p] << 8 | z[p + 1]), {}};
    p += 2;
    if (!lire_longueur(z, p, n) || p + n > z.size()) break;
    const std::size_t fin = p + n;
    while (p < fin && lire_longueur(z, p, n) && p + n <= fin) {
      un.champs.emplace_back(z.begin() + p, z.begin() + p + n);
      p += n;
    }
    g.push_back(un);
    p = fin;
  }
  return g;
}

class BancFactures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    dossier_trelm_ = kob::essai_terminal::installer_trelm(racine_, TRELM_DOSSIER);
    ASSERT_EQ(kob::usLECChargerTrelm(), 0);
    kob::etat_kob().usEtatTRELM = 0;
    VersionsPdT versions{"0812", "                ", "0800"};
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &versions), 0);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    carte::etat_mgc().tempoExcluOT = 1;
    carte::etat_mgc().repetitionExcluOT = 0;
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, {"chiffre", "verschif", "factpdt"}));
    thelvane::test::ecrire_fichier(
        (racine_ / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    ASSERT_EQ(KOB_LIE(MC_usInitLIB)(nullptr, nullptr), 0);
    services_communs_ = true;
    ASSERT_EQ(usGTAddLAD("TLA1", 0, 4, 1, 1), 0);
    kob::essai::remplacer_services_lecteur(&TERMINAL_TRELM);
    kob::etat_initialisation().usEtatInitialisation = 0;
  }
  void TearDown() override {
    simulateur_.arreter();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    kob::essai::remplacer_services_lecteur(nullptr);
    if (services_communs_) KOB_LIE(MC_usTermLIB)();
    scripts_.arreter();
    usGTSupprTabConfigPdt();
    carte::FinTORVAL();
    usGTSupprTables();
    kob::usLECLibererTrelm();
    kob::etat_kob() = {};
  }
  virtual void demarrer(const char* scenario) {
    ASSERT_TRUE(simulateur_.demarrer(dossier_trelm_ + "/TLA1.terminal", scenario, racine_ / "terminal.journal"));
  }
  int appels(const std::string& debut) const {
    return kob::essai_terminal::appels_gestionnaire(dossier_trelm_, debut);
  }
  int controles() const {
    const kob::EnvironnementScripts& env = kob::environnement_scripts();
    jsval r = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, "EssaiFactPdtControles", 0, nullptr, &r)) return -1;
    return JSVAL_IS_INT(r) ? JSVAL_TO_INT(r) : -2;
  }

  struct Resultat {
    uint16_t statut;
    int16_t nb_sorties;
    Octets sortie;
  };
  Resultat charger(const char* identifiant, Octets zone, const char* ressource = "TLA1") {
    uint8_t* bloc = zone.data();
    uint64_t taille = zone.size();
    uint8_t* blocs[2] = {};
    uint64_t tailles[2] = {};
    Resultat r{};
    r.nb_sorties = 2;
    r.statut = KOB_ChargerFacturesPdT(ressource, identifiant, 1, &bloc, &taille, &r.nb_sorties, blocs, tailles);
    if (r.nb_sorties >= 1 && blocs[0] != nullptr) r.sortie.assign(blocs[0], blocs[0] + tailles[0]);
    kob::ZData sortie{r.nb_sorties, blocs, tailles};
    kob::usMEMLibererZone(&sortie);
    return r;
  }

  kob::test::Lie lie_;
  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
  bool services_communs_ = false;
  std::string dossier_trelm_;
  Simulateur simulateur_;
};

Octets entete_fac(uint8_t mode, uint8_t nature) { return {0x01, 0x04, 0x00, 0x00, mode, nature}; }
Octets demande(uint8_t mode, const std::string& chiffres) {
  return concat({entete_fac(mode, 0x01), texte("123456789" + chiffres)});
}

TEST_F(BancFactures, a_ciphering_terminal_gets_each_fse_ciphered_with_its_digest_and_value) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_chiffre.txt"));
  const Octets clair[] = {facture(1), facture(2)};
  const Resultat r = charger("123456789", concat({groupe(152, {reference(1), clair[0]}),
                                                  groupe(152, {reference(2), clair[1]})}));
  ASSERT_EQ(r.statut, 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 7u);
  for (int f = 0; f < 2; ++f) {
    // The cipher dialogue: key 1's 52 clear bytes, then key 2's 13, the last chunk.
    EXPECT_EQ(m[2 * f], concat({{0x01, 0x04, 0x00, 0x34, 0x01, 0x01}, morceau_cle1(clair[f])})) << f;
    EXPECT_EQ(m[2 * f + 1],
              concat({{0x01, 0x04, 0x00, 0x34, 0x02, 0x02}, Octets(clair[f].begin() + 267, clair[f].begin() + 280)}))
        << f;
  }
  // Two invoices of the 192-byte record of the test norm.
  EXPECT_EQ(m[4], demande(0x08, "00038402"));
  for (int f = 0; f < 2; ++f) {
    // Ciphered, then masked: what the terminal keeps and what the digest covers.
    const Octets attendue = masquee(chiffree(clair[f], true));
    const Octets& msg = m[5 + f];
    ASSERT_EQ(msg.size(), 6u + 1 + 1 + 24 + 2 + 512) << f;
    EXPECT_EQ(Octets(msg.begin(), msg.begin() + 6), entete_fac(0x08, 0x02));
    EXPECT_EQ(msg[6], attendue[46]) << "the extra byte";
    EXPECT_EQ(msg[7], 24) << "the record's header: the terminal's 4 bytes and the digest";
    EXPECT_EQ(Octets(msg.begin() + 8, msg.begin() + 12), texte("ALEA"));
    EXPECT_EQ(msg[32], f == 1 ? 1 : 0) << "last-invoice mark";
    EXPECT_EQ(msg[33], 1) << "complete";
    const Octets corps(msg.begin() + 34, msg.end());
    EXPECT_EQ(corps, attendue) << f;
    EXPECT_EQ(Octets(msg.begin() + 12, msg.begin() + 32),
              sha1_openssl(Octets(corps.begin() + 128, corps.end() - 32), racine_.chemin()))
        << "the digest of bytes 128 to length - 32 of the ciphered invoice";
  }
  // The output zone: what the output script made of each invoice, ciphered but not masked
  // (kind 1, maskable, model 140).
  EXPECT_EQ(r.nb_sorties, 1);
  const auto g = groupes(r.sortie);
  ASSERT_EQ(g.size(), 2u);
  for (int f = 0; f < 2; ++f) {
    EXPECT_EQ(g[f].id, 153);
    ASSERT_EQ(g[f].champs.size(), 2u);
    EXPECT_EQ(g[f].champs[0], chiffree(clair[f], true));
    EXPECT_EQ(g[f].champs[1], texte("111"));
  }
  EXPECT_EQ(appels("OuvrirSession TLA1"), 3) << "two cipher dialogues and the load";
  EXPECT_EQ(appels("FinExclu"), 3);
  EXPECT_EQ(appels("FermerSession"), 3);
}

TEST_F(BancFactures, a_dre_is_ciphered_by_its_single_key_and_follows_the_fse) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_chiffre.txt"));
  const Octets fse = facture(3), dre = facture(4);
  const Resultat r =
      charger("123456789", concat({groupe(152, {reference(1), fse}), groupe(162, {reference(2), dre})}));
  ASSERT_EQ(r.statut, 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[2], concat({{0x01, 0x04, 0x00, 0x34, 0x02, 0x01}, morceau_cle1(dre)})) << "one chunk, the last";
  EXPECT_EQ(m[3], demande(0x08, "00038402"));
  const Octets& msg = m[5];
  ASSERT_EQ(msg.size(), 6u + 1 + 1 + 24 + 2 + 512);
  EXPECT_EQ(Octets(msg.begin() + 8, msg.begin() + 12), texte("ALEB"));
  EXPECT_EQ(msg[32], 1);
  EXPECT_EQ(Octets(msg.begin() + 34, msg.end()), chiffree(dre, false));
  const auto g = groupes(r.sortie);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[1].id, 163);
  EXPECT_EQ(g[1].champs[1], texte("201"));
}

TEST_F(BancFactures, a_terminal_refusing_the_cipher_takes_the_fse_in_clear) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_refus_chiffre.txt"));
  const Octets clair[] = {facture(5), facture(6)};
  const Resultat r = charger("123456789", concat({groupe(152, {reference(1), clair[0]}),
                                                  groupe(152, {reference(2), clair[1]})}));
  ASSERT_EQ(r.statut, 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 5u);
  // Each FSE's cipher was asked for, and refused.
  for (int f = 0; f < 2; ++f)
    EXPECT_EQ(m[f], concat({{0x01, 0x04, 0x00, 0x34, 0x01, 0x01}, morceau_cle1(clair[f])})) << f;
  // Mode 02, the total size given by the invoice control.
  EXPECT_EQ(m[2], demande(0x02, "00102402"));
  for (int f = 0; f < 2; ++f) {
    const Octets& msg = m[3 + f];
    ASSERT_EQ(msg.size(), 6u + 1 + 3 + 2 + 512) << f;
    EXPECT_EQ(Octets(msg.begin(), msg.begin() + 6), entete_fac(0x02, 0x02));
    EXPECT_EQ(msg[6], 3) << "no extra byte: the header's length first";
    EXPECT_EQ(Octets(msg.begin() + 7, msg.begin() + 10), texte("131"));
    EXPECT_EQ(Octets(msg.begin() + 12, msg.end()), masquee(clair[f])) << "in clear, masked";
  }
  const auto g = groupes(r.sortie);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].champs[0], clair[0]);
  EXPECT_EQ(g[0].champs[1], texte("110"));
}

TEST_F(BancFactures, a_dre_for_a_terminal_that_does_not_cipher_fails_before_the_load_request) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_refus_chiffre.txt"));
  const Resultat r = charger("123456789", groupe(162, {reference(1), facture(7)}));
  EXPECT_EQ(r.statut, kob::KOB_ERR_MODELE_TERMINAL);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 1u) << "the refused cipher message only";
  EXPECT_EQ(Octets(m[0].begin(), m[0].begin() + 4), (Octets{0x01, 0x04, 0x00, 0x34}));
  EXPECT_EQ(r.nb_sorties, 1);
  EXPECT_TRUE(r.sortie.empty()) << "the output block stays, with no byte";
}

TEST_F(BancFactures, refuses_a_bad_identifier_a_short_invoice_or_a_control_refusal_before_any_dialogue) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_chiffre.txt"));
  Octets courte = facture(8);
  courte.resize(150);
  Octets juste = facture(9);
  juste.resize(159);
  const struct {
    const char* nom;
    const char* identifiant;
    Octets zone;
    uint16_t statut;
    int controles;
  } cas[] = {
      {"an identifier of 8 characters", "12345678", groupe(152, {reference(1), facture(1)}), 0xF802, 0},
      {"an identifier of 10 characters", "1234567890", groupe(152, {reference(1), facture(1)}), 0xF802, 0},
      {"an invoice of 150 bytes", "123456789", groupe(152, {reference(1), courte}), 0xF0FF, 1},
      {"an invoice of 159 bytes after a whole one", "123456789",
       concat({groupe(152, {reference(1), facture(1)}), groupe(162, {reference(2), juste})}), 0xF0FF, 1},
      {"the control script's refusal", "123456789", groupe(152, {texte("REFUS"), facture(1)}), 11, 1},
      {"no invoice group", "123456789", groupe(200, {texte("x")}), 0, 0},
  };
  int avant = controles();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const Resultat r = charger(c.identifiant, c.zone);
    if (c.statut != 0) {
      EXPECT_EQ(r.statut, c.statut);
    } else {
      EXPECT_NE(r.statut, 0);
    }
    EXPECT_EQ(controles() - avant, c.controles) << "control scripts run";
    avant = controles();
  }
  // The short invoice after a whole one: the whole one was ciphered, nothing was loaded.
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 2u);
  for (const Octets& message : m) EXPECT_EQ(message[3], 0x34);
  EXPECT_EQ(appels("OuvrirSession TLA1"), 1);
}

TEST_F(BancFactures, an_output_count_of_zero_or_two_input_zones_is_refused_without_a_dialogue) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_chiffre.txt"));
  Octets zone = groupe(152, {reference(1), facture(1)});
  uint8_t* blocs_in[2] = {zone.data(), zone.data()};
  uint64_t tailles_in[2] = {zone.size(), zone.size()};
  uint8_t marque = 0;
  uint8_t* blocs[1] = {&marque};
  uint64_t tailles[1] = {7};
  int16_t nb = 0;
  EXPECT_EQ(KOB_ChargerFacturesPdT("TLA1", "123456789", 1, blocs_in, tailles_in, &nb, blocs, tailles), 0xF800);
  EXPECT_EQ(blocs[0], &marque) << "the outputs are left as they are";
  EXPECT_EQ(tailles[0], 7u);
  blocs[0] = nullptr;
  nb = 1;
  EXPECT_EQ(KOB_ChargerFacturesPdT("TLA1", "123456789", 2, blocs_in, tailles_in, &nb, blocs, tailles),
            kob::KOB_ERR_ARGUMENT);
  EXPECT_EQ(nb, 0) << "the outputs are cleared";
  EXPECT_TRUE(simulateur_.messages().empty());
  EXPECT_EQ(controles(), 0);
}

// The same terminal reached as a PC/SC reader named with " TL " (the PC/SC test double), the
// reader-access manager not bound: the cipher dialogues and the load go through the reader's
// escapes.
class BancFacturesTL : public BancFactures {
 protected:
  void SetUp() override {
    BancFactures::SetUp();
    ASSERT_TRUE(double_.pret());
    kob::etat_kob().usEtatTRELM = 0x8FFF;
    kob::essai::remplacer_services_lecteur(&TERMINAL_PCSC);
  }
  void demarrer(const char* scenario) override {
    ASSERT_TRUE(simulateur_.demarrer(double_.socket(), scenario, racine_ / "terminal.journal"));
  }
  kob::essai_terminal::DoublePcscTL double_{racine_, PCSC_SORTIES, "Lecteur TL 01 01"};
};

TEST_F(BancFacturesTL, loads_ciphered_invoices_into_a_terminal_on_pcsc_without_the_manager) {
  ASSERT_NO_FATAL_FAILURE(demarrer("charge_factures_chiffre.txt"));
  const Octets fse = facture(10), dre = facture(11);
  const Resultat r =
      charger("123456789", concat({groupe(152, {reference(1), fse}), groupe(162, {reference(2), dre})}), "TL");
  ASSERT_EQ(r.statut, 0);
  const auto m = simulateur_.messages();
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[3], demande(0x08, "00038402"));
  EXPECT_EQ(Octets(m[4].begin() + 34, m[4].end()), masquee(chiffree(fse, true)));
  EXPECT_EQ(Octets(m[5].begin() + 34, m[5].end()), chiffree(dre, false));
  EXPECT_EQ(appels("OuvrirSession"), 0) << "the manager is not used";
}

}  // namespace
