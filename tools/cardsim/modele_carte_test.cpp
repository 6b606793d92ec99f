// The card simulator's models and the card's answers.
#include "modele_carte.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#define FUZZ_EXERCER_SEUL
#include "modele_carte_fuzz.cpp"

namespace cardsim {
namespace {

using Octets = std::vector<uint8_t>;

// Returns the whole file as one string, zero bytes included. A file that cannot be opened gives an
// empty string, which the reader of models then refuses with "ATR manquant", so a wrong path shows
// up as that error.
std::string lire(const std::string& chemin) {
  std::ifstream f(chemin);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Outside a CPS card the directory half of a file's key is 0, so the plain identifier is the whole
// key here: 2F02 is key 0x2F02.
TEST(ModeleCarte, LitLeModeleDuBanc) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/essai.modele"), &m, &erreur)) << erreur;
  EXPECT_EQ(m.atr, (Octets{0x3B, 0x02, 0x14, 0x50}));
  EXPECT_EQ(m.classes, (Octets{0x00}));
  // The count comes before the lookups below because operator[] on the map inserts an empty file
  // for a missing key, which would change the size.
  ASSERT_EQ(m.fichiers.size(), 3u);
  EXPECT_EQ(m.fichiers[0x2F02].donnees.size(), 8u);
  EXPECT_EQ(m.fichiers[0x2F03].enregistrements, (std::vector<Octets>{{1, 2, 3}, {0x0A, 0x0B}}));
  EXPECT_EQ(m.pin, (Octets{'1', '2', '3', '4'}));
  EXPECT_EQ(m.essais, 3);
}

// Each source has one fault and the whole message is compared, so rewording an error in the reader
// means changing it here too.
TEST(ModeleCarte, RefuseLesSourcesFautives) {
  struct Cas {
    const char* texte;
    const char* erreur;
  };
  for (const Cas c : {Cas{"", "ATR manquant"},
                      Cas{"ATR 3B 0\n", "ligne 1 : ATR de 1 a 33 octets attendu"},
                      Cas{"ATR 3B\nFICHIER 2F0\n", "ligne 2 : identifiant de fichier de 4 chiffres attendu"},
                      Cas{"ATR 3B\nFICHIER 2F00 CONTENU 01\n", "ligne 2 : DONNEES et des octets attendus"},
                      Cas{"ATR 3B\nENREGISTREMENT 2F00\n", "ligne 2 : enregistrement de 1 a 254 octets attendu"},
                      Cas{"ATR 3B\nPIN 31 32\n", "ligne 2 : PIN de 1 a 16 octets puis ESSAIS attendus"},
                      Cas{"ATR 3B\nPIN 31 ESSAIS 16\n", "ligne 2 : nombre d'essais de 1 a 15 attendu"},
                      Cas{"# carte\nATR 3B\nCLE 01\n", "ligne 3 : instruction inconnue CLE"}}) {
    ModeleCarte m;
    std::string erreur;
    EXPECT_FALSE(lire_modele(c.texte, &m, &erreur)) << c.texte;
    EXPECT_EQ(erreur, c.erreur) << c.texte;
  }
}

TEST(ModeleCarte, LesFichiersRemplisParDecalageEtLesClesDeSecondeGeneration) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele("ORBILE2\nATR 3B\nCLE_AUTHENTIFICATION 05 N C7 1F D 13 ALTEREE\nAPPLICATION D2 50\n"
                          "FICHIER 3001 DONNEES 01\nOCTETS 3001 0004 0A 0B\n",
                          &m, &erreur))
      << erreur;
  // The files of application i sit under directory i + 1, so the first application's 3001 has the
  // key 0x13001. The file starts with one byte and OCTETS writes at offset 4: offsets 1 to 3 are
  // filled with FF, then 0A 0B land at 4 and 5, six bytes in all.
  EXPECT_EQ(m.fichiers[1u << 16 | 0x3001].donnees, (Octets{0x01, 0xFF, 0xFF, 0xFF, 0x0A, 0x0B}));
  ASSERT_EQ(m.cles.size(), 1u);
  EXPECT_EQ(m.cles[0].environnement, 0x05);
  EXPECT_EQ(m.cles[0].module, (Octets{0xC7, 0x1F}));
  EXPECT_EQ(m.cles[0].exposant_prive, (Octets{0x13}));
  EXPECT_TRUE(m.cles[0].alteree);
  // In turn: no private exponent, an empty modulus, a word after ALTEREE, two bytes from offset
  // 7FFF (they would end at 8001), and an offset of two digits instead of four.
  for (const char* faux : {"ORBILE2\nATR 3B\nCLE_AUTHENTIFICATION 05 N C7 1F\n",
                           "ORBILE2\nATR 3B\nCLE_AUTHENTIFICATION 05 N D 13\n",
                           "ORBILE2\nATR 3B\nCLE_AUTHENTIFICATION 05 N C7 D 13 ALTEREE 01\n",
                           "ORBILE2\nATR 3B\nOCTETS 3001 7FFF 01 02\n", "ORBILE2\nATR 3B\nOCTETS 3001 10 01\n"})
    EXPECT_FALSE(lire_modele(faux, &m, &erreur)) << faux;
  // A key too small to carry a signature block makes the card refuse.
  ASSERT_TRUE(lire_modele("ORBILE2\nATR 3B\nENVIRONNEMENT 05\nCLE_AUTHENTIFICATION 05 N C7 1F D 13\n", &m, &erreur));
  CarteSimulee carte(m);
  // The environment has to be restored first: without it the card has no key to sign with and
  // would answer the XOR 5A bytes, so the refusal below would not be reached.
  EXPECT_EQ(carte.traiter({0x00, 0x22, 0xF3, 0x05, 0x00}), (Octets{0x90, 0x00}));
  // P1 02 asks for a PKCS #1 v1.5 block, which needs 11 bytes besides the data: 27 for these 16,
  // against a modulus of 2. The signature comes back empty and the card answers 69 85.
  Octets authentifier{0x00, 0x88, 0x02, 0x00, 0x10};
  authentifier.insert(authentifier.end(), 16, 0x11);
  EXPECT_EQ(carte.traiter(authentifier), (Octets{0x69, 0x85}));
  authentifier[2] = 0x0B;  // another algorithm: the bytes come back XOR 5A
  // The command has no Le, so the answer is not given at once: 61 10 announces 16 waiting bytes,
  // as many as the data sent.
  EXPECT_EQ(carte.traiter(authentifier), (Octets{0x61, 0x10}));
}

