// The CPS card's data as the card management reads it: couples and billing identifiers, checks,
// the text record and the shared reader context.
#include "lecture_cps.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "configuration_torval.h"
#include "contexte_cps.h"
#include "gestion_cartes.h"
#include "essai_carte.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "lecture_cps_fuzz.cpp"

namespace carte {
namespace {

// Copies the characters without a terminating zero and without checking the table's size: the
// offset plus the text's length must fit. In a zeroed table the bytes after the text stay zero.
void ecrire(uint8_t* base, std::size_t decalage, const std::string& texte) {
  std::memcpy(base + decalage, texte.data(), texte.size());
}

// A CPS read record with its tables: two practice situations, billing ones as asked.
struct CarteCPS {
  // The couples' table is sized for the larger of the two counts, since with no billing situation
  // each practice situation still gets a couple. The fields not written below stay zero, which the
  // export tests rely on.
  explicit CarteCPS(uint16_t nb_exe = 2, uint16_t nb_fact = 2)
      : exe(nb_exe * TAILLE_SIT_EXE), fact(nb_fact * TAILLE_SIT_FACT),
        couples(std::max(nb_exe, nb_fact) * TAILLE_COUPLE), texte(TAILLE_TEXTE_CPS) {
    l.usNbSitExe = nb_exe;
    l.usNbSitFact = nb_fact;
    l.usNbCouples = std::max(nb_exe, nb_fact);
    l.pSitExe = exe.data();
    l.pSitFact = fact.data();
    l.pCouples = couples.data();
    l.pTexte = texte.data();
    ecrire(l.infoGen, 15, "1234");
    // The card type is a two-byte number in the machine's own order, not text, so it is copied
    // from a uint16_t. Type 8 with the code "00" at identPS + 3 is a pair SCPS_ctrlTypeCarte
    // accepts.
    const uint16_t type = 8;
    std::memcpy(l.infoGen + 4, &type, 2);
    ecrire(l.identPS, 0, "11");
    ecrire(l.identPS, 3, "00");
    ecrire(l.identPS, 6, "0");
    ecrire(l.identPS, 8, "81000123456");
    ecrire(l.identPS, 48, "DUPONT");
    ecrire(l.identPS, 76, "AB");
    ecrire(l.identPS, 135, "JEAN");
    if (nb_exe >= 1) {
      uint8_t* e = sit_exe(0);
      ecrire(e, 0, "01");
      ecrire(e, 4, "01");
      ecrire(e, 7, "23");
      ecrire(e, 10, "456");
      ecrire(e, 17, "1");
      ecrire(e, 19, "CABINET");
      ecrire(e, 27, "X");
      ecrire(e, 73, "RUE DES LILAS");
    }
    if (nb_exe >= 2) {
      // Kind "04": this situation carries its own identifier, eight characters at 45 and a ninth
      // at 53. The bytes at 7, 10, 17 and 27 stay zero so that the export's default characters can
      // be checked.
      uint8_t* e = sit_exe(1);
      ecrire(e, 0, "02");
      ecrire(e, 4, "04");
      ecrire(e, 45, "12345678");
      ecrire(e, 53, "Z");
    }
    if (nb_fact >= 1) {
      // Number "01" pairs it with the first practice situation; the '2' at byte 4 is the origin
      // that takes the billing identifier from the nine characters at byte 6.
      uint8_t* f = sit_fact(0);
      ecrire(f, 0, "01");
      ecrire(f, 4, "2");
      ecrire(f, 6, "2B1234567");
      ecrire(f, 16, "AA");
      ecrire(f, 19, "F");
      ecrire(f, 21, "BB");
      ecrire(f, 24, "C");
      ecrire(f, 30, "D");
      ecrire(f, 35, "E");
      ecrire(f, 37, "G");
    }
    if (nb_fact >= 2) {
      uint8_t* f = sit_fact(1);
      ecrire(f, 0, "02");
      ecrire(f, 4, "2");
      ecrire(f, 6, "0A9876543");
    }
  }
  uint8_t* sit_exe(std::size_t i) { return exe.data() + i * TAILLE_SIT_EXE; }
  uint8_t* sit_fact(std::size_t i) { return fact.data() + i * TAILLE_SIT_FACT; }
  const uint8_t* couple(std::size_t i) const { return couples.data() + i * TAILLE_COUPLE; }
  // The string is built from the length the export reports, not up to a zero byte, so checking its
  // size checks that length too. The couples must be computed first.
  std::string exporter(char nature = 'R') {
    uint64_t lg = 0;
    ExportOILireCPS(nature, &l, &lg);
    return std::string(texte.data(), lg);
  }

