// PC/SC codes: translation into transport codes, conversion into card access statuses with the
// kept reader error, code texts and the hexadecimal dump.
#include "codes_pcsc.h"

#include <PCSC/pcsclite.h>
#include <gtest/gtest.h>

#include <string>

#include "essai_carte.h"

namespace {

using namespace carte;

// Same narrowing as in the code under test, so the keys of the table below equal the values that
// the switch compares.
uint64_t pcsc(LONG c) { return static_cast<uint32_t>(c); }

// Expected results are written as numbers rather than as the header's constants, so that a changed
// constant makes the test fail.
TEST(CodesPcsc, translates_every_pcsc_code_into_its_transport_code) {
  const struct {
    uint64_t code;
    // Result with iTolerant 0; the next field is the result with 1. They differ only for the six
    // card-state codes that become 0.
    uint16_t strict;
    uint16_t tolerant;
  } cas[] = {
      {0, 0, 0},
      {pcsc(SCARD_F_INTERNAL_ERROR), 0x9008, 0x9008},
      {pcsc(SCARD_E_CANCELLED), 0x9008, 0x9008},
      {pcsc(SCARD_E_INVALID_HANDLE), 0x9008, 0x9008},
      {pcsc(SCARD_E_INVALID_PARAMETER), 0x9008, 0x9008},
      {pcsc(SCARD_E_INVALID_TARGET), 0x9008, 0x9008},
      {pcsc(SCARD_E_NO_MEMORY), 0x9008, 0x9008},
      {pcsc(SCARD_E_SYSTEM_CANCELLED), 0x9008, 0x9008},
      {pcsc(SCARD_E_NOT_TRANSACTED), 0x9008, 0x9008},
      {pcsc(SCARD_F_WAITED_TOO_LONG), 0x9002, 0x9002},
      {pcsc(SCARD_E_TIMEOUT), 0x9002, 0x9002},
      {pcsc(SCARD_E_NOT_READY), 0x9002, 0x9002},
      {pcsc(SCARD_E_INSUFFICIENT_BUFFER), 0x9003, 0x9003},
      {122, 0x9003, 0x9003},
      {pcsc(SCARD_E_UNKNOWN_READER), 0x9006, 0x9006},
      {pcsc(SCARD_E_DUPLICATE_READER), 0x9006, 0x9006},
      {pcsc(SCARD_E_NO_READERS_AVAILABLE), 0x9006, 0x9006},
      {pcsc(SCARD_E_SHARING_VIOLATION), 0x9009, 0x9009},
      {pcsc(SCARD_E_NO_SMARTCARD), 0x900C, 0x900C},
      {1112, 0x900C, 0x900C},
      {pcsc(SCARD_E_UNKNOWN_CARD), 0x900E, 0x900E},
      {pcsc(SCARD_E_CANT_DISPOSE), 0x900E, 0x900E},
      {pcsc(SCARD_E_CARD_UNSUPPORTED), 0x900E, 0x900E},
      {1785, 0x900E, 0x900E},
      {pcsc(SCARD_E_PROTO_MISMATCH), 0x900A, 0x900A},
      {pcsc(SCARD_E_INVALID_VALUE), 0x900B, 0x900B},
      {pcsc(SCARD_F_COMM_ERROR), 0x9004, 0x9004},
      {pcsc(SCARD_E_INVALID_ATR), 0x900E, 0},
      {pcsc(SCARD_W_UNSUPPORTED_CARD), 0x900E, 0},
      {pcsc(SCARD_W_UNRESPONSIVE_CARD), 0x900E, 0},
      {pcsc(SCARD_E_READER_UNAVAILABLE), 0x9005, 0x9005},
      {pcsc(SCARD_P_SHUTDOWN), 0x9001, 0x9001},
      {pcsc(SCARD_E_PCI_TOO_SMALL), 0x9001, 0x9001},
      {pcsc(SCARD_E_READER_UNSUPPORTED), 0x9001, 0x9001},
      {pcsc(SCARD_E_NO_SERVICE), 0x9001, 0x9001},
      {pcsc(SCARD_E_SERVICE_STOPPED), 0x9001, 0x9001},
      {pcsc(SCARD_W_UNPOWERED_CARD), 0x900D, 0},
      {pcsc(SCARD_W_RESET_CARD), 0x900D, 0},
      {pcsc(SCARD_W_REMOVED_CARD), 0x900D, 0},
      {22, 0x900D, 0x900D},
      {2, 0x9101, 0x9101},
      {16, 0x9102, 0x9102},
      {64, 0x9103, 0x9103},
      {128, 0x9104, 0x9104},
      {256, 0x9105, 0x9105},
      {512, 0x9106, 0x9106},
      {1024, 0x9107, 0x9107},
      {0x800C, 0x9108, 0x9108},
      {pcsc(SCARD_F_UNKNOWN_ERROR), 0x9007, 0x9007},
      {pcsc(SCARD_E_UNEXPECTED), 0x9007, 0x9007},
      {pcsc(SCARD_E_COMM_DATA_LOST), 0x9007, 0x9007},
      {1, 0x9007, 0x9007},
  };
  essai::TracesCapturees traces;
  for (const auto& c : cas) {
    // Names the failing row by its code, printed in decimal: 0x80100001 appears as 2148532225.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(XlatPCSCCode(c.code, 0), c.strict);
    EXPECT_EQ(XlatPCSCCode(c.code, 1), c.tolerant);
  }
}

// Raw numbers stand for the codes here, which also pins the values of the installed headers:
// 0x8010001F has a text but no case of its own, 0x80100069 is let through as 0, and 0x80100099 is
// in neither list.
TEST(CodesPcsc, traces_the_code_text_then_the_conversion) {
  essai::TracesCapturees traces;
  EXPECT_EQ(XlatPCSCCode(0x8010001F, 0), 0x9007);
  EXPECT_EQ(XlatPCSCCode(0x80100069, 1), 0);
  EXPECT_EQ(XlatPCSCCode(0x80100099, 1), 0x9007);
  EXPECT_EQ(XlatPCSCCode(0, 0), 0);  // nothing traced
  // The literals are split after \xE9 because a hexadecimal escape takes every hexadecimal digit
  // that follows: \xE9e would be read as one escape.
  const std::vector<essai::LigneTrace> attendu = {
      {"ligne", "TORPCSC", 700, "\t(D)Demande non support\xE9" "e"},
      {"ligne", "TORPCSC", 700, "\tConversion du code 8010001FH en 9007H"},
      {"ligne", "TORPCSC", 700, "\t(W)Carte retir\xE9" "e"},
      {"ligne", "TORPCSC", 700, "\tConversion du code 80100069H en 0000H"},
      {"ligne", "TORPCSC", 700, "\t(D)Erreur non r\xE9" "pertori\xE9" "e : 80100099H"},
      {"ligne", "TORPCSC", 700, "\tConversion du code 80100099H en 9007H"},
  };
  // Comparing the whole list checks the order, text before conversion, and that code 0 added no
  // line.
  EXPECT_EQ(traces.lignes(), attendu);

  // Needed by the signature only: each code below is in the table or is 0, so nothing is written
  // into it.
  char tampon[64];
  const struct {
    uint64_t code;
    std::string texte;
  } textes[] = {
      {22, "\t(S)Carte absente (erreur syst\xE8me)"},
      {1785, "\t(S)M\xE9" "dia non-reconnu (erreur syst\xE8me)"},
      {0x80100010, "\t(E)Lecteur ou carte non pr\xEAt"},
      {0x80100011, "\t(E)Param\xE8tre invalide"},
      {0x80100018, "\t(P)Serveur en cours d'arr\xEAt"},
      {0x8010001C, "\tCarte non support\xE9" "e"},
      {0x8010002F, "\t(F)Erreur de communication avec la carte (carte muette)"},
      {0, ""},
  };
  // One side is a std::string, so the characters are compared and not the pointers.
  for (const auto& t : textes) EXPECT_EQ(texte_code_pcsc(t.code, tampon, sizeof tampon), t.texte);
}

TEST(CodesPcsc, converts_transport_codes_and_keeps_the_failure_of_the_reader) {
  essai::TracesCapturees traces;
  EtatTorval& e = etat_torval();
  // Allocinit receives the counter before it is raised; after three rounds readers 1 to 3 are
  // initialised.
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(Allocinit(e.G_usCompteurLecteurs), TOR_OK);
    ++e.G_usCompteurLecteurs;
  }
  const struct {
    uint16_t lecteur;
    uint16_t code;
    Statut statut;
    // True when the code must be found in the reader's slot afterwards.
    bool garde;
  } cas[] = {
      {3, 0, TOR_OK, false},
      {3, 0x9006, TOR_LECTEUR_INCONNU, false},
      {3, 0x9101, TOR_LECTEUR_INCONNU, false},
      {3, 0x9100, TOR_ERR_LECTEUR, false},
      {3, 0x9102, TOR_ERR_LECTEUR, false},
      {3, 0x9103, TOR_ERR_LECTEUR, false},
      {3, 0x9002, TOR_ERR_GESTIONNAIRE, true},
      {1, 0x900D, TOR_ERR_GESTIONNAIRE, true},
      {2, TOR_PCSC_ABSENT, TOR_ERR_GESTIONNAIRE, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.code);
    // Known values are put in before each conversion, so a slot that was not written shows 0x1111
    // and kind 0 instead of the previous row's result.
    lecteur(c.lecteur).G_usErrRMPcsc = 0x1111;
    lecteur(c.lecteur).G_sTypeErreurGEST = 0;
    EXPECT_EQ(ConvertCrPCSC(c.lecteur, c.code), c.statut);
    EXPECT_EQ(lecteur(c.lecteur).G_usErrRMPcsc, c.garde ? c.code : 0x1111);
    EXPECT_EQ(lecteur(c.lecteur).G_sTypeErreurGEST, c.garde ? ERREUR_GEST_PCSC : 0);
  }
  // Failures of initialised readers must not have touched the shared field, which still holds its
  // starting value.
  EXPECT_EQ(e.G_sErreurGest_LectNonInit, 0xFFFF);
  // Readers 0 and 4 are not initialised: the code is kept for readers not initialised.
  EXPECT_EQ(ConvertCrPCSC(0, 0x9002), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(e.G_sErreurGest_LectNonInit, 0x9002);
  // The second failure replaces the first in the shared field, although it concerns another reader
  // number.
  EXPECT_EQ(ConvertCrPCSC(4, 0x9009), TOR_ERR_GESTIONNAIRE);
  EXPECT_EQ(e.G_sErreurGest_LectNonInit, 0x9009);
}

TEST(CodesPcsc, dumps_bytes_sixteen_a_line_with_their_characters) {
  essai::TracesCapturees traces;
  uint8_t donnees[300];
  // The alphabet repeats every 26 bytes, so an offset can be checked by its letter: byte 16 is Q
  // (51), the first of the second line.
  for (int i = 0; i < 300; ++i) donnees[i] = static_cast<uint8_t>('A' + i % 26);
  // A line feed must be shown as a dot, or it would break the traced line in two.
  donnees[1] = 0x0A;
  PCSC_TraceHexa(donnees, 20);
  ASSERT_EQ(traces.lignes().size(), 2u);
  EXPECT_EQ(traces.lignes()[0],
            (essai::LigneTrace{"brut", "TORPCSC", 700,
                               "   0=41 0A 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 |A.CDEFGHIJKLMNOP|"}));
  // Four bytes remain of the 20, so twelve places of three spaces stand before the bar.
  EXPECT_EQ(traces.lignes()[1].texte, "  10=51 52 53 54 " + std::string(12 * 3, ' ') + "|QRST|");
  // Every line's characters start at the same column.
  EXPECT_EQ(traces.lignes()[0].texte.find('|'), traces.lignes()[1].texte.find('|'));

  // The capture adds up across calls; it is emptied so that the counts below concern one dump
  // each.
  essai::capture().lignes.clear();
  PCSC_TraceHexa(donnees, 300);
  // 300 bytes are cut to 256, which gives 16 lines, the last at offset 240 (F0).
  EXPECT_EQ(traces.lignes().size(), 16u);
  EXPECT_EQ(traces.lignes()[15].texte.substr(0, 5), "  F0=");
  essai::capture().lignes.clear();
  PCSC_TraceHexa(donnees, 0);
  // A null pointer gives no line even when the length is not 0.
  PCSC_TraceHexa(nullptr, 5);
  EXPECT_TRUE(traces.lignes().empty());
}

}  // namespace
