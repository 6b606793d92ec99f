// The securing of an invoice part by the portable reader terminal. The frame, the norm's tables,
// the business scripts (modules "factb2", "formatage", "securise" of fixtures/scripts/kobosx)
// and the card access layer are the real ones; the reader-access manager and the terminal behind
// it are simulated by the test (they answer the card counter and the securing message), and so
// are the card management's reader information and CPS code, which stand for a terminal holding
// a CPS card. The reader-message tables (header of 46, answer size of 55, certification tables
// 551 to 554) are laid out for the tests over the loaded ones.
#include "securisation_facture.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "api_lecteurs.h"
#include "configuration_torval.h"
#include "enregistrements_b2.h"
#include "essai_carte.h"
#include "essai_formatage.h"
#include "essai_terminal.h"
#include "initialisation_kob.h"
#include "lecteur/lecteur_kob.h"
#include "lecteur_parc.h"
#include "liste_clefs.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "tables_reference.h"

#define FUZZ_EXERCER_SEUL
#include "reponse_securisation_fuzz.cpp"

namespace {

using kob::test::Octets;

constexpr const char* CODE = "4817";
constexpr const char* NUMERO = "FACT00001";

// ---- The reader-access manager and the terminal (essai_terminal.h) ---------------------------

inline kob::test::TerminalSimule& terminal() { return kob::test::terminal_simule(); }

// ---- The card management's side: a terminal holding a CPS card --------------------------------

struct CarteCPS {
  uint8_t mode_acces = 3;
  uint16_t infos = 0;            // status of the CPS resource's information
  uint16_t infos_vitale = 0;     // status of the patient-card resource's information
  uint16_t code = 0;             // status of the code's presentation
  std::string nom;               // the resource name the card management gives ("" = as asked)
  std::vector<std::string> codes_recus;
  int presentations = 0;
};
CarteCPS& cps() {
  static CarteCPS c;
  return c;
}

uint16_t infos_lecteur(const char* nom, uint16_t type, carte::InfosLecteur* infos, uint8_t*,
                       uint16_t*) {
  *infos = {};
  const std::string n = cps().nom.empty() ? nom : cps().nom;
  std::strncpy(infos->nom_ressource, n.c_str(), sizeof infos->nom_ressource - 1);
  infos->mode_acces = cps().mode_acces;
  return type == 1 ? cps().infos_vitale : cps().infos;
}
uint16_t presenter_code(const char*, const char* code) {
  ++cps().presentations;
  cps().codes_recus.push_back(code != nullptr ? code : "");
  return cps().code;
}
const kob::ServicesSecurisation CARTE{&infos_lecteur, &presenter_code};

// ---- Traces, formatted, to look for the code in them -------------------------------------------

std::vector<std::string>& lignes() {
  static std::vector<std::string> l;
  return l;
}
void tracer_formate(const char*, int, int, const char* format, ...) {
  char texte[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  lignes().push_back(texte);
}

// The code as text, or as the hexadecimal bytes of consecutive dump lines.
bool traces_contiennent_le_code() {
  std::string hexa;
  for (const std::string& l : lignes()) {
    if (l.find(CODE) != std::string::npos) return true;
    for (std::size_t p = l.find("0x"); p != std::string::npos; p = l.find("0x", p + 2))
      if (p + 4 <= l.size()) hexa += l.substr(p + 2, 2);
  }
  for (const auto& c : carte::essai::capture().lignes)
    if (c.texte.find(CODE) != std::string::npos) return true;
  for (char& c : hexa) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hexa.find("34383137") != std::string::npos;
}

// ---- The invoice ----------------------------------------------------------------------------

Octets enregistrement(char type, char complement, char remplissage) {
  Octets e(128, static_cast<uint8_t>(remplissage));
  e[0] = static_cast<uint8_t>(type);
  e[35] = static_cast<uint8_t>(complement);
  return e;
}

Octets longueur_codee(std::size_t n) {
  if (n < 128) return {static_cast<uint8_t>(n)};
  if (n < 255) return {0x81, static_cast<uint8_t>(n)};
  return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

Octets champ(const Octets& valeur) {
  Octets c = longueur_codee(valeur.size());
  c.insert(c.end(), valeur.begin(), valeur.end());
  return c;
}

Octets groupe(uint16_t numero, const std::vector<Octets>& champs) {
  Octets contenu;
  for (const Octets& c : champs) {
    const Octets cc = champ(c);
    contenu.insert(contenu.end(), cc.begin(), cc.end());
  }
  Octets g{static_cast<uint8_t>(numero >> 8), static_cast<uint8_t>(numero)};
  const Octets l = longueur_codee(contenu.size());
  g.insert(g.end(), l.begin(), l.end());
  g.insert(g.end(), contenu.begin(), contenu.end());
  return g;
}

Octets operator+(Octets a, const Octets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Octets texte(const std::string& t) { return Octets(t.begin(), t.end()); }

// An FSE (2A, 1A, 5A and a record after it) and a DRE (2A, 3A, 1A, 5A); the certification zone
// of each type-5 record holds "ALEA" then distinct bytes.
Octets fse() {
  Octets cinq = enregistrement('5', 'A', 'e');
  std::memcpy(cinq.data() + 96, "ALEA0123456789abcdefghijklmnopqr", 32);
  return enregistrement('2', 'A', 'a') + enregistrement('1', 'A', 'b') + cinq +
         enregistrement('6', 'A', 'f');
}
Octets dre() {
  Octets cinq = enregistrement('5', 'A', 'k');
  std::memcpy(cinq.data() + 96, "DREA0123456789abcdefghijklmnopqr", 32);
  return enregistrement('2', 'A', 'g') + enregistrement('3', 'A', 'h') +
         enregistrement('1', 'A', 'i') + cinq;
}

Octets sha1(const Octets& d) {
  Octets h(20);
  SHA1(d.data(), d.size(), h.data());
  return h;
}

// ---- The answers of the terminal ---------------------------------------------------------------

constexpr uint8_t COMPTEUR = 0x05;
const Octets REPONSE_COMPTEUR{0x00, 0x01, COMPTEUR};

// Accepted: status, the context block from byte 1, then "CERTIF" (44), "ABCDEFGH" (50), 'x' (58).
Octets reponse_acceptee() {
  Octets r{0x00, COMPTEUR, 0xAF, 0x30, 0x00};
  r.resize(44, 0);
  return r + texte("CERTIFABCDEFGHx");
}

constexpr uint8_t TOUTES = 0x99;

// The reader-message tables of the tests, put over the loaded ones once they are loaded.
struct TablesLecteur {
  kob::test::EnPlaceDuChargement<EnteteLect> entetes_{
      g_stEnteteLect, g_usNbPosteTabEnteteLect, {{46, 0x01, 0x02, 0x03, 0x2E, 0x00}}};
  kob::test::EnPlaceDuChargement<LectMsgOut> tailles_{g_stLectMsgOut, g_usNbPosteTabLectMsgOut,
                                                      {{55, 100}}};
  kob::test::EnPlaceDuChargement<ChampInMsg> insertions_{g_stChampInMsg, g_usNbPosteTabChampInMsg,
                                                         {}};
  // The securing message: a constant, the addressing (PAD, LAD, context, code, situation), the
  // random value and the digest.
  kob::test::EnPlaceDuChargement<CERTIFMsg> messages_in_{g_stCERTIFInMsg, g_usNbCERTIFInMsg,
                                                         {{47, TOUTES, 3, 3, 0}}};
  kob::test::EnPlaceDuChargement<CERTIFMsgInZones> zones_in_{
      g_stCERTIFInMsgZones, g_usNbCERTIFInMsgZones,
      {{'0', {' ', ' '}, 0, 1, 0x55, 0}, {'1', {' ', ' '}, 0, 4, 0, 0},
       {'3', {' ', ' '}, 0, 20, 0, 0}}};
  // The answer: for an FSE "CERTIF" into the 1A records at 10 and "ABCDEFGH" into the
  // certification zone at 4; for a DRE the byte 'x' + 1 into the zone at 0.
  kob::test::EnPlaceDuChargement<CERTIFMsg> messages_out_{
      g_stCERTIFOutMsg, g_usNbCERTIFOutMsg, {{47, '1', 3, 3, 0}, {47, '2', 3, 1, 3}}};
  kob::test::EnPlaceDuChargement<CERTIFMsgOutZones> zones_out_{
      g_stCERTIFOutMsgZones, g_usNbCERTIFOutMsgZones,
      {{'2', {'1', 'A'}, 44, 6, ' ', 10},
       {'2', {'2', 'A'}, 44, 6, ' ', 10},  // a second record zone: skipped
       {'4', {' ', ' '}, 50, 8, ' ', 4},
       {'4', {' ', ' '}, 58, 1, 1, 0}}};
};

class Securisation : public kob::test::TablesNorme {
 protected:
  void SetUp() override {
    TablesNorme::SetUp();
    tables_.emplace();
    ASSERT_NO_FATAL_FAILURE(scripts_.demarrer(racine_, {"factb2", "formatage", "securise"}));
    thelvane::test::ecrire_fichier(
        (racine_ / "tables") + "/tablebin.smc",
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/norme/tablebin.smc"));
    ASSERT_EQ(KOB_LIE(MC_usInitLIB)(nullptr, nullptr), 0);
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_OK;
    ASSERT_EQ(appeler("EssaiFormatage", 0, 0), 0);
    ASSERT_EQ(appeler("EssaiSecurisation", 0, 0), 0);

    terminal().reponses = {REPONSE_COMPTEUR, reponse_acceptee()};
    cps() = {};
    kob::essai::remplacer_services_securisation(&CARTE);
    ASSERT_EQ(carte::ConfigTORVAL(nullptr), 0);
    kob::etat_kob().usEtatTRELM = 0;
    ASSERT_EQ(usGTAddLAD("TLA1", 1, 4, 1, 0), 0);
    ASSERT_EQ(usGTAddLAD("VIT1", 0, 4, 1, 0), 0);

    lignes().clear();
    emplacement_ = kob::emplacement_lie("MC_TraceEcrire");
    avant_ = *emplacement_;
    *emplacement_ = reinterpret_cast<void*>(&tracer_formate);
    kob::activer_trace(true);
  }
  void TearDown() override {
    kob::activer_trace(false);
    if (emplacement_ != nullptr) *emplacement_ = avant_;
    carte::FinTORVAL();
    kob::essai::remplacer_services_securisation(nullptr);
    kob::etat_kob() = {};
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
    KOB_LIE(MC_usTermLIB)();
    scripts_.arreter();
    tables_.reset();
    TablesNorme::TearDown();
  }
  int appeler(const char* nom, int a, int b) {
    const kob::EnvironnementScripts& env = kob::environnement_scripts();
    jsval args[2] = {INT_TO_JSVAL(a), INT_TO_JSVAL(b)};
    jsval r = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, nom, 2, args, &r)) return -99;
    return JSVAL_IS_INT(r) ? JSVAL_TO_INT(r) : -98;
  }

 public:
  void regler(int quoi, int valeur) { ASSERT_EQ(appeler("EssaiSecurisation", quoi, valeur), 0); }

 protected:

  struct Resultat {
    uint16_t statut;
    Octets sortie;
  };
  Resultat securiser(const Octets& entree, const char* numero = NUMERO, const char* ps = "TLA1",
                     const char* lecteur = "VIT1") {
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    Resultat r{KOB_SecuriserFacture(ps, lecteur, CODE, 3, numero, entree.data(), entree.size(),
                                    &sortie, &taille),
               {}};
    if (sortie != nullptr) r.sortie.assign(sortie, sortie + taille);
    KOB_LibererZoneMem(sortie);
    return r;
  }
  Octets entree() const {
    return groupe(154, {texte(NUMERO), fse()}) + groupe(164, {texte("DRE000002"), dre()});
  }
  // The securing message the terminal received (after the counter's).
  Octets message() const {
    return terminal().messages.size() >= 2 ? terminal().messages[1] : Octets{};
  }

  thelvane::test::RacineTemporaire racine_;
  kob::test::EnvironnementScripts scripts_;
  carte::essai::TracesCapturees traces_carte_{true};
  kob::test::ManagerSimule manager_;
  void** emplacement_ = nullptr;
  void* avant_ = nullptr;

  std::optional<TablesLecteur> tables_;
};

// Layout of the securing message: header of 46 (4), 0x55, PAD, LAD, context (43), code (12),
// situation, random value (4), digest (20).
constexpr std::size_t POS_CONTEXTE = 7, POS_CODE = 50, POS_SITUATION = 62, POS_ALEA = 63,
                      POS_CONDENSAT = 67;

TEST_F(Securisation, secures_an_fse_through_the_terminal) {
  const Octets facture = fse();
  const Resultat r = securiser(entree());
  ASSERT_EQ(r.statut, 0);

  // The terminal: the card counter asked, then the securing message, under exclusivity, in a
  // session closed after.
  ASSERT_EQ(terminal().messages.size(), 2u);
  EXPECT_EQ(terminal().messages[0], (Octets{0x00, 0x01, 0x16}));
  const Octets m = message();
  EXPECT_EQ(Octets(m.begin(), m.begin() + 5), (Octets{0x01, 0x02, 0x03, 0x2E, 0x55}));
  EXPECT_EQ(m[5], 4) << "PAD";
  EXPECT_EQ(m[6], 1) << "LAD";
  EXPECT_EQ(m[POS_CONTEXTE], COMPTEUR);
  EXPECT_EQ(Octets(m.begin() + POS_CODE, m.begin() + POS_CODE + 12), texte("4817        "));
  EXPECT_EQ(m[POS_SITUATION], 3);
  EXPECT_EQ(Octets(m.begin() + POS_ALEA, m.begin() + POS_ALEA + 4), texte("ALEA"));
  // The digest: the records without the header record and without the certification zone.
  Octets digere(facture.begin() + 128, facture.begin() + 3 * 128 - 32);
  digere.insert(digere.end(), facture.begin() + 3 * 128, facture.end());
  EXPECT_EQ(Octets(m.begin() + POS_CONDENSAT, m.begin() + POS_CONDENSAT + 20), sha1(digere));
  EXPECT_EQ(terminal().demandes_exclusivite, 1);
  EXPECT_EQ(terminal().fins, 1);
  EXPECT_EQ(terminal().fermetures, 1);
  EXPECT_EQ(cps().codes_recus, (std::vector<std::string>{CODE}));

  // The output: group 150, its CRL zone, the records with the certification data, the HMAC of
  // the records and an empty field 4.
  // The replacement script marks byte 127 of the header record of the copy it is shown.
  Octets attendu = facture;
  attendu[127] = 'R';
  std::memcpy(attendu.data() + 128 + 10, "CERTIF", 6);
  std::memcpy(attendu.data() + 2 * 128 + 96 + 4, "ABCDEFGH", 8);
  const Octets enr = kob::test::champ_de(r.sortie, 150, 2);
  EXPECT_EQ(enr, attendu);
  EXPECT_EQ(kob::test::champ_de(r.sortie, 150, 1).size(), 40u);
  const Octets hmac = kob::test::champ_de(r.sortie, 150, 3);
  EXPECT_TRUE(kob::estHmacValide(enr.data(), enr.size(), hmac.data(),
                                 static_cast<uint32_t>(hmac.size())));
  EXPECT_TRUE(kob::test::champ_de(r.sortie, 150, 4).empty());
  // The scripts: the control got the number, the CRL the records' length and no fleet-tracking
  // records (fleet tracking is not active).
  EXPECT_EQ(appeler("EssaiSecurisationLu", 1, 0), 4 * 128);
  EXPECT_EQ(appeler("EssaiSecurisationLu", 2, 0), 0);
  // The traces were written (the answer dumped byte by byte), and none holds the code.
  const auto vu = [](const std::string& t) {
    return std::find(lignes().begin(), lignes().end(), t) != lignes().end();
  };
  EXPECT_TRUE(vu("KOB_SecuriserFacture >> IN"));
  EXPECT_TRUE(vu("pcMsgOut [44] = 0x43"));
  EXPECT_FALSE(traces_contiennent_le_code());
}

TEST_F(Securisation, secures_a_dre_without_fleet_tracking_into_group_160) {
  const Resultat r = securiser(entree(), "DRE000002");
  ASSERT_EQ(r.statut, 0);
  Octets attendu = dre();
  attendu[127] = 'R';
  attendu[3 * 128 + 96] = 'x' + 1;
  EXPECT_EQ(kob::test::champ_de(r.sortie, 160, 2), attendu);
  EXPECT_EQ(kob::test::champ_de(r.sortie, 160, 1).size(), 71u);
  Octets v;
  EXPECT_FALSE(kob::test::lire_champ(r.sortie, 150, 1, 2, &v));
  // No tail: the digest runs to the certification zone.
  const Octets d = dre();
  const Octets m = message();
  ASSERT_GE(m.size(), POS_CONDENSAT + 20);
  EXPECT_EQ(Octets(m.begin() + POS_CONDENSAT, m.begin() + POS_CONDENSAT + 20),
            sha1(Octets(d.begin() + 128, d.end() - 32)));
  EXPECT_EQ(appeler("EssaiSecurisationLu", 2, 0), 0);
  EXPECT_FALSE(traces_contiennent_le_code());
}

TEST_F(Securisation, the_digest_leaves_out_the_header_record_and_the_certification_zone) {
  const Octets f = fse();
  auto condensat = [](Octets factures) {
    uint8_t c[20] = {};
    bool calcule = false;
    EXPECT_TRUE(kob::condensat_securisation(factures.data(), factures.size(), 128, c, &calcule));
    EXPECT_TRUE(calcule);
    return Octets(c, c + 20);
  };
  const Octets reference = condensat(f);
  struct Cas {
    std::size_t position;
    bool change;
  } const cas[] = {{0, false},   {127, false}, {128, true},  {2 * 128 + 95, true},
                   {2 * 128 + 96, false}, {2 * 128 + 127, false}, {3 * 128, true},
                   {4 * 128 - 1, true}};
  for (const Cas& c : cas) {
    Octets g = f;
    g[c.position] ^= 0x5A;
    EXPECT_EQ(condensat(g) != reference, c.change) << c.position;
  }
  // A part of exactly 160 bytes has no digest; a tail that leaves no room for the certification
  // zone after the header record, or a part shorter than 160 bytes, is refused.
  uint8_t c[20] = {};
  bool calcule = true;
  Octets p(160, 'a');
  EXPECT_TRUE(kob::condensat_securisation(p.data(), p.size(), 0, c, &calcule));
  EXPECT_FALSE(calcule);
  EXPECT_FALSE(kob::condensat_securisation(p.data(), p.size(), 1, c, &calcule));
  EXPECT_FALSE(kob::condensat_securisation(p.data(), 159, 0, c, &calcule));
  EXPECT_FALSE(kob::condensat_securisation(f.data(), f.size(), 3 * 128 - 31, c, &calcule));
}

TEST_F(Securisation, refuses_before_the_terminal_what_cannot_be_secured) {
  // Each case fails before any exchange with the terminal.
  struct Cas {
    const char* nom;
    std::function<void(Securisation&)> preparer;
    const char* numero;
    uint16_t attendu;
    int presentations;
  };
  Octets signee = fse();
  signee[2 * 128 + 124] = '~';
  Octets hachee = fse();
  hachee[2 * 128 + 124] = '}';
  const Octets sans_type5 = enregistrement('2', 'A', 'a') + enregistrement('1', 'A', 'b');
  const std::vector<Cas> cas = {
      {"number of 8", nullptr, "FACT0001", 0xF802, 0},
      {"number of 10", nullptr, "FACT000001", 0xF802, 0},
      {"PC/SC reader without TL", [](Securisation&) { cps().mode_acces = 1; cps().nom = "Lecteur PCSC 00"; },
       NUMERO, 0xFF23, 0},
      {"PC/SC through the manager", [](Securisation&) { cps().mode_acces = 2; }, NUMERO, 0xF101, 0},
      {"unknown access mode", [](Securisation&) { cps().mode_acces = 7; }, NUMERO, 0xFFFF, 0},
      {"reader information refused", [](Securisation&) { cps().infos = 0xA008; }, NUMERO, 0xF014, 0},
      {"patient-card resource unknown", [](Securisation&) { cps().infos_vitale = 0xA100; }, NUMERO,
       0xF101, 0},
      {"resources of two readers", [](Securisation&) { usGTAddLAD("VIT2", 0, 5, 1, 0); }, nullptr,
       0xF101, 0},
      {"code refused", [](Securisation&) { cps().code = 0xA003; }, NUMERO, 0xFF21, 1},
      {"control script status", [](Securisation& s) { s.regler(1, 0x0E12); }, NUMERO, 0x0E12, 0},
      {"control script throws", [](Securisation& s) { s.regler(7, 1); }, NUMERO, 0xFFFF, 0},
      {"part kind 2", [](Securisation& s) { s.regler(2, 2); }, NUMERO, 0xFFFF, 0},
      {"tail leaving no zone", [](Securisation& s) { s.regler(4, 3 * 128 - 31); }, NUMERO, 0xFFFF, 0},
      {"records beyond their field", [](Securisation& s) { s.regler(3, 5 * 128); }, NUMERO, 0xFFFF, 1},
  };
  for (const Cas& c : cas) {
    ASSERT_EQ(appeler("EssaiSecurisation", 0, 0), 0);
    cps() = {};
    terminal().messages.clear();
    if (c.preparer) c.preparer(*this);
    const Resultat r = c.numero == nullptr ? securiser(entree(), NUMERO, "TLA1", "VIT2")
                                           : securiser(entree(), c.numero);
    EXPECT_EQ(r.statut, c.attendu) << c.nom;
    EXPECT_TRUE(r.sortie.empty()) << c.nom;
    EXPECT_TRUE(terminal().messages.empty()) << c.nom;
    EXPECT_EQ(cps().presentations, c.presentations) << c.nom;
  }
  // Hashed or signed on the workstation, or without a type-5 record: after the code, before the
  // terminal.
  struct Etat {
    Octets facture;
    uint16_t attendu;
  } const etats[] = {{signee, 0xFF27}, {hachee, 0xFF27}, {sans_type5, 0xFB04}};
  for (const Etat& e : etats) {
    ASSERT_EQ(appeler("EssaiSecurisation", 0, 0), 0);
    terminal().messages.clear();
    const Resultat r = securiser(groupe(154, {texte(NUMERO), e.facture}));
    EXPECT_EQ(r.statut, e.attendu);
    EXPECT_TRUE(terminal().messages.empty());
  }
  // An invoice number the zone does not hold: the script's own status.
  EXPECT_EQ(securiser(entree(), "INCONNU99").statut, 0x0F01);
  EXPECT_FALSE(traces_contiennent_le_code());
}

TEST_F(Securisation, a_restarted_terminal_counts_as_a_presented_code) {
  // Fleet tracking knows the patient card's reader, its configuration up to date.
  kob::LecteursSuiviParc& parc = kob::lecteurs_suivi_parc();
  kob::ObjetElement objet{};
  kob::createDataElement(&objet.pCle, 4, reinterpret_cast<const uint8_t*>("VIT1"));
  kob::createDataElement(&objet.pValeur, 1, reinterpret_cast<const uint8_t*>("0"));
  ASSERT_EQ(kob::usAjouterElement(&parc.listeInfoLecteur, &objet), 0);
  kob::libererDataElement(objet.pCle);
  kob::libererDataElement(objet.pValeur);

  cps().code = 0xA211;
  const Resultat r = securiser(entree());
  EXPECT_EQ(r.statut, 0);
  // The reader's configuration is to be read again.
  kob::DataElement cle{4, reinterpret_cast<uint8_t*>(const_cast<char*>("VIT1"))};
  kob::ObjetElement* lu = nullptr;
  ASSERT_EQ(kob::usGetObjetElement(&parc.listeInfoLecteur, &cle, &lu), 0);
  ASSERT_NE(lu->pValeur, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lu->pValeur->pucDonnees), lu->pValeur->usLongueur), "1");
  kob::vSPLibererLecteurs();
}

TEST_F(Securisation, the_terminals_answers) {
  struct Cas {
    const char* nom;
    Octets reponse;
    uint16_t code_echange;
    uint16_t attendu;
  };
  Octets courte = reponse_acceptee();
  courte.resize(52);  // the certification bytes end at 58
  const std::vector<Cas> cas = {
      {"error 0x12", {0x01, 0x12}, 0, 0xF012},
      {"error of an allowed length", [] { Octets r{0x01, 0x2A}; r.resize(45, 0); return r; }(), 0,
       0xF02A},
      {"error of another length", {0x01, 0x12, 0x00}, 0, 0xF0FF},
      {"empty answer", {}, 0, 0xF0FF},
      {"status byte 2", {0x02, 0x00}, 0, 0xF0FF},
      {"answer shorter than the certification", courte, 0, 0xF0FF},
      {"answer shorter than the context", {0x00, 0x01, 0x02}, 0, 0xF0FF},
  };
  for (const Cas& c : cas) {
    terminal() = {};
    terminal().reponses = {REPONSE_COMPTEUR, c.reponse};
    const Resultat r = securiser(entree());
    EXPECT_EQ(r.statut, c.attendu) << c.nom;
    EXPECT_TRUE(r.sortie.empty()) << c.nom;
    EXPECT_EQ(terminal().fins, 1) << c.nom;
    EXPECT_EQ(terminal().fermetures, 1) << c.nom;
  }
  EXPECT_FALSE(traces_contiennent_le_code());
}

TEST_F(Securisation, a_certification_row_without_zones_changes_nothing) {
  kob::test::EnPlaceDuChargement<CERTIFMsg> vide{g_stCERTIFOutMsg, g_usNbCERTIFOutMsg,
                                                 {{47, TOUTES, 3, 0, 0}}};
  const Resultat r = securiser(entree());
  ASSERT_EQ(r.statut, 0);
  Octets attendu = fse();
  attendu[127] = 'R';
  EXPECT_EQ(kob::test::champ_de(r.sortie, 150, 2), attendu);
}

TEST_F(Securisation, the_crl_scripts_output_is_checked) {
  struct Cas {
    int quoi, valeur;
    uint16_t attendu;
  } const cas[] = {{5, 0x0E33, 0x0E33}, {6, 3, 0xFFFF}, {6, -1, 0xFFFF}};
  for (const Cas& c : cas) {
    ASSERT_EQ(appeler("EssaiSecurisation", 0, 0), 0);
    terminal().reponses = {REPONSE_COMPTEUR, reponse_acceptee()};
    regler(c.quoi, c.valeur);
    const Resultat r = securiser(entree());
    EXPECT_EQ(r.statut, c.attendu) << c.quoi;
    EXPECT_TRUE(r.sortie.empty());
  }
}

TEST_F(Securisation, the_answer_harness_runs_its_seeds_and_damaged_answers) {
  // The seeds, then each cut short at every length and with a byte changed at every place.
  for (const Octets& graine : reponse_securisation_fuzz::graines()) {
    reponse_securisation_fuzz::exercer(graine.data(), graine.size());
    for (std::size_t n = 0; n < graine.size(); ++n) {
      reponse_securisation_fuzz::exercer(graine.data(), n);
      Octets g = graine;
      g[n] ^= 0xA5;
      reponse_securisation_fuzz::exercer(g.data(), g.size());
    }
  }
  // The certification tables of the test are back in place.
  EXPECT_EQ(g_usNbCERTIFOutMsg, 2);
}

TEST_F(Securisation, certification_copies_stay_inside_the_answer_the_record_and_the_zone) {
  Octets f = fse();
  const Octets reponse = reponse_acceptee();
  struct Cas {
    CERTIFMsgOutZones zone;
    std::size_t lg_reponse;
    uint16_t attendu;
  } const cas[] = {
      {{'2', {'1', 'A'}, 44, 6, ' ', 10}, reponse.size(), 0},
      {{'2', {'1', 'A'}, 44, 6, ' ', 10}, 49, 0xF0FF},   // answer too short
      {{'2', {'1', 'A'}, 44, 6, ' ', 123}, reponse.size(), 0xFFFF},  // past the record
      {{'4', {' ', ' '}, 50, 8, ' ', 25}, reponse.size(), 0xFFFF},   // past the zone
      {{'4', {' ', ' '}, 50, 8, ' ', 24}, reponse.size(), 0},
      {{'4', {' ', ' '}, 58, 5, 1, 31}, reponse.size(), 0},          // one computed byte
      {{'4', {' ', ' '}, 59, 1, 1, 0}, reponse.size(), 0xF0FF},
  };
  for (const Cas& c : cas) {
    kob::test::EnPlaceDuChargement<CERTIFMsg> m{g_stCERTIFOutMsg, g_usNbCERTIFOutMsg,
                                                {{47, TOUTES, 3, 1, 0}}};
    kob::test::EnPlaceDuChargement<CERTIFMsgOutZones> z{g_stCERTIFOutMsgZones,
                                                        g_usNbCERTIFOutMsgZones, {c.zone}};
    Octets g = f;
    EXPECT_EQ(kob::usSECURMajCertif(47, '1', 3, g.size(), 128, g.data(), reponse.data(),
                                    c.lg_reponse),
              c.attendu)
        << c.zone.usPosDestination;
    if (c.attendu != 0) {
      EXPECT_EQ(g, f) << "nothing written";
    }
  }
  // A type-5 record ends the walk: a record zone of its type after it is not written.
  Octets g = f;
  kob::test::EnPlaceDuChargement<CERTIFMsg> m{g_stCERTIFOutMsg, g_usNbCERTIFOutMsg,
                                              {{47, TOUTES, 3, 1, 0}}};
  kob::test::EnPlaceDuChargement<CERTIFMsgOutZones> z{g_stCERTIFOutMsgZones,
                                                      g_usNbCERTIFOutMsgZones,
                                                      {{'2', {'6', 'A'}, 44, 6, ' ', 10}}};
  ASSERT_EQ(kob::usSECURMajCertif(47, '1', 3, g.size(), 128, g.data(), reponse.data(),
                                  reponse.size()),
            0);
  EXPECT_EQ(g, f);
}

// Only the first record zone of a row is applied: a later one is passed over, and what it would
// read of the answer does not matter.
TEST_F(Securisation, record_zones_after_the_first_are_passed_over) {
  const Octets f = fse();
  const Octets reponse = reponse_acceptee();
  const CERTIFMsgOutZones premiere{'2', {'1', 'A'}, 44, 6, ' ', 10};
  const auto appliquer = [&](std::vector<CERTIFMsgOutZones> zones, Octets& g) {
    kob::test::EnPlaceDuChargement<CERTIFMsg> m{
        g_stCERTIFOutMsg, g_usNbCERTIFOutMsg,
        {{47, TOUTES, 3, static_cast<uint16_t>(zones.size()), 0}}};
    kob::test::EnPlaceDuChargement<CERTIFMsgOutZones> z{g_stCERTIFOutMsgZones,
                                                        g_usNbCERTIFOutMsgZones, zones};
    return kob::usSECURMajCertif(47, '1', 3, g.size(), 128, g.data(), reponse.data(),
                                 reponse.size());
  };
  Octets seule = f;
  ASSERT_EQ(appliquer({premiere}, seule), 0);
  ASSERT_NE(seule, f);
  const struct {
    const char* nom;
    CERTIFMsgOutZones suivante;
  } cas[] = {
      {"inside the answer", {'2', {'1', 'A'}, 50, 4, ' ', 30}},
      {"past the answer", {'2', {'1', 'A'}, 60000, 4, ' ', 30}},
  };
  for (const auto& c : cas) {
    Octets g = f;
    EXPECT_EQ(appliquer({premiere, c.suivante}, g), 0) << c.nom;
    EXPECT_EQ(g, seule) << c.nom;
  }
}

}  // namespace