TEST(CarteSimulee, RepondAuxCommandes) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/essai.modele"), &m, &erreur));
  CarteSimulee carte(m);
  struct Cas {
    Octets commande;
    Octets reponse;
  };
  // The commands run in order on one card, so each relies on the selection and the tries left by
  // those before it. 2F02 holds 8 bytes: two bytes from offset 6 fit, from offset 7 only one is
  // left (62 82), and offset 9 is outside (6B 00). A right code restores the three tries, so the
  // next wrong one answers 63 C2 again; the third wrong one in a row already answers 69 83, and
  // after it the right code is refused too.
  const Cas cas[] = {
      {{0x00, 0xB0, 0x00, 0x00, 0x02}, {0x69, 0x86}},                      // nothing selected
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x09}, {0x6A, 0x82}},          // unknown file
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x02}, {0x90, 0x00}},
      {{0x00, 0xB0, 0x00, 0x06, 0x02}, {'N', 'E', 0x90, 0x00}},
      {{0x00, 0xB0, 0x00, 0x07, 0x02}, {'E', 0x62, 0x82}},                  // past the end
      {{0x00, 0xB0, 0x00, 0x09, 0x01}, {0x6B, 0x00}},
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x03}, {0x90, 0x00}},
      {{0x00, 0xB2, 0x02, 0x04, 0x02}, {0x0A, 0x0B, 0x90, 0x00}},
      {{0x00, 0xB2, 0x03, 0x04, 0x00}, {0x6A, 0x83}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC2}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '1', '2', '3', '4'}, {0x90, 0x00}},  // tries back to three
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC2}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x63, 0xC1}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '0', '0', '0', '0'}, {0x69, 0x83}},
      {{0x00, 0x20, 0x00, 0x00, 0x04, '1', '2', '3', '4'}, {0x69, 0x83}},  // blocked
      {{0x00, 0xC0, 0x00, 0x00, 0x00}, {0x6A, 0x86}},
      {{0x00, 0x12, 0x00, 0x00, 0x00}, {0x6D, 0x00}},
      {{0xBC, 0xB0, 0x00, 0x00, 0x00}, {0x6E, 0x00}},
  };
  for (const Cas& c : cas) EXPECT_EQ(carte.traiter(c.commande), c.reponse);
  // The right code sent to the blocked card must not have given any tries back.
  EXPECT_EQ(carte.essais_restants(), 0);
}

