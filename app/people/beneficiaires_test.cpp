/*
 * Checks the beneficiary records end to end: a zone built from text goes into the functions, and
 * the results are read back from their return values, the main profile, the message boxes shown
 * and the zone itself. The fixture gives each test its own application folder, a shell without a
 * screen and the same card of three beneficiaries. The stored `Rang` is the state that links the
 * calls: the tests write it first, then ask for an identifier, a choice or the online rights
 * result of the selected beneficiary. Some tests also set the global card and rights zones, which
 * the fixture empties afterwards.
 */
#include "beneficiaires.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chemins.h"
#include "choix_liste.h"
#include "commande.h"
#include "conteneurs.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "liste_beneficiaires.h"
#include "norme_tab_test.h"
#include "pages_resultats.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_natives_essai_test.h"
#include "zone_essai_test.h"

namespace {

using essai_dialogue::sur_travailleur;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::zone_carte;

// The profile is searched by Windows-1252 names, where é is the single byte E9. The two-byte UTF-8
// form would name another section or key, so accented names go through the conversion.
const std::string kBeneficiaire = "Bénéficiaire"_w1252.c_str();
const std::string kDateReference = "Date_référence"_w1252.c_str();
// Title of the native chooser. Scripted answers are queued under it, so it has to match the window
// title exactly for them to be used.
const std::string kTitreNatif = "Choisir un patient dans la liste";

// A column mark of the choice list.
std::string marque(char position) { return std::string{'\xFF', '\x80', position}; }

// The three items of fixtures/cartes/trois_beneficiaires.patient.
const std::string kElements[3] = {
    "MARTIN PAUL" + marque('R') + "01/06/1975-1" + marque('f') + "(Assur\xE9)",
    "MARTIN JULIE" + marque('R') + "04/03/2010-1" + marque('f') + "(Enfant)",
    "DURAND Zo\xE9-L\xE9\x61" + marque('R') + "29/02/2012-2" + marque('f') + "(Enfant)"};

// Message boxes shown during a test, each as "title|text|flags". The service that fills the list
// is a lambda without captures, so the list lives at namespace scope and SetUp has to empty it.
std::vector<std::string> boites;

// Common ground of the tests. SetUp replaces process-wide services (application folder, tables
// folder, message box, shell) and TearDown puts them back, so a test that replaces any other
// service must restore it itself.
class Beneficiaires : public ::testing::Test {
 protected:
  // The application folder is set first, then the profile state is reset, so that nothing kept
  // from an earlier test's profile is read in the new folder.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    // The `Qualite` table supplies the wording in parentheses of each list item, for example
    // "(Enfant)" for qualité 6. A number it does not name gives "()".
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Qualite"});
    Dlg_Effacer();
    boites.clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      boites.push_back(std::string(titre) + "|" + texte + "|" + std::to_string(drapeaux));
      return 1;
    };
    // The call returns the services it replaces; they are kept for TearDown, as is the previous
    // shell on the next line.
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    carte_ = zone_carte("trois_beneficiaires.patient");
  }
  // Tests point the global zones at vectors local to their bodies, which no longer exist here, so
  // the zones are emptied before anything else can read them. The previous shell is put back while
  // `coquille_` still exists, since the member is destroyed only after this method.
  void TearDown() override {
    ZoneCartePatient = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    Dlg_Effacer();
    RepertoireCharge_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
  }

  // A null `valeur` removes the key. The case tables rely on it to describe an absent setting and
  // to undo what the previous case wrote.
  void ecrire(const std::string& section, const std::string& cle, const char* valeur) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, Chemin_ProfilPrincipal());
  }
  // An absent key reads as "-", so a test expecting "-" checks that the key was removed or never
  // written, which an empty value would not show.
  std::string lire(const std::string& section, const std::string& cle) {
    char t[64];
    GetPrivateProfileString(section.c_str(), cle.c_str(), "-", t, sizeof t,
                            Chemin_ProfilPrincipal());
    return t;
  }
  std::string rang() { return lire(kBeneficiaire, "Rang"); }

  // Gives the patient key and checks that the returned length is that of the text. For a room of 0
  // nothing may be written, not even a terminator, so the buffer of '#' is not read as a string.
  std::string texte(const Octets& zone, int32_t r, std::size_t taille = 128) {
    std::vector<char> t(taille + 1, '#');
    const int32_t n = TexteBeneficiaire(zone.data(), zone.size(), r, t.data(), taille);
    const std::string s(t.data(), taille == 0 ? 0 : std::strlen(t.data()));
    EXPECT_EQ(static_cast<std::size_t>(n), s.size());
    return s;
  }
  // Same check for the file identifier. It takes no rank: the beneficiary is the one stored in
  // `Rang`, which the caller writes beforehand.
  std::string identifiant(const Octets& zone, std::size_t taille = 128) {
    std::vector<char> t(taille + 1, '#');
    const int32_t n = IdentifiantFichierPatient(zone.data(), zone.size(), t.data(), taille);
    const std::string s(t.data(), taille == 0 ? 0 : std::strlen(t.data()));
    EXPECT_EQ(static_cast<std::size_t>(n), s.size());
    return s;
  }

  // The choice run on a worker thread; `vu` receives the text field and its list as shown,
  // seen once: the worker may still be waiting after the scripted answer has filled the field.
  int32_t selectionner(const Octets& zone, int32_t demander, std::string* vu = nullptr,
                       std::string* liste = nullptr) {
    bool vu_une_fois = false;
    // The choice blocks until it is answered, so it runs on a worker while the second function
    // looks at the dialog model from this side. That function is not reached when no dialog is
    // needed, and then `vu` and `liste` keep what the caller put in them.
    return sur_travailleur(
        coquille_,
        [&] { return SelectionnerBeneficiaire(0, zone.data(), zone.size(), demander); },
        [&] {
          if (vu_une_fois) return;
          vu_une_fois = true;
          char t[8192] = {};
          if (vu != nullptr && Dlg_LireSaisie(0, t, sizeof t) != 0) *vu = t;
          if (liste != nullptr && Dlg_LireSaisieListe(0, t, sizeof t) != 0) *liste = t;
          // The field is centred across the dialog: 10 on the left plus 180 leaves 10 of the 200.
          // Down the dialog, 6 plus 56 leaves 18 of the 80 below it.
          EXPECT_EQ(Dlg_Largeur(), 200);
          EXPECT_EQ(Dlg_Hauteur(), 80);
          const Dlg_Position p = Dlg_LirePosition('T', 0);
          EXPECT_EQ(p.x, 10);
          EXPECT_EQ(p.y, 6);
          EXPECT_EQ(p.largeur, 180);
          EXPECT_EQ(p.hauteur, 56);
          EXPECT_EQ(p.tabulation, 1);
        });
  }

  // The choice asked through the native chooser, answered by the user's `actions` on its
  // table (the queue served throughout, as the program's main thread serves it).
  int32_t choisir_natif(const Octets& zone, std::vector<std::string> actions) {
    // The answers are queued before the choice starts, so that they are already there when the
    // table opens.
    coquille_.ajouter_actions_natives(kTitreNatif, std::move(actions));
    // Neither 0 (chosen) nor 1 (cancelled), so a choice that never assigned its result cannot pass
    // for one of them.
    int32_t r = -1;
    essai_table_native::sur_travailleur(
        coquille_, [&] { r = SelectionnerBeneficiaire(0, zone.data(), zone.size(), 1); });
    return r;
  }

  // Application folder of one test; the tables, the flux files and the generated Dialog.html page
  // are all found in it.
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
  Octets carte_;
};