  // Holds raw pointers into the vectors below. They must not be resized once the constructor has
  // run, and a copy of the object would still point to the first one's tables.
  LectureCPSMGC l{};
  std::vector<uint8_t> exe, fact, couples;
  std::vector<char> texte;
};

// A couple starts with three bytes: a number, zero when the couple is unused, then the indexes of
// its practice and billing situations. The identifier follows, nine characters and a zero, up to
// byte 12.
std::string identifiant(const uint8_t* couple) { return reinterpret_cast<const char*>(couple + 3); }

TEST(CouplesCPS, ChaqueSituationDExerciceTrouveSaSituationDeFacturation) {
  essai::TracesCapturees traces;
  CarteCPS c;
  ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
  EXPECT_EQ(c.couple(0)[0], 1);
  EXPECT_EQ(c.couple(0)[1], 0);
  EXPECT_EQ(c.couple(0)[2], 0);
  EXPECT_EQ(identifiant(c.couple(0)), "200234567");  // "2B": "2002" and the last five kept
  EXPECT_EQ(c.couple(1)[0], 2);
  EXPECT_EQ(c.couple(1)[1], 1);
  EXPECT_EQ(c.couple(1)[2], 1);
  EXPECT_EQ(identifiant(c.couple(1)), "009876543");
  EXPECT_EQ(c.couple(0)[13], 0);

  // A practice situation that no billing situation matches gets no couple; none at all: 0xA004.
  ecrire(c.sit_fact(1), 0, "05");
  // Cleared so that the zero expected in the second couple does not depend on whether the function
  // wipes what the first run left there.
  std::fill(c.couples.begin(), c.couples.end(), 0);
  ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
  EXPECT_EQ(c.couple(1)[0], 0);
  // The billing numbers are now 07 and 05 against practice numbers 01 and 02: nothing matches, so
  // the result goes from 0 to 0xA004.
  ecrire(c.sit_fact(0), 0, "07");
  EXPECT_EQ(SCPS_calToutCouple(&c.l), 0xA004);
  // The search stops at a billing situation numbered 0.
  ecrire(c.sit_fact(0), 0, "00");
  // This one would match the first practice situation, but the 00 placed before it ends the
  // search, so the result is still an error.
  ecrire(c.sit_fact(1), 0, "01");
  EXPECT_EQ(SCPS_calToutCouple(&c.l), 0xA004);
}

TEST(CouplesCPS, SansSituationDeFacturationLesCouplesNOntPasDeCoteFacturation) {
  // Having no billing situation at all is not an error, unlike having some that match nothing. The
  // couples keep their practice index and an empty identifier, and the export, bounded by the
  // smaller of the two counts, writes the header alone.
  CarteCPS c(2, 0);
  ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
  EXPECT_EQ(c.couple(0)[0], 1);
  EXPECT_EQ(c.couple(1)[0], 2);
  EXPECT_EQ(c.couple(1)[1], 1);
  EXPECT_EQ(identifiant(c.couple(1)), "");
  // The text record exports no group.
  EXPECT_EQ(c.exporter().size(), TAILLE_EN_TETE_TEXTE_CPS);
}

TEST(CouplesCPS, LeNumeroDeFacturationSelonSonOrigineEtSaForme) {
  // With origin 2 the first two characters may be rewritten, the length staying nine: 2A gives
  // 2001 and 2B gives 2002, each before the last five (2A7654321 becomes 200154321); 0A and 0F
  // give 00, 9A and 9C give 97, each before the last seven. The other forms listed pass unchanged.
  // Origin 1 takes the practice situation's text at byte 19, origin 0 the first nine characters of
  // the card's number.
  const struct {
    char origine;
    const char* source;  // where the origin takes it from
    const char* attendu;
  } cas[] = {
      {'2', "2B1234567", "200234567"}, {'2', "2A7654321", "200154321"}, {'2', "0A1234567", "001234567"},
      {'2', "0F1234567", "001234567"}, {'2', "9C1234567", "971234567"}, {'2', "9A1234567", "971234567"},
      {'2', "1B1234567", "1B1234567"}, {'2', "0G1234567", "0G1234567"}, {'2', "9G1234567", "9G1234567"},
      {'2', "2C1234567", "2C1234567"}, {'1', "", "CABINET"},         {'0', "", "810001234"},
  };
  for (const auto& k : cas) {
    CarteCPS c;
    c.sit_fact(0)[4] = static_cast<uint8_t>(k.origine);
    // For origins 1 and 0 the billing situation keeps its 2B1234567, which shows that they do not
    // read it.
    if (k.source[0] != '\0') ecrire(c.sit_fact(0), 6, k.source);
    char id[10];
    ASSERT_EQ(SCPS_calcIdentPS(id, 0, 0, &c.l), 0) << k.source;
    EXPECT_STREQ(id, k.attendu) << k.origine << " " << k.source;
  }
  // Origin 0: a situation of kind 4 gives its own identifier; otherwise the card's
  // identification number, which needs the identification type 0.
  CarteCPS c;
  c.sit_fact(1)[4] = '0';
  char id[10];
  ASSERT_EQ(SCPS_calcIdentPS(id, 1, 1, &c.l), 0);
  EXPECT_STREQ(id, "12345678Z");  // its nine characters
  c.l.identPS[6] = '1';
  // The billing index comes before the practice index: (1, 0) is the billing situation of origin 0
  // with the practice situation of kind 01. It therefore needs the card's number, which the
  // identification type '1' set above refuses.
  EXPECT_EQ(SCPS_calcIdentPS(id, 1, 0, &c.l), 0xA004);
  // An origin other than 0, 1 and 2 is refused, even though this practice situation has an
  // identifier of its own.
  c.sit_fact(1)[4] = '7';
  EXPECT_EQ(SCPS_calcIdentPS(id, 1, 1, &c.l), 0xA004);
}

TEST(ControlesCPS, ValiditeTypeEtCompteur) {
  // The validity check compares with the current day, so the clock is fixed for the dates below,
  // which sit on that day and on its neighbours.
  thelvane::test::HorlogeFixeUtc horloge({1797336000, 0});  // 2026-12-15 12:00 UTC
  // For 'R' both bounds are included: a card ending or starting on 20261215 passes, one ending on
  // the 14th or starting on the 16th does not. For 'T' a period long over is accepted. A date that
  // is not all digits is refused.
  const struct {
    char nature;
    const char* debut;
    const char* fin;
    uint16_t attendu;
  } dates[] = {
      {'R', "20240101", "20261215", 0},      {'R', "20261215", "20301231", 0},
      {'R', "20240101", "20261214", 0xA004}, {'R', "20261216", "20301231", 0xA004},
      {'T', "20200101", "20210101", 0},      {'R', "2024AB01", "20301231", 0xA004},
  };
  for (const auto& d : dates) {
    uint8_t info[183] = {};
    ecrire(info, 135, d.debut);
    ecrire(info, 144, d.fin);
    EXPECT_EQ(SCPS_Validite(d.nature, info), d.attendu) << d.nature << d.debut << "-" << d.fin;
  }

  // Both values must be accepted. Type 10 passes with "00" and fails with "41", so the code alone
  // can refuse; type 12 fails with that same "00", so the type alone can too.
  const struct {
    uint16_t type;
    const char* second;
    uint16_t attendu;
  } types[] = {{8, "00", 0}, {9, "40", 0}, {10, "00", 0}, {10, "41", 0xA004},
               {12, "00", 0xA004}, {8, "80", 0xA004}, {8, "zz", 0xA004}};
  for (const auto& t : types) {
    uint8_t gen[40] = {}, ident[247] = {};
    std::memcpy(gen + 4, &t.type, 2);
    ecrire(ident, 3, t.second);
    EXPECT_EQ(SCPS_ctrlTypeCarte(gen, ident), t.attendu) << t.type << " " << t.second;
  }

  for (uint16_t etat = 0; etat <= 3; ++etat) {
    uint16_t drapeaux = 0xAF30;
    SCPS_majCntCP(etat, &drapeaux);
    // Bits 4 and 5 hold 3 minus the state, the other bits staying as they were: 0 gives 0xAF30, 1
    // gives 0xAF20, 2 gives 0xAF10 and 3 gives 0xAF00.
    EXPECT_EQ(drapeaux, 0xAF00 | (3 - etat) << 4) << etat;
  }
}

TEST(TexteCPS, DeuxCouplesFont329Caracteres) {
  essai::TracesCapturees traces;
  CarteCPS c;
  ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
  const std::string t = c.exporter();
  // A header of 95 characters and two groups of 117: 95 + 2 × 117 = 329.
  ASSERT_EQ(t.size(), 329u);
  // Fixed-width fields padded with spaces: the identification number on 30, the name and the first
  // name on 27 each. The "4" at position 38 is the control character taken from the number itself.
  const std::string en_tete = std::string("R") + "1234" + "11" + "0" + "81000123456" + std::string(19, ' ') + "4" + "AB" +
                              "DUPONT" + std::string(21, ' ') + "JEAN" + std::string(23, ' ');
  EXPECT_EQ(t.substr(0, 95), en_tete);
  // The first byte is built apart because "\x01" followed by "01" in one literal would be read as
  // a single longer escape. Short numbers are filled with zeros on the left ("23" gives "023", "C"
  // gives "0C"), texts with spaces on the right. The 30 spaces are the situation's own identifier,
  // written only for kind 4.
  const std::string groupe1 = std::string(1, '\x01') + "01" + "023" + "456" + "1" + "CABINET       " + "X" +
                              "RUE DES LILAS" + std::string(27, ' ') + "20023456" + "7" + std::string(30, ' ') + "0" +
                              "F" + "AA" + "BB" + "0C" + "0" + "D" + "0" + "E" + "G";
  EXPECT_EQ(t.substr(95, 117), groupe1);
  // The second group starts at 95 + 117 = 212; the positions below count from there.
  const std::string g2 = t.substr(212);
  EXPECT_EQ(g2[0], '\x02');
  EXPECT_EQ(g2.substr(1, 2), "04");
  EXPECT_EQ(g2.substr(6, 3), "000");  // byte 10 zero
  // Bytes 17 and 27 of this situation are zero: the export writes the character '0' in their
  // place, never a zero byte.
  EXPECT_EQ(g2[9], '0');
  EXPECT_EQ(g2[24], '0');
  EXPECT_EQ(g2.substr(65, 9), "009876543");
  EXPECT_EQ(g2.substr(74, 30), "12345678" + std::string(22, ' '));  // kind 4
  EXPECT_EQ(g2[104], 'Z');
  EXPECT_EQ(traces.lignes().back().texte, "[ExportOILireCPS] 329 caracteres");
}

TEST(TexteCPS, CaractereDeControleEtIdentifiantVide) {
  // The identification type chooses which character of the number is the control one. In
  // 81000123456XYZ, types 0, 1, 3 and 4 take the ninth ('4'), 2 the eleventh ('6') and 5 the
  // fourteenth ('Z'); 7 and 9 give '0'.
  const struct {
    char type;
    char attendu;
  } cas[] = {{'0', '4'}, {'1', '4'}, {'3', '4'}, {'4', '4'}, {'2', '6'}, {'5', 'Z'}, {'7', '0'}, {'9', '0'}};
  for (const auto& k : cas) {
    CarteCPS c;
    c.l.identPS[6] = static_cast<uint8_t>(k.type);
    ecrire(c.l.identPS, 8, "81000123456XYZ");
    // Succeeds whatever the identification type, because the billing situations are of origin 2;
    // only origin 0 needs type 0.
    ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
    const std::string t = c.exporter();
    EXPECT_EQ(t[7], k.type);
    EXPECT_EQ(t[38], k.attendu) << k.type;
  }
  // A couple whose billing identifier is empty: 8 spaces, then a space.
  CarteCPS c;
  ASSERT_EQ(SCPS_calToutCouple(&c.l), 0);
  // Only the identifier is erased; the number and the two indexes before it stay, so the group is
  // still exported.
  std::memset(c.couples.data() + 3, 0, 10);
  const std::string t = c.exporter('T');
  EXPECT_EQ(t[0], 'T');
  EXPECT_EQ(t.substr(95 + 65, 9), std::string(9, ' '));
}

TEST(ContexteCPS, UneLectureCourteDonneLeContexteParDefaut) {
  const mgc_stContexteCPS defaut = mgc_stCtxDefaut();
  EXPECT_EQ(std::string(defaut.pcDenomination, 6), "APICPS");
  EXPECT_EQ(defaut.pcDenomination[6], 0);
  EXPECT_EQ(defaut.usLg, 1076);
  EXPECT_EQ(defaut.usNumLAD, 1);
  EXPECT_EQ(defaut.usEtatCarte, 0xAF30);
  EXPECT_EQ(defaut.usCpt, 0);

  // The two changed fields serve as marks: usNumAPI tells a context that was kept (7) from the
  // default one (0), and the high byte of usCpt must survive the update.
  mgc_stContexteCPS lu = mgc_stCtxDefaut();
  lu.usNumAPI = 7;
  lu.usCpt = 0x1203;
  const auto* octets = reinterpret_cast<const uint8_t*>(&lu);
  // The context read is kept only when it is whole and the result is 0. A short one, or result
  // 0x20 or 0x8020 even at full length, gives the default; 0x42 is refused and leaves the
  // destination untouched, hence the 99 set before each call.
  const struct {
    uint16_t taille;
    uint16_t resultat;
    bool accepte;
    uint16_t num_api;
  } cas[] = {{100, 0, true, 0},    {1076, 0, true, 7},      {1076, 0x20, true, 0},
             {1076, 0x8020, true, 0}, {1075, 0x8020, true, 0}, {1076, 0x42, false, 99}};
  for (const auto& k : cas) {
    mgc_stContexteCPS c{};
    c.usNumAPI = 99;
    EXPECT_EQ(choisirContexteCPS(octets, k.taille, k.resultat, &c), k.accepte) << k.taille << " " << k.resultat;
    EXPECT_EQ(c.usNumAPI, k.num_api) << k.taille << " " << k.resultat;
  }

  // The update: the reader's two state bits in the card state word, its counter in usCpt's low
  // byte (the high byte kept), the ATR, the issuer number and suffix packed ('?' as 9).
  uint8_t info[183] = {};
  ecrire(info, 0, "802500000?");
  ecrire(info, 11, "0012");
  // Must come before majContexteCPS, which is not given the card information: the issuer number
  // and suffix it packs, 5 + 2 = 7 bytes, are those kept here.
  memoriseCPSInfoCarte(info);
  mgc_stContexteCPS c = lu;
  const uint8_t atr[] = {0x3B, 0x3D, 0x11};
  majContexteCPS(&c, 0xAF30, 0x03, 0x05, atr, sizeof atr);
  EXPECT_EQ(c.usEtatCarte, 0xAF33);
  EXPECT_EQ(c.usCpt, 0x1205);
  EXPECT_EQ(c.usLgAtr, 3);
  EXPECT_EQ(c.Atr[2], 0x11);
  EXPECT_EQ(c.usLgInfo, 7);
  const uint8_t iin[] = {0x80, 0x25, 0x00, 0x00, 0x09};
  EXPECT_EQ(std::memcmp(c.IIN, iin, 5), 0);
  EXPECT_EQ(c.PIX[0], 0x00);
  EXPECT_EQ(c.PIX[1], 0x12);
  // No card powered: no ATR.
  majContexteCPS(&c, 0xAF30, 0x01, 0x06, atr, sizeof atr);
  // The state bits are added to the flags passed in, not to the previous word, so 0xAF33 becomes
  // 0xAF31. With bit 1 clear the ATR is ignored though three bytes are passed, and the earlier one
  // is erased.
  EXPECT_EQ(c.usEtatCarte, 0xAF31);
  EXPECT_EQ(c.usLgAtr, 0);
  EXPECT_EQ(c.Atr[0], 0);
}

TEST(CopieBornee, LesNomsEtCodesTropLongsSontRefuses) {
  char code[TAILLE_CODE_CPS_MAX + 1];
  EXPECT_EQ(copierBorne(code, sizeof code, "12345678"), 0);
  EXPECT_STREQ(code, "12345678");
  // One character too many is refused rather than cut, and the destination is emptied, so the
  // previous code cannot be taken for the new one. A null source counts as an empty text.
  EXPECT_EQ(copierBorne(code, sizeof code, "123456789"), MGC_ERR_PARAMETRE);
  EXPECT_STREQ(code, "");
  EXPECT_EQ(copierBorne(code, sizeof code, nullptr), 0);
  EXPECT_STREQ(code, "");
  char nom[TAILLE_NOM_RESSOURCE_MAX + 1];
  EXPECT_EQ(copierBorne(nom, sizeof nom, std::string(255, 'n').c_str()), 0);
  EXPECT_EQ(copierBorne(nom, sizeof nom, std::string(256, 'n').c_str()), MGC_ERR_PARAMETRE);
}

TEST(LectureCPSFuzz, GrainesDuHarnaisEtLeursVariantes) {
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/lecture_cps_fuzz");
  ASSERT_FALSE(graines.empty());
  // The length 8 is given because the characters include a zero byte, which would otherwise end
  // the string early. A broken rule in the harness aborts the whole test program instead of
  // failing one expectation.
  thelvane::test::exercer_graines_et_variantes(graines, 104, 300, std::string("0124AB\x00\xff", 8), [](const std::string& s) {
    lecture_cps_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  });
}

// The shared context through a PC/SC reader of the platform's test double (sessions and contexts
// kept by the card access layer): a short context in the reader's session is replaced by the
// default one, then updated and written back whole.
TEST(ContexteCPSLecteur, LeContexteEstEcritDansLaSessionDuLecteur) {
  essai::TracesCapturees traces;
  thelvane::test::RacineTemporaire racine;
  const std::string dossier = racine / "System/Library/Frameworks";
  thelvane::test::creer_dossiers(dossier);
  std::filesystem::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework",
                                            dossier + "/PCSC.framework");
  // RTLD_LOCAL keeps the double's symbols out of the global scope, so its function is looked up
  // through this handle, which stays open until after FinTORVAL.
  void* double_pcsc = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(double_pcsc, nullptr);
  reinterpret_cast<void (*)()>(::dlsym(double_pcsc, "factice_raz"))();
  ASSERT_EQ(ConfigTORVAL(nullptr), 0);
  uint16_t n = 0;
  ASSERT_EQ(L_Init("Lecteur Factice 0", 0, 10, 3, &n), TOR_OK);
  GEST_GestionExterne();
  uint16_t session = 0;
  uint8_t octet = 0;
  ASSERT_EQ(GEST_OuvrirSession(n, "MGCESSAI", &session, &octet), TOR_OK);
  ASSERT_EQ(GEST_DebutExclu(n, session, 0), TOR_OK);
  EtatMGC& m = etat_mgc();
  m.G_ausNbLecteurs = n;
  // Sessions are indexed by reader number minus one. The table belongs to the test but hangs from
  // the module's global state, so it is freed and detached at the end.
  m.g_session_lecteur = static_cast<SessionLecteurMGC*>(std::calloc(n, sizeof(SessionLecteurMGC)));
  m.g_session_lecteur[n - 1].usSession = session;
  const uint8_t court[100] = {'X'};
  uint16_t lg_court = sizeof court;
  ASSERT_EQ(GEST_EcrireContexte(n, session, court, lg_court), TOR_OK);
  uint8_t info[183] = {};
  ecrire(info, 0, "8025000001");
  ecrire(info, 11, "0001");
  memoriseCPSInfoCarte(info);