TEST(CarteSimulee, UneCarteCPSRepondParEnTetesEtRepertoires) {
  ModeleCarte m;
  std::string erreur;
  // The CPS line comes before the files because it decides how their lines are read. LISTE names
  // 0002 and 4011, which have no FICHIER line: the directory command reports the list as given,
  // not the files present.
  ASSERT_TRUE(lire_modele(
                  "CPS\nATR 3B\nCLASSE A0\nCLASSE 80\nPIN 31 32 33 34 FF FF FF FF ESSAIS 3\nFICHIER 3F00\n"
                  "FICHIER 0000\nFICHIER 0004 TAILLE 600 DONNEES 01 02\nFICHIER 4010 INVALIDE DONNEES 0A 0B 0C\n"
                  "FICHIER 7F01\nFICHIER 4000 DANS 7F01 DONNEES 33\nLISTE 4010 0002 4011\n",
                  &m, &erreur))
      << erreur;
  CarteSimulee carte(m);
  // Builds the 20-byte header expected after a select: size in bytes 2-3 and identifier in 4-5,
  // high byte first, so 600 is 02 58. Byte 11 is 01 for a valid file and 00 for an invalidated
  // one; byte 14 is the error counter. The parentheses matter: braces would make a vector of two
  // bytes, 20 and 0.
  const auto entete = [](uint16_t fid, uint16_t taille, uint8_t etat, uint8_t erreurs = 0) {
    Octets e(20, 0);
    e[2] = static_cast<uint8_t>(taille >> 8);
    e[3] = static_cast<uint8_t>(taille);
    e[4] = static_cast<uint8_t>(fid >> 8);
    e[5] = static_cast<uint8_t>(fid);
    e[6] = 0x04;
    e[11] = etat;
    e[12] = 0x07;
    e[14] = erreurs;
    return e;
  };
  // Takes the bytes by value, so the status word is added to a copy.
  const auto avec = [](Octets o, std::initializer_list<uint8_t> fin) {
    o.insert(o.end(), fin);
    return o;
  };
  struct Cas {
    Octets commande;
    Octets reponse;
  };
  // Order matters here. 4000 is found only once 7F01 is the current directory, and 3F00 is
  // selected again before the list is asked for. The header is 20 bytes, so reading 4 leaves 16
  // (9F 10). A read at 0257 (599) of two bytes ends at 601, past the announced 600. Three entries
  // of 4 bytes make 12 (9F 0C); reading 8 leaves 4. The wrong code precedes the select of 0000 so
  // that the header fetched then shows one error.
  const Cas cas[] = {
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x40, 0x00}, {0x94, 0x04}},  // 4000 lies in 7F01
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x04}, {0x9F, 0x14}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x04}, {0x00, 0x00, 0x02, 0x58, 0x9F, 0x10}},  // 600 announced, 16 more waiting
      {{0xA0, 0xB0, 0x00, 0x01, 0x02}, {0x02, 0x00, 0x90, 0x00}},  // zeros past the contents
      {{0xA0, 0xB0, 0x02, 0x57, 0x02}, {0x67, 0x00}},              // past the announced size
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x40, 0x10}, {0x9F, 0x14}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x14}, avec(entete(0x4010, 3, 0x00), {0x90, 0x00})},  // invalidated
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x01}, {0x9F, 0x14}},
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x40, 0x00}, {0x9F, 0x14}},
      {{0xA0, 0xB0, 0x00, 0x00, 0x01}, {0x33, 0x90, 0x00}},
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, {0x9F, 0x14}},
      {{0x80, 0xA8, 0x00, 0x00}, {0x9F, 0x0C}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x08}, {0x00, 0x04, 0x40, 0x10, 0x00, 0x04, 0x00, 0x02, 0x9F, 0x04}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x04}, {0x00, 0x04, 0x40, 0x11, 0x90, 0x00}},
      {{0xA0, 0x20, 0x00, 0x01, 0x08, '9', '9', '9', '9', 0xFF, 0xFF, 0xFF, 0xFF}, {0x98, 0x04}},
      {{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x00, 0x00}, {0x9F, 0x14}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x14}, avec(entete(0x0000, 0, 0x01, 1), {0x90, 0x00})},  // one error counted
      {{0xA0, 0x20, 0x00, 0x01, 0x08, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}, {0x90, 0x00}},
      {{0xA0, 0x20, 0x00, 0x01, 0x04, '1', '2', '3', '4'}, {0x67, 0x00}},
      {{0xA0, 0xC0, 0x00, 0x00, 0x01}, {0x6F, 0x00}},  // nothing waiting
  };
  for (const Cas& c : cas) EXPECT_EQ(carte.traiter(c.commande), c.reponse);
  EXPECT_FALSE(lire_modele("ATR 3B\nFICHIER 0004 TAILLE 600\n", &m, &erreur));  // TAILLE belongs to a CPS card
}