// Counting stops at the first group 5 whose field 7 is not an unsigned number. With qualités 0,
// "x" and 2 the count is 1: the valid third record is not reached. Records of other groups in
// between do not stop it.
TEST_F(Beneficiaires, counts_the_leading_beneficiaries_with_a_numeric_qualite) {
  struct Cas {
    const char* nom;
    std::string zone;
    int32_t nombre;
  };
  const Cas cas[] = {
      {"three", thelvane::test::texte_carte("trois_beneficiaires.patient"), 3},
      {"empty", "", 0},
      {"no group 5", "4|01|1750569123456\n", 0},
      {"second qualite not a number", "5|A||B||19750601|1|0\n5|C||D||20100304|1|x\n5|E||F||1|1|2\n",
       1},
      {"second without field 7", "5|A||B||19750601|1|0\n5|C||D\n5|E||F||1|1|2\n", 1},
      {"empty qualite", "5|A||B||19750601|1|\n", 0},
      {"negative qualite", "5|A||B||19750601|1|-1\n", 0},
      {"other groups between", "5|A||B||1|1|0\n6|10\n7|||||\n5|C||D||2|1|06\n", 2},
  };
  for (const Cas& c : cas) {
    const Octets z = depuis_texte(c.zone);
    EXPECT_EQ(NombreBeneficiaires(z.data(), z.size()), c.nombre) << c.nom;
  }
  // A zone cut inside its second beneficiary holds one.
  const Octets coupee = depuis_texte("5|A||B||1|1|0\n5|C||D||2|1|06\n");
  // Dropping one byte loses the whole second beneficiary; no shortened qualité is read from what
  // remains.
  EXPECT_EQ(NombreBeneficiaires(coupee.data(), coupee.size() - 1), 1);
  // A null zone counts as empty, whatever length comes with it.
  EXPECT_EQ(NombreBeneficiaires(nullptr, 12), 0);
}