  uint8_t etat = 0, compteur = 0;
  // The double's actual state and counter are read first, so the expected values below follow them
  // instead of being fixed.
  ASSERT_EQ(L_CompteurEtat(n, &etat, &compteur), TOR_OK);
  ASSERT_EQ(etat & 0x02, 0) << "a card not powered: no ATR to read";
  EXPECT_EQ(usMGCEcritContexteCasPCSC(n, 0xAF30), 0);
  mgc_stContexteCPS c{};
  // Capacity on entry, length read on return: it has to be set again before each read.
  uint16_t lg = sizeof c;
  ASSERT_EQ(GEST_LireContexte(n, session, reinterpret_cast<uint8_t*>(&c), &lg), TOR_OK);
  EXPECT_EQ(lg, TAILLE_CONTEXTE_CPS);
  EXPECT_EQ(std::string(c.pcDenomination), "APICPS");
  EXPECT_EQ(c.usLg, 1076);
  EXPECT_EQ(c.usNumLAD, 1);
  EXPECT_EQ(c.usEtatCarte, 0xAF30 | (etat & 0x03));
  EXPECT_EQ(c.usCpt & 0xFF, compteur);
  EXPECT_EQ(c.usLgAtr, 0);
  EXPECT_EQ(c.usLgInfo, 7);
  const uint8_t iin[] = {0x80, 0x25, 0x00, 0x00, 0x01};
  EXPECT_EQ(std::memcmp(c.IIN, iin, 5), 0);
  const auto& l = traces.lignes();
  EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](const auto& x) {
    return x.texte == "[usMGCEcritContexteCasPCSC  code retour : 0x0]";
  }));

  // A whole context read back is kept: what this module does not write stays.
  c.usNumAPI = 42;
  ASSERT_EQ(GEST_EcrireContexte(n, session, reinterpret_cast<uint8_t*>(&c), sizeof c), TOR_OK);
  EXPECT_EQ(usMGCEcritContexteCasPCSC(n, 0xAF34), 0);
  lg = sizeof c;
  ASSERT_EQ(GEST_LireContexte(n, session, reinterpret_cast<uint8_t*>(&c), &lg), TOR_OK);
  EXPECT_EQ(c.usNumAPI, 42);
  EXPECT_EQ(c.usEtatCarte, 0xAF34 | (etat & 0x03));

  // A session that is not the reader's: the card layer's refusal, nothing written.
  m.g_session_lecteur[n - 1].usSession = static_cast<uint16_t>(session + 7);
  EXPECT_NE(usMGCEcritContexteCasPCSC(n, 0xAF30), 0);
  // The local session number is still the real one, only the table's entry was changed, so the
  // exclusive access and the session can be closed normally.
  GEST_FinExclu(n);
  GEST_FermerSession(n, session);
  std::free(m.g_session_lecteur);
  // The pointer and the reader count are reset together, so that no later test finds a count
  // without its table.
  m.g_session_lecteur = nullptr;
  m.G_ausNbLecteurs = 0;
  FinTORVAL();
  ::dlclose(double_pcsc);
}

}  // namespace
}  // namespace carte
