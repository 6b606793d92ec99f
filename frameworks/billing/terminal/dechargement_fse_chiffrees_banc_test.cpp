// KOB_DechargerFSETLA on the unloads' rig (banc_dechargement_essai.h) with fleet tracking on: the
// terminal's configuration answered by the simulator so that its configuration article exists;
// the test norm's constant-field rows of function 41 (the complement text of the business script
// HOMOL_DFT as a new field, then the invoice number, the practitioner, the scheme, the fund and
// the centre copied out of it, each a field of its own). The invoice configuration article that
// ends the first invoice is read back by the outside reader tools/suivi_parc/lire_article.py; the
// approval characters go to the test norm's version file of component type 18, "18.adm".
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_dechargement_essai.h"
#include "codec_zone.h"
#include "dechargement_tla.h"
#include "lecteur_kob.h"
#include "suivi_parc/suivi_parc.h"
#include "support_test.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai_dechargement;
using kob::essai::groupe;
using kob::essai::texte;
using kob::essai::operator+;

class DechargementFSEChiffrees : public BancDechargement {
 protected:
  void SetUp() override {
    BancDechargement::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    relire_lecteur();
  }
  // Function 41's constant-field rows replaced by `lignes`.
  static Modification lignes_41(std::string lignes) {
    return {"kob/lecteur.txt", [lignes = std::move(lignes)](std::string& texte) {
              const std::string table = "TABLE 550 ConstChampDechargement\n";
              const std::size_t debut = texte.find(table);
              ASSERT_NE(debut, std::string::npos);
              const std::size_t corps = debut + table.size();
              std::string rangees = texte.substr(corps, texte.find("FIN\n", corps) - corps);
              for (std::size_t p; (p = rangees.find("LIGNE 41 ")) != std::string::npos;)
                rangees.erase(p, rangees.find('\n', p) + 1 - p);
              texte.replace(corps, texte.find("FIN\n", corps) - corps, lignes + rangees);
            }};
  }
  // What the outside reader makes of an article: its item lines, or its fault.
  static std::string lire_article(const Octets& article, const std::string& dossier) {
    const std::string fichier = dossier + "/article.bin";
    thelvane::test::ecrire_fichier(fichier, std::string(article.begin(), article.end()));
    std::string sortie;
    const int code = thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(LECTEUR_ARTICLE) + " " +
            thelvane::test::entre_apostrophes(fichier),
        &sortie);
    return code == 0 ? sortie : "fault " + sortie;
  }
  std::string travail() const { return installation_->travail(); }
  // The invoice configuration article that follows `donnees` in the first invoice's field.
  static Octets article_de_la_premiere_facture(const Sortie& s, const Octets& donnees) {
    uint8_t* bloc = s.blocs[0];
    uint64_t taille = s.tailles[0];
    kob::PositionZData p{};
    uint64_t lg = 0;
    if (bloc == nullptr || usMANGetAdresseChamp(72, 1, 1, kob::ZData{1, &bloc, &taille}, &p, &lg) != 0 ||
        lg < donnees.size() || !std::equal(donnees.begin(), donnees.end(), bloc + p.szPosDansMatrice)) {
      ADD_FAILURE() << "the first invoice's field does not open with its data";
      return {};
    }
    return Octets(bloc + p.szPosDansMatrice + donnees.size(), bloc + p.szPosDansMatrice + lg);
  }
};

TEST_F(DechargementFSEChiffrees, unloads_each_invoice_as_group_72_the_first_ending_with_the_invoice_article) {
  ASSERT_TRUE(demarrer("fse_tla.txt"));
  Sortie s;
  ASSERT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  const Octets sortie(s.blocs[0], s.blocs[0] + s.tailles[0]);

  // The first invoice's data field: its one block, then the invoice configuration article.
  const Octets donnees = texte("FACTURE001ABCDEFGHIJ");
  const Octets article = article_de_la_premiere_facture(s, donnees);
  ASSERT_FALSE(article.empty());
  EXPECT_EQ(article.size() % 128, 0u);
  const std::string items = lire_article(article, maison_.chemin());
  EXPECT_EQ(items.rfind("fault", 0), std::string::npos) << items;
  EXPECT_FALSE(items.empty());

  // The whole output against its golden: the second invoice's three blocks joined, no article;
  // the constant fields of each invoice from its own data and complement.
  const Octets attendu =
      groupe(72, {donnees + article, texte("N00000004212345678010110042"), texte("000000042"), texte("12345678"),
                  texte("01"), texte("011"), texte("0042")}) +
      groupe(72, {texte("AUTRE-0002MILIEUFIN"), texte("N00000004312345678010210043"), texte("000000043"),
                  texte("12345678"), texte("01"), texte("021"), texte("0043")});
  EXPECT_EQ(sortie, attendu);
  EXPECT_EQ(thelvane::test::lire_fichier(travail() + "/18.adm"), "AGR-TLA-0042");
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x04, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x04, 0x02},
                                        {0x01, 0x04, 0x00, 0x00, 0x04, 0x03}, {0x01, 0x04, 0x00, 0x00, 0x04, 0x03},
                                        {0x01, 0x04, 0x00, 0x00, 0x04, 0x03}, {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);
}

