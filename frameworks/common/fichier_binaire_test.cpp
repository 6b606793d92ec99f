/*
 * Exercises the binary table file calls from the outside: opening and its checks, table search,
 * typed and raw reads, writing and closing, plus one direct check of the CRC class. Most tests
 * copy a built fixture into a temporary folder, or create a file there, then open it, search for a
 * table and read its values. Values carry no type marks, so they must be read in the order and
 * widths in which they were written. Open numbers are kept in small scope guards, so a fatal
 * assertion that leaves a test early still gives its files back. The file numbers are shared by
 * the whole process, which matters to the test that takes all hundred of them.
 */
#include "fichier_binaire.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "allocation.h"
#include "fichier_binaire_format.h"
#include "statuts.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string fixture(const std::string& nom) {
  return lire_fichier(thelvane::test::dossier_fixtures() + "/tables/" + nom);
}

// A file number closed at the end of the scope.
struct Ouvert {
  // 0 means that nothing is held, which works because valid numbers start at 1.
  uint16_t numero = 0;
  ~Ouvert() {
    // The destructor closes whatever number is still held, so a guard must not be copied: the copy
    // would close the same number a second time, perhaps after it was given to another file.
    if (numero != 0) MC_usLibererFichierBinaire(numero, nullptr);
  }
};

class FichierBinaire : public ::testing::Test {
 protected:
  // Stores the number in the guard even when the status is an error, because a file refused by the
  // checks still has to be closed. The guard must be empty beforehand, since a number already in
  // it would be overwritten and never closed. The header goes to entete_, which therefore
  // describes the latest opening.
  uint16_t ouvrir(const std::string& nom, uint16_t type, Ouvert& o) {
    return MC_usInitialiserFichierBinaire(dossier_.chemin().c_str(), nom.c_str(), type, &o.numero,
                                          &entete_);
  }
  // Copies a generated fixture into the folder (under another name when asked), altered.
  void poser(const std::string& fixture_nom, const std::string& nom,
             const std::function<void(std::string&)>& alterer = {}) {
    std::string octets = fixture(fixture_nom);
    // An empty result stops the copy here, so that a missing fixture is reported by its name. A
    // fatal assertion leaves only this helper; the calling test goes on and then fails at its own
    // opening.
    ASSERT_FALSE(octets.empty()) << fixture_nom;
    // An empty std::function tests as false, so callers that want the fixture unchanged can leave
    // the argument out.
    if (alterer) alterer(octets);
    ecrire_fichier(dossier_ / nom, octets);
  }
  // Fills the fields to their exact width, for instance four digits and a NUL in the five bytes of
  // szVersion. The copies are unbounded, so a caller's name may have at most 12 characters and its
  // comment at most 200.
  EnteteFichierBinaire entete_fichier(const char* nom, const char* libelle = "") {
    EnteteFichierBinaire e{};
    std::strcpy(e.szNomFichier, nom);
    std::strcpy(e.szVersion, "0001");
    std::strcpy(e.szTailleRuntime, "00000");
    std::strcpy(e.szDate, "20240305");
    std::strcpy(e.szVersionMinimale, "0001");
    std::strcpy(e.szReserve2, "00000");
    std::strcpy(e.szReserve3, "0000000000");
    std::strcpy(e.szLibelle, libelle);
    return e;
  }
  // Counterpart of ouvrir for new files, with the same need for an empty guard. The name serves
  // both as the file's name on disk and as the name stored in the header, which the opening check
  // compares.
  uint16_t creer(const char* nom, uint16_t type, Ouvert& o, const char* libelle = "") {
    const EnteteFichierBinaire e = entete_fichier(nom, libelle);
    return MC_usCreerFichierBinaire(dossier_.chemin().c_str(), nom, type, &e, &o.numero);
  }
  static uint16_t table(uint16_t numero, const char* nom, uint32_t nombre = 1) {
    EnteteTable t{};
    // The structure starts zeroed and the copy stops one byte short, so the name stays
    // NUL-terminated even when cut to 10 characters. ulTaille stays 0 here: the real size is
    // filled in later by MC_usEcrireTaille or at closing.
    std::strncpy(t.szNom, nom, sizeof t.szNom - 1);
    t.ulNombre = nombre;
    return MC_usEcrireEnteteTable(numero, &t);
  }
  static uint16_t fermer(Ouvert& o, const char* cle = nullptr) {
    const uint16_t st = MC_usLibererFichierBinaire(o.numero, cle);
    // Emptied whatever the status, so the destructor does not close the number again and the same
    // guard can take the next file.
    o.numero = 0;
    return st;
  }