// The request is compared as an unsigned number, so -1 becomes 4294967295, exceeds the 3
// beneficiaries and is stored as 3 rather than 1. Without a beneficiary 0 is stored for any of
// these requests, even though a request of 0 otherwise gives 1.
TEST_F(Beneficiaires, a_requested_rank_is_bounded_by_the_beneficiaries) {
  const Octets aucun = depuis_texte("4|01|1750569123456\n");
  struct Cas {
    const Octets* zone;
    int32_t demande;
    const char* stocke;
  };
  const Cas cas[] = {{&carte_, 0, "1"}, {&carte_, 1, "1"}, {&carte_, 2, "2"},
                     {&carte_, 3, "3"}, {&carte_, 7, "3"}, {&carte_, -1, "3"},
                     {&aucun, 1, "0"},  {&aucun, 0, "0"}};
  for (const Cas& c : cas) {
    EXPECT_EQ(DefinirRangBeneficiaire(0, c.zone->data(), c.zone->size(), c.demande), 0);
    EXPECT_EQ(rang(), c.stocke) << c.demande;
  }
}

// Both texts come from the same fields. Birth date 19750601 and twin rank 1 run together as
// "197506011" in the key, and become "01 06 1975-1" in the file identifier, which leaves out the
// qualité.
TEST_F(Beneficiaires, the_patient_key_and_file_identifier_of_each_rank) {
  struct Cas {
    int32_t rang;
    const char* cle;
    const char* identifiant;
  };
  // The second group 4 makes each beneficiary take the registration number of its own one;
  // qualité "06" is written "6".
  const Cas cas[] = {
      {1, "MARTIN/PAUL/0/197506011/1750569123456", "MARTIN_PAUL_01 06 1975-1_1750569123456"},
      {2, "MARTIN/JULIE/6/201003041/1750569123456", "MARTIN_JULIE_04 03 2010-1_1750569123456"},
      {3, "DURAND/Zo\xE9-L\xE9\x61/6/201202292/2800675111222",
       "DURAND_Zo\xE9-L\xE9\x61_29 02 2012-2_2800675111222"},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(texte(carte_, c.rang), c.cle) << c.rang;
    // Rank 0 in the next call and the identifier both mean the stored rank, so it has to be
    // written first.
    ecrire(kBeneficiaire, "Rang", std::to_string(c.rang).c_str());
    EXPECT_EQ(texte(carte_, 0), c.cle) << "selected " << c.rang;
    EXPECT_EQ(identifiant(carte_), c.identifiant) << c.rang;
    // Converting the key must give the very identifier built directly from the zone; otherwise one
    // patient would have two file names.
    EXPECT_EQ(CleVersIdentifiantFichier(c.cle), std::string(c.identifiant)) << c.rang;
  }
  // One group 4: every beneficiary takes its number; a ten-character birth date is cut to
  // eight in both texts.
  const Octets un = depuis_texte(
      "4|01|2800675111222\n5|A||B||19750601|1|0\n5|C||D||2010030499|2|12\n");
  ecrire(kBeneficiaire, "Rang", "2");
  // The birth date 2010030499 is cut to 20100304 before twin rank 2 is appended. Qualité "12"
  // comes out as "2", just as "06" gives "6": the last digit is what the key keeps.
  EXPECT_EQ(texte(un, 0), "C/D/2/201003042/2800675111222");
  EXPECT_EQ(identifiant(un), "C_D_04 03 2010-2_2800675111222");
  // Empty zone: nothing.
  EXPECT_EQ(texte(Octets{}, 1), "");
  EXPECT_EQ(identifiant(Octets{}), "");
}

// A part that does not fit is left out whole, never cut, and the following parts are still tried.
// A short text can therefore lack a part in the middle, and only a large enough buffer gives a
// usable key.
TEST_F(Beneficiaires, texts_keep_within_their_buffer_part_by_part) {
  // "MARTIN/PAUL/0/197506011/1750569123456": each part is written only when it is shorter
  // than the room left, each separator only while more than one byte is left.
  struct Cas {
    std::size_t taille;
    const char* attendu;
  };
  // The room counted starts at the buffer size less one. For 12 it is 11: MARTIN leaves 5 and its
  // separator 4; PAUL, with 4 characters, is not shorter than 4 and is skipped; the next separator
  // leaves 3, "0" leaves 2 and the last separator 1, hence "MARTIN//0/".
  const Cas cas[] = {{0, ""},
                     {2, ""},
                     {7, "/PAUL"},  // the name does not fit the room, what follows does
                     {8, "MARTIN"},
                     {12, "MARTIN//0/"},
                     {13, "MARTIN/PAUL"},
                     {24, "MARTIN/PAUL/0/19750601"},
                     {26, "MARTIN/PAUL/0/197506011/"},
                     {38, "MARTIN/PAUL/0/197506011/"},
                     {39, "MARTIN/PAUL/0/197506011/1750569123456"}};
  // The full key has 37 characters but needs 39 bytes: with 38, only 13 are left for the 13-digit
  // number, which must be strictly shorter than the room.
  for (const Cas& c : cas) EXPECT_EQ(texte(carte_, 1, c.taille), c.attendu) << c.taille;
}