TEST(CarteSimulee, LesCartesPatientDesDeuxGenerations) {
  ModeleCarte m;
  std::string erreur;
  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/orbile2.modele"), &m, &erreur)) << erreur;
  ASSERT_EQ(m.applications.size(), 2u);
  // The card takes its own copy of the model, so m can be read again below without disturbing v2.
  CarteSimulee v2(m);
  struct Cas {
    Octets commande;
    Octets reponse;
  };
  // A select by identifier needs a current application, hence the first refusal. P2 0C asks for no
  // control information and gets 90 00 alone; P2 04 leaves 6 bytes waiting (61 06), fetched as 4
  // and then 2, with 61 02 in between.
  const Cas cas2[] = {
      {{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x20, 0x01}, {0x6A, 0x82}},  // no application selected
      {{0x00, 0xA4, 0x04, 0x0C, 0x0B, 0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'B', 'I', 'L', 'E'}, {0x90, 0x00}},
      {{0x00, 0xA4, 0x09, 0x04, 0x02, 0x10, 0x00}, {0x61, 0x06}},
      {{0x00, 0xC0, 0x00, 0x00, 0x04}, {0x62, 0x04, 0x83, 0x02, 0x61, 0x02}},  // the rest chained
      {{0x00, 0xC0, 0x00, 0x00, 0x02}, {0x10, 0x00, 0x90, 0x00}},
      {{0x00, 0xCA, 0xDF, 0x48, 0x01}, {0xD2, 0x90, 0x00}},
      {{0x00, 0x22, 0xF3, 0x07, 0x00}, {0x6A, 0x88}},
  };
  for (const Cas& c : cas2) EXPECT_EQ(v2.traiter(c.commande), c.reponse);

  ASSERT_TRUE(lire_modele(lire(std::string(CARTES_SIMULEES) + "/scot.modele"), &m, &erreur)) << erreur;
  CarteSimulee v1(m);
  // Addresses count half-bytes, so 0140 is byte 160 of the memory. The write sets the top bit of
  // the word's first byte, which is why 01 reads back as 81; validating the word at the same
  // address (70) clears it and 01 returns.
  const Cas cas1[] = {
      {{0xBC, 0xB0, 0x04, 0xE0, 0x02}, {0x3F, 0xB9, 0x90, 0x00}},
      {{0xBC, 0xD0, 0x01, 0x40, 0x04, 0x01, 0x02, 0x03, 0x04}, {0x90, 0x00}},
      {{0xBC, 0xB0, 0x01, 0x40, 0x02}, {0x81, 0x02, 0x90, 0x00}},  // written, not yet validated
      {{0xBC, 0x70, 0x01, 0x40, 0x00}, {0x90, 0x00}},
      {{0xBC, 0xB0, 0x01, 0x40, 0x01}, {0x01, 0x90, 0x00}},
      {{0xBC, 0x40, 0x00, 0x00, 0x00}, {0x90, 0x40}},
      {{0xA0, 0xB0, 0x00, 0x00, 0x01}, {0x6E, 0x00}},
  };
  for (const Cas& c : cas1) EXPECT_EQ(v1.traiter(c.commande), c.reponse);
}