  DossierTemporaire dossier_;
  EnteteFichierBinaire entete_{};
};

TEST(Crc16FichierBinaire, gives_the_known_check_values) {
  struct Cas {
    std::string texte;
    // The empty text fixes the value obtained before any byte is added.
    uint16_t crc;
  } cas[] = {{"abc", 0xED11}, {"123456789", 0x7F50}, {"", 0x0000}};
  for (const auto& c : cas) {
    // A new object for each case, so that no bytes of the previous text count in the next value.
    thelvane::fichier_binaire_format::Crc16 crc;
    crc.ajouter(std::span(reinterpret_cast<const uint8_t*>(c.texte.data()), c.texte.size()));
    EXPECT_EQ(crc.valeur(), c.crc) << c.texte;
  }
}

TEST_F(FichierBinaire, opens_a_built_file_and_reads_every_typed_value) {
  poser("essai.bin", "essai.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EXPECT_STREQ(entete_.szNomFichier, "essai.bin");
  EXPECT_STREQ(entete_.szVersion, "0102");
  EXPECT_STREQ(entete_.szTailleRuntime, "00003");
  EXPECT_STREQ(entete_.szDate, "20240305");
  EXPECT_STREQ(entete_.szVersionMinimale, "0100");
  EXPECT_STREQ(entete_.szReserve3, "0000000000");
  EXPECT_STREQ(entete_.szLibelle, "Table d'essai \xE9");

  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TTYPES", &t), mc::MC_OK);
  EXPECT_EQ(t.ulNombre, 2u);
  // Two records without padding. The first takes 1+1+2+2+4+4 for the integers, 8 for the double, 4
  // for the date, 1+3 for the string, 4 for the fixed field and 6 for three 16-bit units, 40 in
  // all. The second has an empty string and takes 37, hence 77.
  EXPECT_EQ(t.ulTaille, 77u);
  uint8_t u8 = 0;
  int8_t s8 = 0;
  uint16_t u16 = 0;
  int16_t s16 = 0;
  uint32_t u32 = 0;
  int32_t s32 = 0;
  double d = 0;
  uint16_t annee = 0;
  uint8_t mois = 0, jour = 0;
  char* texte = nullptr;
  char fixe[4];
  uint16_t unites[3];
  ASSERT_EQ(MC_usLireUnsignedChar(o.numero, &u8), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedChar(o.numero, &s8), mc::MC_OK);
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &u16), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedShort(o.numero, &s16), mc::MC_OK);
  ASSERT_EQ(MC_usLireUnsignedLong(o.numero, &u32), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedLong(o.numero, &s32), mc::MC_OK);
  ASSERT_EQ(MC_usLireDouble(o.numero, &d), mc::MC_OK);
  ASSERT_EQ(MC_usLireDate(o.numero, &annee, &mois, &jour), mc::MC_OK);
  ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);
  ASSERT_EQ(MC_usLireChampFixe(o.numero, fixe, sizeof fixe), mc::MC_OK);
  ASSERT_EQ(MC_usLireChampUnicodeFixe(o.numero, unites, 3), mc::MC_OK);
  EXPECT_EQ(u8, 200);
  EXPECT_EQ(s8, -5);
  EXPECT_EQ(u16, 65000);
  EXPECT_EQ(s16, -300);
  EXPECT_EQ(u32, 4000000000u);
  EXPECT_EQ(s32, -70000);
  EXPECT_EQ(d, 1234.5);
  EXPECT_EQ(annee, 2024);
  EXPECT_EQ(mois, 3);
  EXPECT_EQ(jour, 5);
  EXPECT_STREQ(texte, "Zo\xE9");
  // The fixed field comes back with its NUL padding and without an added terminator, so it is
  // compared by length; a C string comparison would stop after "AB".
  EXPECT_EQ(std::string(fixe, 4), std::string("AB\0\0", 4));
  EXPECT_EQ(unites[0], 0xE9);
  EXPECT_EQ(unites[1], 't');
  EXPECT_EQ(unites[2], 0xE9);
  // Freed before the second record, because the next string read puts a new buffer in the same
  // pointer.
  MC_Liberer(texte);
  // Second record: negative double, empty variable string.
  ASSERT_EQ(MC_usLireUnsignedChar(o.numero, &u8), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedChar(o.numero, &s8), mc::MC_OK);
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &u16), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedShort(o.numero, &s16), mc::MC_OK);
  ASSERT_EQ(MC_usLireUnsignedLong(o.numero, &u32), mc::MC_OK);
  // Takes the place of the signed 32-bit read of the first record. Both consume four bytes, so the
  // double that follows is still read from its right place.
  ASSERT_EQ(MC_lireSize_t(o.numero, &u32), mc::MC_OK);
  ASSERT_EQ(MC_usLireDouble(o.numero, &d), mc::MC_OK);
  EXPECT_EQ(d, -0.25);
  ASSERT_EQ(MC_usLireDate(o.numero, &annee, &mois, &jour), mc::MC_OK);
  ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);
  EXPECT_STREQ(texte, "");
  MC_Liberer(texte);
}