// The identifier becomes a file name, so a slash or backslash in any part makes the whole result
// empty instead of being replaced. Dots alone are accepted, because the underscores join them into
// one name.
TEST_F(Beneficiaires, identifiers_that_would_leave_their_folder_are_refused) {
  const Octets glissant = depuis_texte("4|01|..\n5|..||..||19750601|1|0\n");
  const Octets barre = depuis_texte("4|01|1/2\n5|A||B||19750601|1|0\n");
  ecrire(kBeneficiaire, "Rang", "1");
  EXPECT_EQ(identifiant(glissant), ".._.._01 06 1975-1_..");  // a bare name, however odd
  EXPECT_EQ(identifiant(barre), "");
  EXPECT_EQ(std::string(CleVersIdentifiantFichier("A/B/0/197506011/1\\2")), "");
  EXPECT_EQ(std::string(CleVersIdentifiantFichier("A/B/0/197506011/12")), "A_B_01 06 1975-1_12");

  const std::string flux = dossier_ / "Patient.par";
  // In the flux file the birth date already has the "JJ MM AAAA" form of the identifier, unlike
  // the AAAAMMJJ of the zone.
  thelvane::test::ecrire_fichier(flux,
                                 "[Beneficiaire]\r\nNom=DURAND\r\nPrenom=LEA\r\n"
                                 "Date_de_naissance=29 02 2012\r\nRang_gemellaire=2\r\n"
                                 "[Assure]\r\nNumero=2800675111222\r\n");
  EXPECT_EQ(std::string(IdentifiantFichierPatientFlux(flux.c_str())),
            "DURAND_LEA_29 02 2012-2_2800675111222");
  const std::string evasion = dossier_ / "Evasion.par";
  thelvane::test::ecrire_fichier(evasion, "[Beneficiaire]\r\nNom=../../etc\r\n");
  EXPECT_EQ(std::string(IdentifiantFichierPatientFlux(evasion.c_str())), "");
}

// `Date_référence` takes precedence over `Date_du_jour`, which takes precedence over today; the
// working date ignores the first. Two-digit years turn at 50: "49" gives 2049 and "50" gives 1950.
// In "01/02/2049" only "01/02/20" is read, hence 2020. A value that is not numeric gives 0 and
// does not fall back to the next source, so "hier" zeroes both dates.
TEST_F(Beneficiaires, reference_and_working_dates_follow_the_profile) {
  char aujourdhui[9] = {};
  DateDuJour(aujourdhui);
  const auto jour = static_cast<uint32_t>(std::stoul(aujourdhui));
  struct Cas {
    const char* date_du_jour;
    const char* date_reference;
    uint32_t reference;
    uint32_t travail;
  };
  const Cas cas[] = {
      {nullptr, nullptr, jour, jour},
      {"15/06/26", nullptr, 20260615, 20260615},
      {"15/06/26", "01/02/49", 20490201, 20260615},
      {nullptr, "01/02/50", 19500201, jour},
      {"15/06/26", "01/02/2049", 20200201, 20260615},  // read on eight characters
      {"15/06/26", "demain", 0, 20260615},
      {"hier", nullptr, 0, 0},
  };
  for (const Cas& c : cas) {
    ecrire(Ini_SectionParametres(), "Date_du_jour", c.date_du_jour);
    ecrire(kBeneficiaire, kDateReference, c.date_reference);
    EXPECT_EQ(DateReference(), c.reference) << c.date_reference;
    EXPECT_EQ(DateTravail(), c.travail) << c.date_du_jour;
    char texte[9] = {};
    DateReference_Texte(texte);
    // The text form of an unreadable date is "00000000", which converts to 0, so one expected
    // value serves for both forms.
    EXPECT_EQ(std::stoul(texte), c.reference);
  }
}