TEST_F(DechargementFSEChiffrees, refuses_what_it_cannot_take) {
  const Octets demande{0x01, 0x04, 0x00, 0x00, 0x04, 0x01};
  const Octets premier{0x01, 0x04, 0x00, 0x00, 0x04, 0x02};
  const Octets echec{0x01, 0x04, 0x00, 0x01};
  struct Cas {
    const char* scenario;
    const char* numfact;
    uint16_t attendu;
    std::vector<Octets> messages;
    bool agrement = false;  // the first invoice was read: its approval characters were kept
  } const cas[] = {
      // The approval block cannot hold characters 6 to 17, or its length does not fit one byte.
      {"fse_tla_homologation_courte.txt", NUMFACT, 0xF0FF, {demande}},
      {"fse_tla_homologation_longue.txt", NUMFACT, 0xF0FF, {demande}},
      // An empty complement cannot be shown to the scripts, once the invoice's article is written.
      {"fse_tla_sans_complement.txt", NUMFACT, 0xF802, {demande, premier, echec}, true},
      // The identifier script's refusal, and an identifier it accepts but the request cannot hold.
      {"fse_tla.txt", "X23450000", 12, {}},
      {"fse_tla.txt", "2345000012", 0xF802, {}},
  };
  for (const Cas& c : cas) {
    ASSERT_TRUE(demarrer(c.scenario));
    relire_lecteur();
    Sortie s;
    EXPECT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, c.numfact, &s.nb, s.blocs, s.tailles), c.attendu)
        << c.scenario;
    EXPECT_EQ(s.nb, 0) << c.scenario;
    EXPECT_EQ(s.blocs[0], nullptr) << c.scenario;
    EXPECT_EQ(messages_dechargement(), c.messages) << c.scenario;
    EXPECT_EQ(thelvane::test::existe(travail() + "/18.adm"), c.agrement) << c.scenario;
    std::remove((travail() + "/18.adm").c_str());
  }
}

// A terminal reached as a PC/SC reader named with " TL " (no manager between): the reader's
// extended description names its maker and model (its first two 256-byte texts), which fleet
// tracking writes as the terminal's items of the invoice configuration article.
constexpr const char* LECTEUR_TL = "Lecteur TL 01 01";
constexpr const char* FABRICANT_TL = "FABRICANT SIMULE";
constexpr const char* MODELE_TL = "MODELE TL-2";

uint16_t infos_terminal_tl(const char*, uint16_t, carte::InfosLecteur* infos, uint8_t* description,
                           uint16_t* lg_description) {
  std::strcpy(infos->nom_ressource, LECTEUR_TL);
  infos->mode_acces = 1;  // PC/SC
  if (description != nullptr && lg_description != nullptr && *lg_description >= 512) {
    std::memset(description, 0, *lg_description);
    std::strcpy(reinterpret_cast<char*>(description), FABRICANT_TL);
    std::strcpy(reinterpret_cast<char*>(description) + 256, MODELE_TL);
  }
  return 0;
}
const kob::ServicesLecteur TERMINAL_TL{&infos_terminal_tl, nullptr};

// The CPS card lies in the terminal, which the PC/SC stand-in does not hold: its read is taken
// as done.
uint16_t cps_lue(const char*, const char*, uint8_t, uint8_t, void**, uint64_t*, uint64_t* handle) {
  *handle = 0;
  return 0;
}

std::string hexa_majuscules(const std::string& t) {
  static const char chiffres[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : t) {
    h += chiffres[c >> 4];
    h += chiffres[c & 0xF];
  }
  return h;
}