TEST_F(FichierBinaire, checks_the_crc_and_the_name_at_opening) {
  struct Cas {
    const char* quoi;
    std::string nom;
    std::function<void(std::string&)> alterer;
    uint16_t attendu;
  };
  // The expected statuses also show which check answers first. Byte 4 is the first one after the
  // CRC digits, and byte 62 is the third character of the comment, which starts at offset 60.
  // Cutting at 40 falls inside the fixed fields and cutting at 70 inside the comment: both give
  // the read error, not the CRC error, although the CRC no longer matches either. The two renamed
  // copies have a good CRC and fail on the name alone, which is compared with regard to case.
  const std::vector<Cas> cas = {
      {"intact", "essai.bin", {}, mc::MC_OK},
      {"digits in lower case", "essai.bin",
       [](std::string& s) { for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(std::tolower(s[i])); },
       mc::MC_OK},
      {"byte 4 changed", "essai.bin", [](std::string& s) { s[4] ^= 1; }, mc::MC_ERR_CONTROLE_FICHIER},
      {"comment byte changed", "essai.bin", [](std::string& s) { s[62] ^= 0x20; },
       mc::MC_ERR_CONTROLE_FICHIER},
      {"last byte changed", "essai.bin", [](std::string& s) { s.back() ^= 0x80; },
       mc::MC_ERR_CONTROLE_FICHIER},
      {"CRC digit not hexadecimal", "essai.bin", [](std::string& s) { s[0] = 'G'; },
       mc::MC_ERR_CONTROLE_FICHIER},
      {"extended by one byte", "essai.bin", [](std::string& s) { s += '\0'; },
       mc::MC_ERR_CONTROLE_FICHIER},
      {"stored under another name", "autre.bin", {}, mc::MC_ERR_NOM_FICHIER},
      {"same letters in another case", "ESSAI.bin", {}, mc::MC_ERR_NOM_FICHIER},
      {"too short for the header", "essai.bin", [](std::string& s) { s.resize(40); },
       mc::MC_ERR_LECTURE_FICHIER},
      {"comment never ended", "essai.bin", [](std::string& s) { s.resize(70); },
       mc::MC_ERR_LECTURE_FICHIER},
  };
  for (const Cas& c : cas) {
    // Starts again from the unaltered fixture, so changes do not add up from one case to the next.
    poser("essai.bin", c.nom, c.alterer);
    Ouvert o;
    EXPECT_EQ(ouvrir(c.nom, TYPE_CONTROLE_CRC, o), c.attendu) << c.quoi;
    // A refused file keeps one of the hundred numbers until it is closed; a caller that forgot
    // this after errors would end up unable to open anything.
    EXPECT_NE(o.numero, 0) << c.quoi << ": the file stays open for its caller to close";
  }
}

TEST_F(FichierBinaire, refuses_bad_arguments_and_unknown_numbers) {
  Ouvert o;
  EXPECT_EQ(MC_usInitialiserFichierBinaire(nullptr, "x", 1, &o.numero, &entete_), mc::MC_ERR_PARAMETRE);
  // The file does not exist either, so this also shows that the missing output pointer is reported
  // before the disk is tried.
  EXPECT_EQ(MC_usInitialiserFichierBinaire("/", "x", 1, nullptr, &entete_), mc::MC_ERR_SORTIE_NULLE);
  EXPECT_EQ(ouvrir("absent.bin", TYPE_CONTROLE_CRC, o), mc::MC_ERR_FICHIER);
  // Unlike a file refused by the checks, one that could not be opened at all leaves no number to
  // close.
  EXPECT_EQ(o.numero, 0);
  uint64_t position = 0;
  // 0 and 101 lie just outside the range, while 57 is inside it but belongs to no open file.
  for (uint16_t numero : {0, 101, 57})
    EXPECT_EQ(MC_usLirePositionFichier(numero, &position), mc::MC_ERR_NUMERO) << numero;
  EXPECT_EQ(MC_usLibererFichierBinaire(0, nullptr), mc::MC_ERR_NUMERO);
}