// Without a given date, write mode stores 01/06/12 as the reading date unless `Date_lec_fixe` is
// "N", and the working date as the reference date. The two can thus differ by years. A given date
// is stored as both, whatever the fixed date would be.
TEST_F(Beneficiaires, the_reading_date_is_written_before_a_read_and_read_back_after) {
  ecrire(Ini_SectionParametres(), "Date_du_jour", "15/06/26");
  ecrire("KORUM-Orbile", "NomRessourcePS", "LECTEUR PS");
  ecrire("KORUM-Orbile", "NomRessourceLecteur", "LECTEUR VITALE");
  struct Cas {
    const char* fixe;       // Date_lec_fixe
    const char* donnee;     // the date given
    const char* lecture;    // Date_lecture written
    const char* reference;  // Date_référence written
    const char* rendue;
  };
  const Cas cas[] = {
      {nullptr, "", "01/06/12", "15/06/26", "20120601"},
      {"O", "", "01/06/12", "15/06/26", "20120601"},
      {"N", "", "15/06/26", "15/06/26", "20260615"},
      {nullptr, "20240305", "05/03/24", "05/03/24", "20240305"},
  };
  for (const Cas& c : cas) {
    ecrire("KORUM-Orbile", "Date_lec_fixe", c.fixe);
    char ps[64] = {}, lecteur[64] = {}, date[16] = {};
    // `date` is both input and output: the given date, or an empty text, goes in and the reading
    // date comes out.
    std::strcpy(date, c.donnee);
    EXPECT_EQ(DefinirDateLecture(7, ps, lecteur, date, 0), 0);
    EXPECT_STREQ(date, c.rendue) << c.donnee;
    EXPECT_EQ(lire(kBeneficiaire, "Date_lecture"), c.lecture) << c.donnee;
    EXPECT_EQ(lire(kBeneficiaire, kDateReference), c.reference) << c.donnee;
    EXPECT_STREQ(ps, "LECTEUR PS");
    EXPECT_STREQ(lecteur, "LECTEUR VITALE");
    EXPECT_EQ(LireCasSimulation(), 7);
  }
  DefinirCasSimulation(0);

  // Read mode: the stored reading date, nothing written.
  ecrire(kBeneficiaire, "Date_lecture", "05/03/24");
  // One day away from the reading date, so that read mode overwriting the reference date would be
  // noticed.
  ecrire(kBeneficiaire, kDateReference, "06/03/24");
  // The incoming date is ignored in read mode when a reading date is stored: 20240305 must replace
  // 20990101.
  char ps[64] = {}, lecteur[64] = {}, date[16] = "20990101";
  EXPECT_EQ(DefinirDateLecture(0, ps, lecteur, date, 1), 0);
  EXPECT_STREQ(date, "20240305");
  EXPECT_EQ(lire(kBeneficiaire, kDateReference), "06/03/24");
  EffacerDateLecture();
  EXPECT_EQ(lire(kBeneficiaire, "Date_lecture"), "-");
  // With no stored reading date and the fixed date turned off, read mode gives the working date
  // and not the 20240305 still held in `date`.
  ecrire("KORUM-Orbile", "Date_lec_fixe", "N");
  EXPECT_EQ(DefinirDateLecture(0, ps, lecteur, date, 1), 0);
  EXPECT_STREQ(date, "20260615");

  // The reference date set alone, or the working date for none.
  char donnee[16] = "20230102";
  EXPECT_EQ(DefinirDateReference(donnee), 0);
  EXPECT_EQ(lire(kBeneficiaire, "Date_lecture"), "02/01/23");
  EXPECT_EQ(lire(kBeneficiaire, kDateReference), "02/01/23");
  // An empty first character is enough to mean that no date is given; the working date is then
  // written back into the same buffer.
  donnee[0] = '\0';
  EXPECT_EQ(DefinirDateReference(donnee), 0);
  EXPECT_STREQ(donnee, "20260615");
  EXPECT_EQ(lire(kBeneficiaire, kDateReference), "15/06/26");
}

// The stored rank is corrected even though nothing is asked: 3 becomes 1 with a single beneficiary
// and 0 with none.
TEST_F(Beneficiaires, fewer_than_two_beneficiaries_need_no_choice) {
  const Octets un = depuis_texte("4|01|1\n5|A||B||19750601|1|0\n");
  const Octets aucun = depuis_texte("4|01|1\n");
  ecrire(kBeneficiaire, "Rang", "3");
  EXPECT_EQ(selectionner(un, 1), 0);
  EXPECT_EQ(rang(), "1");
  EXPECT_EQ(selectionner(aucun, 1), 0);
  EXPECT_EQ(rang(), "0");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
}