// The rig's PC/SC stand-in showing the terminal (the simulator on `socket`) as its one reader,
// kobosx reaching readers through it and the CPS read taken as done, until the scope ends.
class TerminalTL {
 public:
  TerminalTL(const std::string& pcsc, const std::string& socket) {
    double_ = ::dlopen(pcsc.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (double_ == nullptr) return;
    const std::string lecteurs = std::string(LECTEUR_TL) + '\0';
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")(lecteurs.data(), lecteurs.size());
    fonction<void (*)(const char*)>("factice_terminal")(socket.c_str());
    kob::essai::remplacer_services_lecteur(&TERMINAL_TL);
    kob::dechargement::essai::remplacer_lecture_cps(&cps_lue);
  }
  ~TerminalTL() {
    kob::dechargement::essai::remplacer_lecture_cps(nullptr);
    kob::essai::remplacer_services_lecteur(nullptr);
    if (double_ == nullptr) return;
    fonction<void (*)(const char*)>("factice_terminal")("");
    fonction<void (*)(const char*, size_t)>("factice_lecteurs")("", 0);
    ::dlclose(double_);
  }
  TerminalTL(const TerminalTL&) = delete;
  TerminalTL& operator=(const TerminalTL&) = delete;
  bool pret() const { return double_ != nullptr; }

 private:
  template <typename F>
  F fonction(const char* nom) {
    return reinterpret_cast<F>(::dlsym(double_, nom));
  }
  void* double_ = nullptr;
};

TEST_F(DechargementFSEChiffrees, in_tl_mode_the_invoice_article_names_the_terminal_its_description_gives) {
  const std::string socket = maison_ / "tl.terminal";
  TerminalTL tl(racine() / "System/Library/Frameworks/PCSC.framework/PCSC", socket);
  ASSERT_TRUE(tl.pret());
  ASSERT_TRUE(simulateur_.demarrer(socket, "fse_tla.txt", maison_ / "terminal.journal"));
  kob::usSPUpdateEtatConfigLecteur(LECTEUR_TL, "1");
  Sortie s;
  ASSERT_EQ(KOB_DechargerFSETLA(LECTEUR_TL, "", CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  ASSERT_EQ(s.nb, 1);
  // The request went to the terminal with the product code of TL mode.
  const auto messages = simulateur_.messages();
  const auto demande = std::find_if(messages.begin(), messages.end(), [](const Octets& m) {
    return m.size() == 72 && m[1] == 0x04 && m[4] == 0x04 && m[5] == 0x01;
  });
  ASSERT_NE(demande, messages.end()) << simulateur_.journal();
  EXPECT_EQ((*demande)[6], 2) << "the reader product code of TL mode";

  const Octets article = article_de_la_premiere_facture(s, texte("FACTURE001ABCDEFGHIJ"));
  ASSERT_FALSE(article.empty());
  const std::string items = lire_article(article, maison_.chemin());
  EXPECT_EQ(items.rfind("fault", 0), std::string::npos) << items;
  EXPECT_NE(items.find(std::to_string(kob::ID_FABRICANT_LECTEUR) + "\t" + hexa_majuscules(FABRICANT_TL) + "\n"),
            std::string::npos)
      << items;
  EXPECT_NE(items.find(std::to_string(kob::ID_MODELE_LECTEUR) + "\t" + hexa_majuscules(MODELE_TL) + "\n"),
            std::string::npos)
      << items;
  // The terminal's PC/SC record: kind "PCSC", the fictitious serial of its resource name.
  kob::InfoLecteurPCSC attendu{};
  ASSERT_EQ(kob::usCalculNumSerFictifPCSC(LECTEUR_TL, &attendu, nullptr), 0);
  EXPECT_NE(items.find("13\t" + hexa_majuscules("PCSC") + "\n"), std::string::npos) << items;
  EXPECT_NE(items.find("15\t" + hexa_majuscules(attendu.szNumSerie) + "\n"), std::string::npos) << items;
}

// Every constant field is copied within its source: at most 64 bytes of a field of the output,
// inside that field, or the complement script's text from an offset inside it.
TEST_F(DechargementFSEChiffrees, copies_no_constant_field_from_outside_its_source) {
  struct Cas {
    const char* pourquoi;
    const char* lignes;
    uint16_t attendu;
  } const cas[] = {
      {"the 19 bytes of the second invoice's field, inside it", "LIGNE 41 0 72 1 0 0 19 \"\"\n", 0},
      {"65 bytes: more than the copy holds", "LIGNE 41 0 72 1 0 0 65 \"\"\n", 0xFFFF},
      {"past the end of the second invoice's field", "LIGNE 41 0 72 1 0 15 9 \"\"\n", 0xFFFF},
      {"the script's text, as long as it says", "LIGNE 41 0 0 0 0 0 0 \"\"\n", 0},
      {"the script's length from an offset, past the text's end", "LIGNE 41 0 0 0 0 1 0 \"\"\n", 0xFFFF},
      {"no row for the function", "", 1},
  };
  for (const Cas& c : cas) {
    ASSERT_NO_FATAL_FAILURE(relancer_avec_norme({lignes_41(c.lignes)})) << c.pourquoi;
    ASSERT_TRUE(demarrer("fse_tla.txt"));
    Sortie s;
    EXPECT_EQ(KOB_DechargerFSETLA(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), c.attendu)
        << c.pourquoi;
    EXPECT_EQ(s.nb, c.attendu == 0 ? 1 : 0) << c.pourquoi;
  }
}

}  // namespace