TEST_F(FichierBinaire, finds_tables_from_the_current_place_and_wraps_around) {
  poser("essai.bin", "essai.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  uint16_t valeur = 0;
  uint32_t grand = 0;
  // The last table, found just after opening; it has column descriptors to skip.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TDESCR", &t), mc::MC_OK);
  EXPECT_EQ(t.ucNbDescripteurs1, 1);
  EXPECT_EQ(t.ucNbDescripteurs2, 2);
  // A successful search leaves the position on the first data byte, past the column descriptors,
  // so the value can be read at once.
  ASSERT_EQ(MC_usLireUnsignedLong(o.numero, &grand), mc::MC_OK);
  EXPECT_EQ(grand, 7u);
  // After the last table was read whole, the first is found by wrapping.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TDOUBLE", &t), mc::MC_OK);
  // Reading the table's data to its end matters here: the next search starts from this position
  // and expects a table header there.
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &valeur), mc::MC_OK);
  EXPECT_EQ(valeur, 1);
  // A name present twice is found at its first place after the starting point.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TDOUBLE", &t), mc::MC_OK);
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &valeur), mc::MC_OK);
  EXPECT_EQ(valeur, 2);
  // A short name padded with blanks; an empty table.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "T", &t), mc::MC_OK);
  EXPECT_STREQ(t.szNom, "T");
  char* texte = nullptr;
  ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);  // read whole
  EXPECT_STREQ(texte, "court");
  MC_Liberer(texte);
  EXPECT_EQ(MC_usRechercherTable(o.numero, "TVIDE", &t), mc::MC_OK);
  EXPECT_EQ(t.ulTaille, 0u);
  // The end status comes only after the search has gone round the file, so it means that the name
  // is absent, wherever the search began.
  EXPECT_EQ(MC_usRechercherTable(o.numero, "TABSENTE", &t), mc::MC_ERR_FIN);
  // TTYPES exists, but names are compared whole and a prefix does not match.
  EXPECT_EQ(MC_usRechercherTable(o.numero, "TTYPE", &t), mc::MC_ERR_FIN);
}

TEST_F(FichierBinaire, refuses_a_truncated_table) {
  poser("tronque.bin", "tronque.bin");
  Ouvert o;
  // The opening succeeds because the CRC agrees with the bytes as they are. The cut table shows
  // only when its header is read or searched for.
  ASSERT_EQ(ouvrir("tronque.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TBONNE", &t), mc::MC_OK);
  uint16_t valeur = 0;
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &valeur), mc::MC_OK);
  EXPECT_EQ(MC_usLireEnteteTable(o.numero, &t), mc::MC_ERR_LECTURE_FICHIER);
  ASSERT_EQ(MC_usPositionnerOffset(o.numero, 0, 0), mc::MC_OK);
  // With an empty comment the tables start at 63: 60 bytes of fixed fields, then CR, LF and 0x1A.
  ASSERT_EQ(MC_usPositionnerOffset(o.numero, 63, 0), mc::MC_OK);  // the first table
  // The search has to pass TBONNE and then meets the cut table. It reports a read error, not the
  // end status, so damage is not mistaken for an absent name.
  EXPECT_EQ(MC_usRechercherTable(o.numero, "TTRONQUEE", &t), mc::MC_ERR_LECTURE_FICHIER);
}

TEST_F(FichierBinaire, cuts_a_comment_longer_than_the_header_record) {
  poser("libelle.bin", "libelle.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("libelle.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EXPECT_EQ(std::strlen(entete_.szLibelle), 200u);
  // Index 199 is the last character kept: 199 % 26 is 17, so it must be 'R'.
  EXPECT_EQ(entete_.szLibelle[199], 'A' + 199 % 26);
  EnteteTable t{};
  // Finding the table shows that the reader went on to the real end of the comment and did not
  // stop after the 200 characters it could store.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TAPRES", &t), mc::MC_OK);
  uint16_t valeur = 0;
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &valeur), mc::MC_OK);
  EXPECT_EQ(valeur, 42);
}