TEST_F(Beneficiaires, the_native_chooser_lists_every_beneficiary_and_stores_the_one_chosen) {
  // The stored rank 3 preselects the third item; the user picks the second row.
  ecrire(kBeneficiaire, "Rang", "3");
  // Scripted rows count from 0 while ranks count from 1, so "ligne=1" stores rank 2.
  EXPECT_EQ(choisir_natif(carte_, {"ligne=1", "Entree"}), 0);
  EXPECT_EQ(rang(), "2");
  // The chosen text is the whole item with its column marks, although the table shows it split
  // into columns.
  EXPECT_EQ(ChoixListe_Choisi(), kElements[1]);
  const auto tables = coquille_.tables_natives();
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].titre, kTitreNatif);
  ASSERT_EQ(tables[0].lignes.size(), 3u);
  EXPECT_EQ(tables[0].lignes[2].at(1), "DURAND Zo\xE9-L\xE9\x61");
  EXPECT_EQ(tables[0].lignes[2].at(2), "29/02/2012-2");

  // Each row gives its whole item; a qualité that the table does not name shows empty
  // parentheses.
  const Octets sans_libelle = depuis_texte("4|01|1\n5|A||B||20200101|1|7\n5|C||D||20200101|2|1\n");
  struct Cas {
    std::vector<std::string> actions;
    std::string element;
    const char* rang;
  };
  // The first case selects a row and confirms it with Return; the second chooses by a double click
  // alone.
  const Cas cas[] = {
      {{"ligne=0", "Entree"}, "A B" + marque('R') + "01/01/2020-1" + marque('f') + "()", "1"},
      {{"double=1"}, "C D" + marque('R') + "01/01/2020-2" + marque('f') + "(Ascendant)", "2"},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(choisir_natif(sans_libelle, c.actions), 0) << c.rang;
    EXPECT_EQ(ChoixListe_Choisi(), c.element) << c.rang;
    EXPECT_EQ(rang(), c.rang);
  }
  EXPECT_TRUE(boites.empty());
}

// Cancelling returns 1 but still rewrites `Rang`, from 7 to the bounded 3. Callers have to go by
// the result, since the stored rank does not tell a cancelled choice from a confirmed one.
TEST_F(Beneficiaires, a_cancelled_choice_keeps_the_bounded_rank_and_says_so) {
  // Escape, and Return without a selected row: nothing chosen.
  for (const std::vector<std::string>& actions :
       {std::vector<std::string>{"ligne=1", "Echap"}, std::vector<std::string>{"Entree"}}) {
    boites.clear();
    ecrire(kBeneficiaire, "Rang", "7");
    EXPECT_EQ(choisir_natif(carte_, actions), 1) << actions.front();
    // The field kept the preselected item, the stored rank bounded by the beneficiaries.
    EXPECT_EQ(ChoixListe_Choisi(), kElements[2]);
    EXPECT_EQ(rang(), "3");
    ASSERT_EQ(boites.size(), 1u);
    EXPECT_EQ(boites[0], "Erreur de saisie|Aucun patient s\xE9lectionn\xE9|8");
  }
}

TEST_F(Beneficiaires, the_web_setting_shows_the_card_beneficiaries_page_of_the_zone_chosen_from) {
  // With this setting the choice is shown as an HTML page; the other tests that ask leave it unset
  // and get the native table.
  ecrire(Ini_SectionParametres(), "VersionDialog", "0");
  // The page as the application writes it: the beneficiaries of the command core's card zone.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  // Installing an empty set is the way to obtain the current services. This copy stays untouched
  // for the end of the test, while `pages` gets one service replaced and is installed again.
  const ServicesPagesResultats avant_pages = pages;
  pages.ListeBeneficiairesHtml = [](int64_t) -> int32_t {
    Tampon* page = ListeBeneficiairesHtml();
    if (page == nullptr) return 1;
    const int32_t r = PageResultat_Ecrire(TexteTampon(page), LongueurTampon(page));
    // The buffer belongs to this function, which releases it only after its text has been written
    // to the page.
    LibererTampon(page);
    return r;
  };
  PagesResultats_Installer(pages);
  // The card zone holds another card: the page lists the zone the choice is made from, and the
  // card zone is the same afterwards.
  Octets autre = depuis_texte("4|01|1\n5|AUTRE||CARTE||20200101|1|0\n");
  // The page writer reads the global card zone, not the zone passed to the choice. A different
  // card placed there shows whether the choice lends its own zone to the page and then puts this
  // one back.
  ZoneCartePatient = ZoneGroupes{autre.data(), autre.size(), autre.size(), 1};

  struct Cas {
    const char* commande;  // the page's returned command; null: Escape
    int32_t resultat;
    std::string preselection;  // of the rank stored before
    const char* rang;
    std::string choisi;
  };
  // The cases form a chain, each starting from the rank stored by the one before: 3 is preselected
  // and 2 chosen, then 2 is preselected and 1 chosen, then 1 is preselected and the page
  // cancelled.
  ecrire(kBeneficiaire, "Rang", "3");
  const Cas cas[] = {
      {"K=2", 0, kElements[2], "2", kElements[1]},
      {"K=1", 0, kElements[1], "1", kElements[0]},
      // A cancelled page: the preselected rank (the one stored) is kept, and said.
      {nullptr, 1, kElements[0], "1", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.commande != nullptr ? c.commande : "escape");
    boites.clear();
    if (c.commande != nullptr) {
      ReponseDialogue r;
      r.sorte = ReponseDialogue::Sorte::Url;
      // The page answers by navigating to an address whose `K` value is the chosen rank, counted
      // from 1.
      r.url = "file://" + dossier_.chemin() + "/thelvanehide?" + c.commande;
      coquille_.ajouter_reponse_dialogue("Dialog.html", r);
    }
    std::string vu, liste;
    EXPECT_EQ(selectionner(carte_, 1, &vu, &liste), c.resultat);
    EXPECT_EQ(rang(), c.rang);
    EXPECT_EQ(vu, c.preselection);
    EXPECT_EQ(liste, kElements[0] + "+" + kElements[1] + "+" + kElements[2]);
    EXPECT_EQ(boites.size(), c.resultat == 1 ? 1u : 0u);
    if (c.resultat == 1) {
      EXPECT_EQ(boites[0], "Erreur de saisie|Aucun patient s\xE9lectionn\xE9|8");
    } else {
      EXPECT_EQ(ChoixListe_Choisi(), c.choisi);
    }
    // The pointer, the length and the real-card mark are compared, so a copy with the same bytes
    // would not pass for the zone that was there.
    EXPECT_EQ(ZoneCartePatient.donnees, autre.data());
    EXPECT_EQ(ZoneCartePatient.utilise, autre.size());
    EXPECT_EQ(ZoneCartePatient.carte_reelle, 1);
  }
  // Read after the loop, so this is the page of the last, cancelled choice.
  const std::string page = thelvane::test::lire_fichier(dossier_ / "Dialog.html");
  EXPECT_NE(page.find("DURAND"), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"3\""), std::string::npos) << page;
  EXPECT_EQ(page.find("AUTRE"), std::string::npos) << page;
  EXPECT_TRUE(coquille_.tables_natives().empty());
  // TearDown does not restore the page services, so the test does it here.
  PagesResultats_Installer(avant_pages);
}