TEST(CarteSimulee, LeTypeDePuceLAppletForceeEtLaCarteHorsService) {
  ModeleCarte m;
  std::string erreur;
  struct Cas {
    Octets commande;
    Octets reponse;
  };
  // The chip's identification block until a certificate is computed, and again after power-on.
  ASSERT_TRUE(lire_modele("SCOT\nATR 3B\nCLASSE BC\nTYPE_PUCE 00 00 19 00 00 00 0A 00\n", &m, &erreur)) << erreur;
  CarteSimulee v1(m);
  const Octets type{0xBC, 0xC0, 0x00, 0x00, 0x08};
  const Octets bloc{0x00, 0x00, 0x19, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x90, 0x00};
  EXPECT_EQ(v1.traiter(type), bloc);
  // The result here equals the eight bytes sent, which differ from the identification block, so
  // the next C0 shows which of the two it gives.
  EXPECT_EQ(v1.traiter({0xBC, 0x80, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0, 0}), (Octets{0x90, 0x00}));
  EXPECT_EQ(v1.traiter(type), (Octets{1, 2, 3, 4, 5, 6, 0, 0, 0x90, 0x00}));
  // The reset drops the computed result, so C0 falls back to the identification block.
  v1.remettre_a_zero();
  EXPECT_EQ(v1.traiter(type), bloc);

  // The forced applet changes what the master file's directory reads, until a reset.
  ASSERT_TRUE(lire_modele("ORBILE2\nATR 3B\nFICHIER 2F00 DONNEES 01 02\nFORCAGE A0 00 02 REPERTOIRE 0A 0B 0C\n",
                          &m, &erreur))
      << erreur;
  CarteSimulee v2(m);
  const Octets repertoire{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x2F, 0x00};
  // Asking for three bytes tells the two directories apart: the model's holds two and ends with 62
  // 82, the forced one holds three and ends with 90 00.
  const Octets lire3{0x00, 0xB0, 0x00, 0x00, 0x03};
  // 2F00 is selected again after the applet, since selecting by name leaves the card at its master
  // file with the directory still to be chosen.
  const Cas cas[] = {
      {repertoire, {0x90, 0x00}},
      {lire3, {0x01, 0x02, 0x62, 0x82}},
      {{0x00, 0xA4, 0x04, 0x00, 0x03, 0xA0, 0x00, 0x02}, {0x90, 0x00}},
      {repertoire, {0x90, 0x00}},
      {lire3, {0x0A, 0x0B, 0x0C, 0x90, 0x00}},
  };
  for (const Cas& c : cas) EXPECT_EQ(v2.traiter(c.commande), c.reponse);
  v2.remettre_a_zero();
  EXPECT_EQ(v2.traiter(repertoire), (Octets{0x90, 0x00}));
  EXPECT_EQ(v2.traiter(lire3), (Octets{0x01, 0x02, 0x62, 0x82}));

  // Out of service: every command, of any class, gets the same status word.
  ASSERT_TRUE(lire_modele("ATR 3B\nHORS_SERVICE 6A 81\nFICHIER 2F00 DONNEES 01\n", &m, &erreur)) << erreur;
  // The file exists and class A0 is not one this model accepts, yet both commands get 6A 81: the
  // status word takes precedence over the class check and the file lookup.
  CarteSimulee hs(m);
  EXPECT_EQ(hs.traiter({0x00, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00}), (Octets{0x6A, 0x81}));
  EXPECT_EQ(hs.traiter({0xA0, 0xC0, 0x00, 0x00, 0x14}), (Octets{0x6A, 0x81}));

  // In turn: a block of 4 bytes instead of 8, TYPE_PUCE without SCOT, half a status word, FORCAGE
  // without the word REPERTOIRE, FORCAGE without an applet name, and FORCAGE without ORBILE2.
  for (const char* faux : {"SCOT\nATR 3B\nTYPE_PUCE 00 00 19 00\n", "ATR 3B\nTYPE_PUCE 00 00 19 00 00 00 0A 00\n",
                           "ATR 3B\nHORS_SERVICE 6A\n", "ORBILE2\nATR 3B\nFORCAGE A0 00 02 0A 0B\n",
                           "ORBILE2\nATR 3B\nFORCAGE REPERTOIRE 0A\n", "ATR 3B\nFORCAGE A0 REPERTOIRE 0A\n"})
    EXPECT_FALSE(lire_modele(faux, &m, &erreur)) << faux;
}

// Runs each seed through the fuzz harness. The harness calls abort() on a broken rule instead of
// reporting a failure, so a bad seed ends the whole test program, and the last test started is
// this one.
TEST(ModeleCarte, GrainesDuHarnais) {
  for (const auto& e : std::filesystem::directory_iterator(std::string(GRAINES_CARDSIM) + "/modele_carte_fuzz")) {
    const std::string s = lire(e.path());
    modele_carte_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
}

}  // namespace
}  // namespace cardsim