TEST_F(FichierBinaire, writer_output_reads_back_through_the_reader) {
  Ouvert o;
  ASSERT_EQ(creer("rond.bin", TYPE_CONTROLE_CRC, o, "aller retour"), mc::MC_OK);
  ASSERT_EQ(table(o.numero, "TUN"), mc::MC_OK);
  // 513 is 0x0201, whose two bytes differ, so a wrong byte order would read back as 258.
  ASSERT_EQ(MC_usEcrireUnsignedShort(o.numero, 513), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireUnsignedLong(o.numero, 70000), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireDouble(o.numero, 3.5), mc::MC_OK);
  // Closes the size of the first table explicitly; the second table is left to the closing call,
  // so both ways are covered.
  ASSERT_EQ(MC_usEcrireTaille(o.numero), mc::MC_OK);
  ASSERT_EQ(table(o.numero, "TDEUX"), mc::MC_OK);
  const uint16_t unites[] = {0x263A, 'x'};
  ASSERT_EQ(MC_usEcrireSignedChar(o.numero, -2), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireSignedShort(o.numero, -2), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireSignedLong(o.numero, -2), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireDate(o.numero, 2024, 12, 31), mc::MC_OK);
  // A null text is accepted and written as an empty string, a single length byte, and is read back
  // as "" below.
  ASSERT_EQ(MC_usEcrireChaineVariable(o.numero, nullptr), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireChampFixe(o.numero, "XYZ", 3), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireChampUnicodeFixe(o.numero, unites, 2), mc::MC_OK);
  ASSERT_EQ(fermer(o), mc::MC_OK);  // the pending size is filled at closing

  const std::string octets = lire_fichier(dossier_ / "rond.bin");
  // One separator, the name padded with blanks to 12 characters, then the next separator.
  EXPECT_EQ(octets.substr(4, 14), " rond.bin     ");
  // The CRC digits have replaced the "0000" placeholder. The content is fixed, date included, so
  // the CRC is the same at each run.
  EXPECT_NE(octets.substr(0, 4), "0000");

  ASSERT_EQ(ouvrir("rond.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EXPECT_STREQ(entete_.szLibelle, "aller retour");
  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TDEUX", &t), mc::MC_OK);
  // In writing order: signed char, short, long, date, empty string, three fixed bytes and two
  // 16-bit units, 19 bytes.
  EXPECT_EQ(t.ulTaille, 1u + 2 + 4 + 4 + 1 + 3 + 4);
  int8_t c = 0;
  int16_t s = 0;
  int32_t l = 0;
  uint16_t annee = 0;
  uint8_t a = 0, b = 0;
  char* texte = nullptr;
  char fixe[3];
  uint16_t lus[2];
  ASSERT_EQ(MC_usLireSignedChar(o.numero, &c), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedShort(o.numero, &s), mc::MC_OK);
  ASSERT_EQ(MC_usLireSignedLong(o.numero, &l), mc::MC_OK);
  ASSERT_EQ(MC_usLireDate(o.numero, &annee, &a, &b), mc::MC_OK);
  ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);
  ASSERT_EQ(MC_usLireChampFixe(o.numero, fixe, 3), mc::MC_OK);
  ASSERT_EQ(MC_usLireChampUnicodeFixe(o.numero, lus, 2), mc::MC_OK);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(s, -2);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(annee, 2024);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 31);
  EXPECT_STREQ(texte, "");
  EXPECT_EQ(std::string(fixe, 3), "XYZ");
  EXPECT_EQ(lus[0], 0x263A);
  EXPECT_EQ(lus[1], 'x');
  MC_Liberer(texte);
  // Wrapping back to the first table.
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TUN", &t), mc::MC_OK);
  EXPECT_EQ(t.ulTaille, 14u);  // a 16-bit value, a 32-bit value and a double
  uint16_t u16 = 0;
  ASSERT_EQ(MC_usLireUnsignedShort(o.numero, &u16), mc::MC_OK);
  EXPECT_EQ(u16, 513);
}