// The preselection is held as an item's text and turned back into a rank by looking for the first
// equal item. Rank 2, whose text equals that of rank 1, therefore becomes 1 without the user being
// asked, and 9 is first bounded to 3.
TEST_F(Beneficiaires, without_asking_the_preselected_beneficiary_is_kept) {
  // Two beneficiaries with the same item: the first one's position.
  const Octets jumeaux =
      depuis_texte("4|01|1\n5|A||B||20200101|1|9\n5|A||B||20200101|1|9\n5|C||D||20200101|2|0\n");
  struct Cas {
    const char* avant;
    const char* apres;
  };
  // A stored rank of 0 preselects no beneficiary's item: no item equals it, the last is kept.
  const Cas cas[] = {{"2", "1"}, {"3", "3"}, {"0", "3"}, {"9", "3"}, {"1", "1"}};
  for (const Cas& c : cas) {
    ecrire(kBeneficiaire, "Rang", c.avant);
    EXPECT_EQ(selectionner(jumeaux, 0), 0);
    EXPECT_EQ(rang(), c.apres) << c.avant;
  }
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // Nothing was even prepared in the dialog model, which is stricter than no dialog having been
  // shown.
  EXPECT_EQ(Dlg_NombreTextes(), 0);
}

// Occurrence n of group 7 belongs to beneficiary n, so the empty first record is needed to place
// the result on the second one.
TEST_F(Beneficiaires, the_online_rights_result_of_the_selected_beneficiary) {
  Octets z = depuis_texte(
      "5|A||B||19750601|1|0\n5|C||D||20100304|1|6\n7|||||\n7|||||V20240601120000\n");
  // The used length is taken before the vector grows: the zone has a capacity 64 bytes larger than
  // its content, and only the content may be read.
  const std::size_t utilise = z.size();
  z.resize(utilise + 64);
  ZoneCartePatient = ZoneGroupes{z.data(), z.size(), utilise, 1};
  ecrire(kBeneficiaire, "Rang", "1");
  EXPECT_EQ(ADR_Present(), 0);
  EXPECT_EQ(ADR_Effacer(), 0);
  ecrire(kBeneficiaire, "Rang", "2");
  EXPECT_EQ(ADR_Present(), 1);
  EXPECT_EQ(ADR_Effacer(), 1);
  // The result is one indicator plus 14 digits, so the zone shrinks by 15. The emptied record
  // itself stays, which keeps the later occurrences of group 7 aligned with their beneficiaries.
  EXPECT_EQ(ZoneCartePatient.utilise, utilise - 15);
  EXPECT_EQ(ADR_Present(), 0);
  EXPECT_EQ(thelvane::test::vers_texte(z.data(), ZoneCartePatient.utilise),
            "5|A||B||19750601|1|0\n5|C||D||20100304|1|6\n7|||||\n7|||||\n");
  // A rank without its own group 7 has no result, and is not an error.
  ecrire(kBeneficiaire, "Rang", "3");
  EXPECT_EQ(ADR_Present(), 0);

  EXPECT_EQ(ADRi_EnCours(), 0);
  ADRi_MarquerEnCours(1);
  EXPECT_EQ(ADRi_EnCours(), 1);
  // The flag is process-wide and the fixture does not reset it, so it is put back to 0 for the
  // other tests.
  ADRi_MarquerEnCours(0);
  EXPECT_EQ(ADRi_EnCours(), 0);
}