TEST_F(FichierBinaire, a_file_holding_only_its_header_has_no_table) {
  Ouvert o;
  ASSERT_EQ(creer("vide.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  ASSERT_EQ(fermer(o), mc::MC_OK);
  const std::string octets = lire_fichier(dossier_ / "vide.bin");
  ASSERT_EQ(octets.size(), 63u);  // empty comment: CR LF 0x1A right after the fixed fields
  EXPECT_EQ(octets.substr(60), "\r\n\x1A");
  ASSERT_EQ(ouvrir("vide.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  // The file stops exactly where a table header would begin, which counts as the end and not as a
  // read error.
  EXPECT_EQ(MC_usRechercherTable(o.numero, "TUN", &t), mc::MC_ERR_FIN);
}

TEST_F(FichierBinaire, writers_need_a_file_created_for_writing) {
  poser("essai.bin", "essai.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EXPECT_EQ(MC_usEcrireUnsignedChar(o.numero, 1), mc::MC_ERR_TYPE_ZONE);
  EXPECT_EQ(table(o.numero, "TX"), mc::MC_ERR_TYPE_ZONE);
  EXPECT_EQ(MC_usEcrireTaille(o.numero), mc::MC_ERR_TYPE_ZONE);
  // Opened while the read-only file is still held: the right to write belongs to each number.
  Ouvert w;
  ASSERT_EQ(creer("w.bin", TYPE_CONTROLE_CRC, w), mc::MC_OK);
  EXPECT_EQ(MC_usEcrireTaille(w.numero), mc::MC_ERR_TYPE_ZONE);  // no table header pending
  EXPECT_EQ(table(w.numero, ""), mc::MC_ERR_LECTURE_FICHIER);
}

TEST_F(FichierBinaire, a_pending_table_size_is_never_written_into_another_file) {
  Ouvert a, b;
  ASSERT_EQ(creer("a.bin", TYPE_CONTROLE_CRC, a), mc::MC_OK);
  ASSERT_EQ(table(a.numero, "TA"), mc::MC_OK);
  ASSERT_EQ(MC_usEcrireUnsignedLong(a.numero, 5), mc::MC_OK);
  // Created on purpose while the size of TA is still pending in the first file.
  ASSERT_EQ(creer("b.bin", TYPE_CONTROLE_CRC, b), mc::MC_OK);
  // The second file has no table header of its own, so the call is refused instead of using up the
  // size pending for the first.
  EXPECT_EQ(MC_usEcrireTaille(b.numero), mc::MC_ERR_TYPE_ZONE);
  ASSERT_EQ(fermer(b), mc::MC_OK);
  EXPECT_EQ(lire_fichier(dossier_ / "b.bin").size(), 63u);
  // The first file still gets its size although another was created and closed in between; the
  // value 4 is checked at the end.
  ASSERT_EQ(fermer(a), mc::MC_OK);
  for (const char* nom : {"a.bin", "b.bin"}) {
    Ouvert o;
    EXPECT_EQ(ouvrir(nom, TYPE_CONTROLE_CRC, o), mc::MC_OK) << nom;
  }
  Ouvert o;
  ASSERT_EQ(ouvrir("a.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TA", &t), mc::MC_OK);
  EXPECT_EQ(t.ulTaille, 4u);
}

TEST_F(FichierBinaire, variable_strings_take_one_to_four_length_bytes) {
  struct Cas {
    uint32_t longueur;
    // Lengths up to 127 fit in one byte. Above that, a first byte gives the number of length bytes
    // that follow: 255 needs one more, 2 in all; 256 needs two more, 3 in all; 65536 needs three
    // more, 4 in all.
    uint64_t octets_longueur;
  } cas[] = {{0, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {65535, 3}, {65536, 4}};
  Ouvert o;
  ASSERT_EQ(creer("chaines.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  ASSERT_EQ(table(o.numero, "TCHAINES"), mc::MC_OK);
  uint64_t avant = 0, apres = 0;
  for (const Cas& c : cas) {
    // The letter depends on the length and differs for each case here (0 gives 'a', 128 gives
    // 'y'), so strings read in the wrong order would be noticed.
    const std::string texte(c.longueur, 'a' + c.longueur % 26);
    ASSERT_EQ(MC_usLirePositionFichier(o.numero, &avant), mc::MC_OK);
    ASSERT_EQ(MC_usEcrireChaineVariable(o.numero, texte.c_str()), mc::MC_OK);
    ASSERT_EQ(MC_usLirePositionFichier(o.numero, &apres), mc::MC_OK);
    // The distance moved by the position is the coded length plus the text; no terminator is
    // stored.
    EXPECT_EQ(apres - avant, c.octets_longueur + c.longueur) << c.longueur;
  }
  ASSERT_EQ(fermer(o), mc::MC_OK);
  ASSERT_EQ(ouvrir("chaines.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TCHAINES", &t), mc::MC_OK);
  for (const Cas& c : cas) {
    char* texte = nullptr;
    ASSERT_EQ(MC_usLireChaineVariable(o.numero, &texte), mc::MC_OK);
    EXPECT_EQ(std::string(texte), std::string(c.longueur, 'a' + c.longueur % 26));
    MC_Liberer(texte);
  }
}

TEST_F(FichierBinaire, reads_coded_lengths_safely) {
  struct Cas {
    const char* quoi;
    std::string octets;
    uint16_t attendu;
    std::size_t longueur;
  };
  // A first byte above 0x80 holds 0x80 plus k, the count of big-endian length bytes: 0x82 0x00
  // 0x03 gives 3. 0x80 alone means 128, a form the writer does not use, since it spends two bytes
  // on that length. The explicit sizes keep the NUL bytes inside the literals, and "abc" is joined
  // separately because its letters would otherwise be taken as more digits of the hexadecimal
  // escape.
  const std::vector<Cas> cas = {
      {"0x80 is a length of 128", "\x80" + std::string(128, 'z'), mc::MC_OK, 128},
      {"two-byte form", std::string("\x82\x00\x03", 3) + "abc", mc::MC_OK, 3},
      {"k of 5 is refused", std::string("\x85\x00\x00\x00\x00\x01", 6) + "x", mc::MC_ERR_PARAMETRE, 0},
      {"longer than the file", std::string("\x84\x7F\xFF\xFF\xFF", 5) + "abc", mc::MC_ERR_LECTURE_FICHIER, 0},
      {"length bytes cut by the end", std::string("\x83\x01", 2), mc::MC_ERR_LECTURE_FICHIER, 0},
      {"text cut by the end", std::string("\x05") + "ab", mc::MC_ERR_LECTURE_FICHIER, 0},
  };
  for (const Cas& c : cas) {
    Ouvert o;
    // Kind 0 asks for no protection, so hand-made bytes can be put in the file. A file created for
    // writing can also be read, which lets the test go back without reopening it.
    ASSERT_EQ(creer("brut.bin", 0, o), mc::MC_OK);
    uint64_t debut = 0;
    ASSERT_EQ(MC_usLirePositionFichier(o.numero, &debut), mc::MC_OK);
    ASSERT_EQ(MC_usEcrireChampFixe(o.numero, c.octets.data(), static_cast<uint32_t>(c.octets.size())),
              mc::MC_OK);
    // Back to the first byte after the header, where the coded length was just written.
    ASSERT_EQ(MC_usPositionnerOffset(o.numero, debut, 0), mc::MC_OK);
    char* texte = nullptr;
    EXPECT_EQ(MC_usLireChaineVariable(o.numero, &texte), c.attendu) << c.quoi;
    if (c.attendu == mc::MC_OK) {
      ASSERT_NE(texte, nullptr);
      EXPECT_EQ(std::strlen(texte), c.longueur) << c.quoi;
    } else {
      // On failure no buffer is handed out, even when the length had already been decoded.
      EXPECT_EQ(texte, nullptr) << c.quoi;
    }
    MC_Liberer(texte);
  }
}

TEST_F(FichierBinaire, doubles_read_back_equal) {
  // 99999999999999, fourteen nines, is the largest whole number that is accepted; one more is
  // refused below. The small and negative fractions check that the stored form loses nothing for
  // them.
  const double valeurs[] = {0, 1, -1, 0.1, 99999999999999.0, 123456.789, -0.25, 1234.5, 0.000123};
  Ouvert o;
  ASSERT_EQ(creer("doubles.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  ASSERT_EQ(table(o.numero, "TD"), mc::MC_OK);
  for (double v : valeurs) ASSERT_EQ(MC_usEcrireDouble(o.numero, v), mc::MC_OK) << v;
  // These are refused between accepted values and the closing, and must leave no byte behind: the
  // table size checked below is exactly 9 × 8 = 72.
  for (double v : {100000000000000.0, -100000000000000.0, std::nan(""),
                   std::numeric_limits<double>::infinity()})
    EXPECT_EQ(MC_usEcrireDouble(o.numero, v), mc::MC_ERR_FICHIER) << v;
  ASSERT_EQ(fermer(o), mc::MC_OK);
  ASSERT_EQ(ouvrir("doubles.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  EnteteTable t{};
  ASSERT_EQ(MC_usRechercherTable(o.numero, "TD", &t), mc::MC_OK);
  EXPECT_EQ(t.ulTaille, 8u * std::size(valeurs));
  for (double v : valeurs) {
    // A value absent from the list, so a read that left the output untouched would be noticed.
    double lu = -42;
    ASSERT_EQ(MC_usLireDouble(o.numero, &lu), mc::MC_OK);
    EXPECT_EQ(lu, v);
  }
}

TEST_F(FichierBinaire, the_hundred_and_first_file_is_refused_and_numbers_are_reused) {
  poser("essai.bin", "essai.bin");
  // The guards are built in place and never copied, so each closes its own number. The test needs
  // all hundred numbers free, hence no other file open in the process.
  std::vector<Ouvert> ouverts(100);
  for (Ouvert& o : ouverts) ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  Ouvert de_trop;
  EXPECT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, de_trop), mc::MC_ERR_PLUS_DE_FICHIER);
  EXPECT_EQ(de_trop.numero, 0);
  const uint16_t libere = ouverts[41].numero;
  ASSERT_EQ(fermer(ouverts[41]), mc::MC_OK);
  Ouvert suivant;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, suivant), mc::MC_OK);
  // The other 99 numbers are still in use, so the released one is the only one that can be given.
  EXPECT_EQ(suivant.numero, libere);
}

TEST_F(FichierBinaire, positions_from_the_start_the_current_place_or_the_end) {
  poser("essai.bin", "essai.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  uint64_t longueur = 0;
  ASSERT_EQ(MC_usLongueurFichierBinaire(o.numero, &longueur), mc::MC_OK);
  // Compared with the fixture itself, since the cases below rely on this length for their limits.
  ASSERT_EQ(longueur, fixture("essai.bin").size());
  struct Cas {
    // Standing exactly at the end is allowed and one byte further is refused: from 10, an offset
    // of longueur - 10 is accepted and longueur - 9 is not. Offsets are unsigned, so from the end
    // only 0 is possible. An unknown origin gets the parameter error, not the file error.
    uint64_t depart, offset;
    uint16_t origine, attendu;
    uint64_t position;
  } cas[] = {
      {0, 10, 0, mc::MC_OK, 10},
      {0, longueur, 0, mc::MC_OK, longueur},
      {0, longueur + 1, 0, mc::MC_ERR_FICHIER, 0},
      {10, 5, 1, mc::MC_OK, 15},
      {10, longueur - 10, 1, mc::MC_OK, longueur},
      {10, longueur - 9, 1, mc::MC_ERR_FICHIER, 10},
      {10, 0, 2, mc::MC_OK, longueur},
      {10, 1, 2, mc::MC_ERR_FICHIER, 10},
      {10, 0, 3, mc::MC_ERR_PARAMETRE, 10},
  };
  for (const Cas& c : cas) {
    // Each case sets its own starting place, because the previous one may have moved it.
    ASSERT_EQ(MC_usPositionnerOffset(o.numero, c.depart, 0), mc::MC_OK);
    EXPECT_EQ(MC_usPositionnerOffset(o.numero, c.offset, c.origine), c.attendu)
        << c.origine << " " << c.offset;
    uint64_t p = 0;
    ASSERT_EQ(MC_usLirePositionFichier(o.numero, &p), mc::MC_OK);
    // The position is compared only after an accepted move.
    if (c.attendu == mc::MC_OK) {
      EXPECT_EQ(p, c.position);
    }
  }
}

TEST_F(FichierBinaire, raw_reads_keep_the_position_and_stay_inside_the_file) {
  poser("essai.bin", "essai.bin");
  Ouvert o;
  ASSERT_EQ(ouvrir("essai.bin", TYPE_CONTROLE_CRC, o), mc::MC_OK);
  uint64_t avant = 0, apres = 0, longueur = 0;
  ASSERT_EQ(MC_usLirePositionFichier(o.numero, &avant), mc::MC_OK);
  ASSERT_EQ(MC_usLongueurFichierBinaire(o.numero, &longueur), mc::MC_OK);
  uint8_t* octets = nullptr;
  // The name field starts at offset 5, after four CRC digits and a separator, and "essai.bin" has
  // nine characters.
  ASSERT_EQ(MC_usLireFichierBinaire(o.numero, 5, 9, &octets), mc::MC_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(octets), 9), "essai.bin");
  MC_Liberer(octets);
  ASSERT_EQ(MC_usLirePositionFichier(o.numero, &apres), mc::MC_OK);
  EXPECT_EQ(apres, avant);
  // Two bytes remain and three are asked for: the read is refused whole, not shortened.
  EXPECT_EQ(MC_usLireFichierBinaire(o.numero, longueur - 2, 3, &octets), mc::MC_ERR_LECTURE_FICHIER);
  // A count far beyond any file gets the same status as a read that is one byte too long.
  EXPECT_EQ(MC_usLireFichierBinaire(o.numero, 0, UINT64_MAX, &octets), mc::MC_ERR_LECTURE_FICHIER);
  EXPECT_EQ(octets, nullptr);
}

}  // namespace