TEST_F(Beneficiaires, the_long_term_illness_flag_follows_the_coverage_code) {
  // Names the folder in which the patient flux is written; without it the file read below would
  // not be the one updated.
  ecrire(Ini_SectionRepertoires(), "Interface", dossier_.chemin().c_str());
  ecrire(kBeneficiaire, kDateReference, "15/06/26");
  const std::string flux = dossier_ / "Patient.par";
  // The section is a parameter because its name, accented or plain, depends on
  // `VersionPatient.par`.
  auto ald = [&](const std::string& section) {
    char t[8];
    GetPrivateProfileString(section.c_str(), "ALD", "-", t, sizeof t, flux.c_str());
    return std::string(t);
  };
  std::string texte = thelvane::test::texte_carte("trois_beneficiaires.zone");
  const Octets droits = depuis_texte(texte);
  struct Cas {
    const char* rang;
    const char* panneau;
    const char* cle;
  };
  // 1: code "1"; 2: no coverage period, nothing written; 3: an empty code, nothing written.
  const Cas cas[] = {{"1", "O", "O"}, {"2", "O", "O"}, {"3", "O", "O"}};
  // The order of the cases matters: rank 1 writes "O", and the "O" seen for ranks 2 and 3 is that
  // same value left in place. A missing code neither clears the panel field nor removes the key.
  for (const Cas& c : cas) {
    ecrire(kBeneficiaire, "Rang", c.rang);
    EXPECT_EQ(EcrireALDPatient(0, droits.data(), droits.size()), 0);
    EXPECT_EQ(coquille_.champ(55), c.panneau) << c.rang;
    EXPECT_EQ(ald(kBeneficiaire), c.cle) << c.rang;
  }
  // A code beginning with "0" removes the key and shows "N"; the plain names from version 1.
  const std::string un = "106|20240101|20261231|1|0000";
  // Only the code changes, from "1" to "04"; the period 20240101 to 20261231 still holds the
  // reference date 20260615. If the fixture lost this record, `find` would give no position and
  // `replace` would throw rather than let the test go on with unchanged rights.
  texte.replace(texte.find(un), un.size(), "106|20240101|20261231|04|0000");
  const Octets zero = depuis_texte(texte);
  ecrire(kBeneficiaire, "Rang", "1");
  EXPECT_EQ(EcrireALDPatient(0, zero.data(), zero.size()), 0);
  EXPECT_EQ(coquille_.champ(55), "N");
  EXPECT_EQ(ald(kBeneficiaire), "-");
  ecrire(Ini_SectionParametres(), "VersionPatient.par", "1");
  EXPECT_EQ(EcrireALDPatient(0, droits.data(), droits.size()), 0);
  EXPECT_EQ(ald("Beneficiaire"), "O");
  EXPECT_EQ(ald(kBeneficiaire), "-");
}

TEST_F(Beneficiaires, the_online_rights_request_is_due_when_always_asked_or_under_C2S) {
  const Octets droits = zone_carte("trois_beneficiaires.zone");
  ecrire(kBeneficiaire, kDateReference, "15/06/26");
  ecrire(kBeneficiaire, "Rang", "1");
  EXPECT_EQ(ADRi_Necessaire(), 1);  // no rights zone: statutory rights closed
  // The zone type holds a writable pointer, hence the cast; the vector is const, so nothing may be
  // written through this zone.
  ZoneDroitsPatient = ZoneGroupes{const_cast<uint8_t*>(droits.data()), droits.size(),
                                  droits.size(), 1};
  EXPECT_EQ(ADRi_Necessaire(), 1);  // complementary rights open under C2S
  ecrire("ADRi", "Toujours_appeler", "O");
  ZoneDroitsPatient = ZoneGroupes{};
  EXPECT_EQ(ADRi_Necessaire(), 1);
}

// The first character decides: "Dx" counts as "D" and lower-case "d" too, but the leading space of
// " S" is not skipped. A null type removes the key, and the default "S" then applies.
TEST_F(Beneficiaires, card_invoice_types_are_S_and_D) {
  const struct {
    const char* type;
    int32_t carte;
  } cas[] = {{nullptr, 1}, {"S", 1}, {"d", 1}, {"Dx", 1}, {"G", 0}, {"M", 0}, {" S", 0}};
  for (const auto& c : cas) {
    ecrire("FSE", "Type", c.type);
    EXPECT_EQ(TypeFactureCarte(), c.carte) << (c.type ? c.type : "absent");
  }
}

}  // namespace
