/*
 * Checks the state rules of invoices, lots and B2 files in two ways. The pure functions are
 * compared with a second implementation in python: a test writes one "|"-separated line per case,
 * calls the C++ function on the same values, and matches the model's output line by line, so
 * inputs and results must stay in the same order. The functions that work on folders run under the
 * `Etats` fixture: a test builds or installs a tree of files, makes the call, then reads file
 * names, index keys and the history cache back. The last test kills a child process in mid-update
 * to check that the indexes stay whole.
 */
#include "etats.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cache_historique.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "index_lots.h"
#include "oracle_python_test.h"
#include "profils.h"
#include "racine_lots_test.h"
#include "verrous.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
namespace fse = thelvane::fse;

// The state rules and tables of the batch road as the other stations apply them, written
// again in python from their description: the codes of a part and of a lot from their keys, the
// numbers shown for a code, and the insertion of a text into an invoice's `Info`.
constexpr const char* kModele = R"(
import sys
def facture(fse, regroup, typ, dans, envoi, erreur, retour, retour_partie):
    code, d = 0x84, 0
    if regroup:
        code = {"TLA": 0xA1, "OSKA": 0xA0, "DESYNCHRO": 0xA2, "DEGRADE": 0x9A}.get(typ, 0xA3)
        d = 1 if typ == "DEGRADE" else 0
    def reglement(c):
        if c == "O":
            return 0x9E if d else 0xA6
        return 0x9F if d else 0xA7
    if dans: code = 0x9D - d
    if envoi: code = 0x99 - d
    if erreur: code = (0x95 if erreur == "0" else 0x97) - d
    if fse and retour: code = reglement(retour[0])
    if retour_partie: code = 0xA5 - d if retour_partie[0] == "D" else reglement(retour_partie[0])
    return code
def lot(regroup, typ, dans, envoi, erreur):
    code = 0x84
    if regroup: code = 0xA0 if typ in ("TLA", "DESYNCHRO") else 0x9A
    if dans: code = 0x9C
    if envoi: code = 0x98
    if erreur: code = 0x94 if erreur == "0" else 0x96
    return code
NUMEROS = {0x84: (0, 0), 0xA0: (1, 1), 0x9A: (2, 2), 0x9D: (3, 0), 0x99: (4, 0), 0x95: (5, 0),
           0x97: (6, 0), 0xA6: (7, 0), 0xA7: (8, 0), 0xA2: (9, 0), 0xA3: (10, 0), 0xA5: (11, 0),
           0x9C: (12, 3), 0x98: (13, 4), 0x94: (14, 5), 0x96: (15, 6), 0x9E: (16, 7),
           0x9F: (17, 8), 0xA4: (18, 0), 0xA1: (19, 0)}
def inserer(info, texte):
    b = info[:255]
    n = len(b)
    k = b.find(b"*")
    if k >= 3: n = k - 3
    if len(b) + 2 <= 256: b = b[:n] + b" " + b[n:]
    if len(b) + len(texte) + 1 <= 256: b = b[:n + 1] + texte + b[n + 1:]
    return b
for ligne in sys.stdin.read().splitlines():
    c = ligne.split("|")
    if c[0] == "F": print(facture(c[1] == "1", *c[2:]))
    elif c[0] == "L": print(lot(*c[1:]))
    elif c[0] == "N": print("%d %d" % NUMEROS.get(int(c[1]), (0, 0)))
    elif c[0] == "I": print(inserer(bytes.fromhex(c[1]), bytes.fromhex(c[2])).hex())
)";

// Runs the model once over the whole batch, since starting python per case would be slow over
// thousands of lines. When the script fails, the expectation is recorded and an empty list comes
// back; callers must therefore assert the size before they index the result.
std::vector<std::string> oracle(const std::string& entree) {
  const auto sortie = thelvane::test::executer_python(kModele, entree);
  EXPECT_TRUE(sortie.has_value()) << "python3 model failed";
  return sortie ? thelvane::test::lignes_de(*sortie) : std::vector<std::string>{};
}

// Texts travel to the model in hexadecimal because Windows-1252 bytes such as 0xE9 are not valid
// UTF-8 on their own, and because a "|" or a line end in a text would break the line format.
std::string hexa(std::string_view octets) {
  std::string h;
  // Two digits and the terminating zero.
  char b[3];
  // The loop variable is unsigned on purpose: a signed char 0xE9 would be widened to a negative
  // int and no longer print as the two digits "e9".
  for (unsigned char c : octets) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// Every combination of the keys a code is made of: empty, and values of each kind the rules
// tell apart ("0" and "00" for an error, 'O', 'D' and others for the returns).
TEST(EtatsModele, part_and_lot_codes_equal_the_model_over_every_key_combination) {
  // `Regroup` is only tested for being non-empty, so one arbitrary value stands for all of them.
  const std::vector<std::string> regroups = {"", "x"};
  // "" and "MSORB" both take the "other" branch, 0xA3 for an invoice part and 0x9A for a lot.
  const std::vector<std::string> types = {"", "TLA", "OSKA", "DESYNCHRO", "DEGRADE", "MSORB"};
  const std::vector<std::string> presents = {"", "007"};
  // "00" catches a numeric comparison: only the exact text "0" is a positive ARL, so "00" must
  // give 0x97 and not 0x95.
  const std::vector<std::string> erreurs = {"", "0", "00", "21", "sans ARL"};
  // "Oui" must count as 'O', as the first character alone decides. "D" means partly paid only in
  // `Retour<part>`; in `Retour` it falls under "other", which is a rejection.
  const std::vector<std::string> retours = {"", "O", "D", "N", "Oui"};
  std::string entree;
  std::vector<uint8_t> codes;
  // 2 parts x 2 x 6 x 2 x 2 x 5 x 5 x 5 gives 12000 lines. One of them traced: FSE, "x", DEGRADE,
  // "007", no sending, error "0", no `Retour`, `RetourFSE` "D". The code goes 0x9A, then 0x9C,
  // then 0x94, and ends at 0xA5 - 1 = 0xA4.
  for (int partie = 0; partie < 2; ++partie)
    for (const auto& r : regroups)
      for (const auto& t : types)
        for (const auto& dans : presents)
          for (const auto& envoi : presents)
            for (const auto& e : erreurs)
              for (const auto& ret : retours)
                for (const auto& retp : retours) {
                  // The field order is that of the model's parameters after the part flag. Empty
                  // values keep their separators, so the split still yields the right number of
                  // fields.
                  entree += "F|" + std::to_string(partie) + "|" + r + "|" + t + "|" + dans + "|" +
                            envoi + "|" + e + "|" + ret + "|" + retp + "\n";
                  // Pushed in the same pass as the input line, which keeps index i the same case
                  // on both sides. The braces fill ClesEtatFacture by position, so reordering its
                  // fields would silently shift the values here.
                  codes.push_back(fse::code_etat_facture({r, t, dans, envoi, e, ret, retp},
                                                         partie == 1));
                }
  // The lot cases follow the invoice cases in the same batch: 2 x 6 x 2 x 2 x 5 = 240 more lines,
  // told apart by their "L".
  for (const auto& r : regroups)
    for (const auto& t : types)
      for (const auto& dans : presents)
        for (const auto& envoi : presents)
          for (const auto& e : erreurs) {
            entree += "L|" + r + "|" + t + "|" + dans + "|" + envoi + "|" + e + "\n";
            codes.push_back(fse::code_etat_lot({r, t, dans, envoi, e}));
          }
  const auto attendu = oracle(entree);
  // Stops here on a short or empty model output, as the loop below would otherwise read past the
  // end of `attendu`.
  ASSERT_EQ(attendu.size(), codes.size());
  // The input is split again only to name the failing key combination in the message.
  const auto lignes = thelvane::test::lignes_de(entree);
  for (std::size_t i = 0; i < codes.size(); ++i)
    ASSERT_EQ(std::to_string(codes[i]), attendu[i]) << lignes[i];
}

TEST(EtatsModele, state_numbers_of_every_byte_equal_the_model) {
  std::string entree;
  // All 256 byte values are sent, so a code missing from the tables is also checked to give 0 in
  // both.
  for (int c = 0; c < 256; ++c) entree += "N|" + std::to_string(c) + "\n";
  const auto attendu = oracle(entree);
  ASSERT_EQ(attendu.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<uint8_t>(c);
    // The model prints the invoice number then the lot number: 0x9C must give "12 3", 0xA0 "1 1",
    // and an unlisted code "0 0".
    EXPECT_EQ(std::to_string(Etat_NumeroFacture(code)) + " " + std::to_string(Etat_NumeroLot(code)),
              attendu[c])
        << "code " << c;
    // 0x84 is the exception: its number is 0 like that of an unlisted code, yet it has a text.
    // Number 0 alone therefore does not tell that a code is unknown.
    EXPECT_EQ(Etat_Libelle(code, 0)[0] == '\0', Etat_NumeroFacture(code) == 0 && c != 0x84);
  }
  EXPECT_STREQ(Etat_Libelle(0xA4, 0),
               "FSE acquittée en mode dégradé  - ARL positif - RSP temporaire (paiement partiel, "
               "anomalie en cours, en attente éventuelle d'un complément)"_w1252.c_str());
  EXPECT_STREQ(Etat_Libelle(0x9D, 1),
               "DRE mise en lot en mode non sécurisé - voir Historique des lots"_w1252.c_str());
  // Goes through both tables: 0x98 is lot state number 4, and that number selects the text. As an
  // invoice code the same byte has number 13.
  EXPECT_STREQ(Etat_LibelleLot(Etat_NumeroLot(0x98)),
               "Lot envoyé par télétransmission - en attente d'ARL"_w1252.c_str());
}

// The '*' of an `Info` text marks where later texts go: three characters before it (a total
// shown as "12,50 E*"), unless it stands too near the start; near 255 characters an insertion
// that would not fit is skipped.
TEST(EtatsModele, info_insertions_equal_the_model_around_the_star_and_the_size_limit) {
  std::vector<std::pair<std::string, std::string>> cas;
  // The 40-character text makes the size limit fall at lengths 214 and 215, well away from the
  // limit for the lone space.
  const std::vector<std::string> textes = {"", "envoyée le 16/01/24"_w1252.c_str(), "X",
                                           std::string(40, 'T')};
  // -1 leaves the text without a star; 0 to 11 covers both sides of the threshold at 3.
  for (int etoile = -1; etoile < 12; ++etoile)
    for (int longueur : {0, 2, 3, 10, 30, 213, 214, 215, 253, 254, 255})
      for (const auto& t : textes) {
        std::string info;
        for (int i = 0; i < longueur; ++i) info += static_cast<char>('a' + i % 26);
        // A star position beyond the end is ignored, so short texts also run without one.
        if (etoile >= 0 && etoile < longueur) info[etoile] = '*';
        if (etoile >= 0 && etoile + 4 < longueur) info[etoile + 4] = '*';  // only the first counts
        cas.emplace_back(info, t);
      }
  std::string entree;
  // Neither side produces a blank line: even an empty `Info` with an empty text gives the inserted
  // space, "20".
  for (const auto& [info, t] : cas) entree += "I|" + hexa(info) + "|" + hexa(t) + "\n";
  const auto attendu = oracle(entree);
  ASSERT_EQ(attendu.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i)
    EXPECT_EQ(hexa(Info_Inserer(cas[i].first, cas[i].second)), attendu[i])
        << "info of " << cas[i].first.size() << " bytes: " << cas[i].first;
  // These two are written out by hand, so the rule stays checked independently of the model.
  EXPECT_EQ(Info_Inserer("ab*cdef", "Z"), "ab*cdef Z");        // '*' at 2: at the end
  EXPECT_EQ(Info_Inserer("Dupont*12", "Z"), "Dup Zont*12");    // '*' at 6: at 3
}

using Etats = thelvane::test::RacineLots;

// The folders of fixtures/dossiers_factures/etats, written by the folder builder: one invoice,
// lot and B2 file in each state.
TEST_F(Etats, codes_read_from_the_generated_folders) {
  // The expected codes below depend on this fixed tree; changing an item there means changing its
  // row here.
  installer_etats();
  struct Cas {
    const char* id;
    uint8_t fse, dre;
  };
  // Columns are the FSE code, then the DRE code, 0x84 where the part does not exist. 000000051 and
  // 000000052 are degraded parts, one below the secured codes: 0x99 - 1 = 0x98 and 0xA5 - 1 =
  // 0xA4. 000000061 shows the parts are independent: its DRE is in a lot while its FSE is not.
  const Cas factures[] = {
      {"000000001", 0xA3, 0x84}, {"000000002", 0x9A, 0x9A}, {"000000003", 0xA1, 0x84},
      {"000000004", 0xA0, 0x84}, {"000000005", 0xA2, 0xA2}, {"000000011", 0x9D, 0x84},
      {"000000021", 0x99, 0x84}, {"000000031", 0xA6, 0x84}, {"000000032", 0xA7, 0x84},
      {"000000033", 0xA5, 0x84}, {"000000041", 0x97, 0x84}, {"000000051", 0x98, 0x84},
      {"000000052", 0xA4, 0x84}, {"000000061", 0xA3, 0x9D}, {"000000071", 0x95, 0x84},
  };
  for (const Cas& c : factures) {
    EXPECT_EQ(Facture_EtatFSE(c.id, hif(c.id).c_str()), c.fse) << c.id;
    EXPECT_EQ(Facture_EtatDRE(c.id, hif(c.id).c_str()), c.dre) << c.id;
  }
  EXPECT_EQ(Etat_NumeroFacture(Facture_EtatFSE("000000041", hif("000000041").c_str())), 6);
  EXPECT_EQ(Etat_NumeroFacture(Facture_EtatFSE("000000052", hif("000000052").c_str())), 18);
  struct CasLot {
    const char* lot;
    uint8_t code;
  };
  // The same byte means different things by kind: 0x98 is a sent lot here and a sent degraded
  // invoice part above.
  for (const CasLot& c : {CasLot{"007", 0x9A}, CasLot{"008", 0x98}, CasLot{"009", 0x94},
                          CasLot{"010", 0x96}, CasLot{"011", 0x98}, CasLot{"ABC", 0x9A}})
    EXPECT_EQ(Lot_Etat(c.lot, hil(c.lot).c_str()), c.code) << c.lot;
  EXPECT_EQ(Facture_EtatFSE("000000099", hif("000000099").c_str()), 0x84);  // no index
}

TEST_F(Etats, a_part_in_a_lot_without_regroup_and_a_desynchronised_lot) {
  // `DansFSE` alone is enough for 0x9D. The degraded offset needs `Regroup`, so d stays 0 here.
  ecrire_fichier(hif("000000012"), "[000000012]\r\nDansFSE=007\r\n");
  EXPECT_EQ(Facture_EtatFSE("000000012", hif("000000012").c_str()), 0x9D);
  EXPECT_EQ(Etat_NumeroFacture(0x9D), 3);
  // Two sections in one file: the lot number selects the section and the path only the file, which
  // is why lot 002 is read through the path of 001 below.
  ecrire_fichier(hil("001"), "[001]\r\nRegroup=r\r\nType=DESYNCHRO\r\n[002]\r\nRegroup=r\r\n"
                             "Type=DEGRADE\r\n");
  // DESYNCHRO shares the code of TLA for a lot, whereas an invoice part has separate codes for
  // them, 0xA2 and 0xA1.
  EXPECT_EQ(Lot_Etat("001", hil("001").c_str()), 0xA0);
  EXPECT_EQ(Etat_NumeroLot(Lot_Etat("001", hil("001").c_str())), 1);
  EXPECT_EQ(Lot_Etat("002", hil("001").c_str()), 0x9A);
  EXPECT_EQ(Etat_NumeroLot(Lot_Etat("002", hil("001").c_str())), 2);
}

TEST_F(Etats, acknowledgement_renames_move_in_progress_files_to_their_done_form) {
  installer_etats();
  // Lot 009 (in 01ER013, sent): its invoices, itself and its B2 file.
  EXPECT_EQ(Lot_AcquitterFactures("009"), 0);
  // The three levels are renamed by separate calls, so a caller that acknowledges a lot has to
  // make all three.
  EXPECT_EQ(Lot_AcquitterLot("009"), 0);
  EXPECT_EQ(Lot_AcquitterB2("009"), 0);
  for (const char* id : {"000000031", "000000032", "000000033"}) {
    EXPECT_TRUE(existe(fse() + "/File" + id + ".f__")) << id;
    EXPECT_FALSE(existe(fse() + "/File" + id + ".fs_")) << id;
  }
  EXPECT_TRUE(existe(lots() + "/File0009.l__"));
  EXPECT_FALSE(existe(lots() + "/File0009.lo_"));
  EXPECT_TRUE(existe(b2() + "/01ER013.__"));
  EXPECT_FALSE(existe(b2() + "/01ER013.b_"));
  // A DRE lot moves the DRE parts only.
  EXPECT_EQ(Lot_AcquitterFactures("ABC"), 0);
  EXPECT_TRUE(existe(fse() + "/File000000061.d__"));
  // The FSE part of the same invoice keeps its formed name, as it does not belong to lot ABC.
  EXPECT_TRUE(existe(fse() + "/File000000061.fse"));
  // A missing source changes nothing, not even an existing target.
  ecrire_fichier(fse() + "/File000000001.f__", "garde");
  EXPECT_EQ(Facture_AcquitterFSE("000000001"), 0);
  // The invoice is still .fse, so there is no .fs_ to rename; the content shows that the old
  // target was not removed beforehand.
  EXPECT_EQ(lire_fichier(fse() + "/File000000001.f__"), "garde");
  EXPECT_TRUE(existe(fse() + "/File000000001.fse"));
  // A lot not in a B2 file renames nothing.
  EXPECT_EQ(Lot_AcquitterB2("007"), 0);
  EXPECT_TRUE(existe(b2() + "/01ER012.b_"));
  // Naming the B2 file directly works without going through a lot's `Dans`.
  EXPECT_EQ(B2_Acquitter("01ER012"), 0);
  EXPECT_TRUE(existe(b2() + "/01ER012.__"));
  EXPECT_EQ(Facture_AcquitterFSE("000000011"), 0);
  EXPECT_TRUE(existe(fse() + "/File000000011.f__"));
}

// The history listing writers of the test: an item's line is its key and its `Marque` key.
void ligne_marque(int64_t f, const char* cle, const char* index) {
  // The default "-" makes an unmarked item visible: an entry reads "000000011 -" before an update
  // and "000000011 M1" once it has been rebuilt from the index.
  Fen_AjouterChaine(f, (std::string(cle) + " " +
                        Ini_LireCle(cle, "Marque", "-", index, 64))
                           .c_str());
}
// Fills the two list slots that Cache_DefinirEcrivains takes; the tests here only need the line
// writers.
int32_t sans_liste(int64_t, const char*, const char*, char*, int32_t) { return 0; }

// Returns the cache of a folder as one string, lines joined by "|", so a test can compare content
// and order at once. It loads into window 7 to stay apart from window 1, which the bulk updates
// use, and closes it so that the next call starts anew.
std::string cache_de(const std::string& dossier) {
  Fen_Ouvrir(7);
  Cache_Charger(7, dossier.c_str());
  std::string t;
  char l[512];
  for (int32_t i = 0, n = Fen_NombreLignes(7); i < n; ++i)
    if (Fen_LireLigne(7, i, l, sizeof l) == 0 && l[0] != '\0') t += std::string(l) + "|";
  Fen_Fermer(7);
  return t;
}

TEST_F(Etats, bulk_updates_mark_every_indexed_invoice_of_the_lot_and_its_cache_entries) {
  construire("facture 000000011\nfacture 000000012\nfacture 000000013\nlot 007\n"
             "  factures 000000011 000000012 000000013\n");
  ::unlink(hif("000000013").c_str());  // an invoice without index is skipped
  Cache_DefinirEcrivains({ligne_marque, sans_liste, ligne_marque, sans_liste});
  // 000000009 is not in the lot: its entry must survive the rewrite unchanged, and no line may
  // appear for 000000013, which has no index.
  ecrire_fichier(fse() + "/cache", "000000009 -\n000000011 -\n000000012 -\n");
  ASSERT_EQ(ItemUpdate_FSE("007", "Marque", "M1"), 0);
  EXPECT_EQ(cle(hif("000000011"), "000000011", "Marque"), "M1");
  EXPECT_EQ(cle(hif("000000012"), "000000012", "Marque"), "M1");
  EXPECT_FALSE(existe(hif("000000013")));
  EXPECT_EQ(cache_de(fse()), "000000009 -|000000011 M1|000000012 M1|");
  // Without a value the key goes; without the cache the cache stays as it was.
  ASSERT_EQ(ItemUpdate_FSE_SansCache("007", "Marque", nullptr), 0);
  // The key is gone from the index while the cache below still shows M1: a caller of the variant
  // without cache has to refresh the history itself.
  EXPECT_EQ(cle(hif("000000011"), "000000011", "Marque"), "");
  EXPECT_EQ(cache_de(fse()), "000000009 -|000000011 M1|000000012 M1|");
  // The bytes stay those of a profile file: CR LF between lines.
  EXPECT_EQ(lire_fichier(hif("000000012")).find("\n\n"), std::string::npos);
  // The whole line must be gone, not just its value.
  EXPECT_EQ(lire_fichier(hif("000000012")).find("Marque"), std::string::npos);
}

TEST_F(Etats, info_update_inserts_before_the_marked_total_and_leaves_the_scrambled_form) {
  construire("facture 000000011\n  Info=Dupont*12\nfacture 000000012\n  Info=ab*c\n"
             "lot 007\n  factures 000000011 000000012\n");
  // Taken before the update, since the test compares the scrambled form with itself and not with a
  // known value.
  const std::string brouille_avant = cle(hif("000000011"), "000000011", "InfoEnc2");
  ASSERT_EQ(InfoUpdate_FSE("007", "envoyée le 16/01/24"_w1252.c_str()), 0);
  EXPECT_EQ(cle(hif("000000011"), "000000011", "Info"),
            "Dup envoyée le 16/01/24ont*12"_w1252.c_str());
  EXPECT_EQ(cle(hif("000000011"), "000000011", "InfoEnc2"), brouille_avant);
  EXPECT_EQ(cle(hif("000000012"), "000000012", "Info"), "ab*c envoyée le 16/01/24"_w1252.c_str());
}

TEST_F(Etats, lot_updates_of_a_b2_file_reach_each_of_its_lots_with_an_index) {
  installer_etats();
  ASSERT_EQ(KOB_ItemUpdate_Lots("01ER013", "Incident", "B00F"), 0);
  EXPECT_EQ(cle(hil("009"), "009", "Incident"), "B00F");
  EXPECT_EQ(cle(hil("010"), "010", "Incident"), "B00F");
  // Lot 008 is not in the list of 01ER013, so its index must stay untouched.
  EXPECT_EQ(cle(hil("008"), "008", "Incident"), "");
}

TEST_F(Etats, reemission_is_read_from_the_lot_then_from_its_invoices_of_its_kind) {
  // The accented key is spelled as UTF-8 bytes. A hexadecimal escape swallows all the hexadecimal
  // digits that follow it; the "m" after \xA9 ends it here.
  construire("facture 000000061 FSE DRE\n  R\xC3\xA9\xC3\xA9missionFSE=O\n"
             "facture 000000011\n  R\xC3\xA9\xC3\xA9missionFSE=o\nfacture 000000012\n"
             "lot ABC\n  factures 000000061\nlot 007\n  factures 000000011\n"
             "lot 008\n  factures 000000012\n  R\xC3\xA9\xC3\xA9mission=O\n");
  EXPECT_EQ(Lot_MarquerReemission("ABC"), 0);  // a DRE lot reads RéémissionDRE only
  EXPECT_EQ(Lot_MarquerReemission("007"), 1);  // upper-cased
  // The lot's own key is enough: its invoice carries no mark.
  EXPECT_EQ(Lot_MarquerReemission("008"), 1);
  EXPECT_EQ(Lot_MarquerReemission("999"), 0);
}

TEST_F(Etats, invoice_reset_restores_the_formed_state_under_the_folder_lock) {
  // 000000021 is in lot 008 and sent, so the reset has a file to rename as well as keys to delete.
  installer_etats();
  EXPECT_EQ(Facture_Reinitialiser(0, "000000021", fse().c_str(), "hil", Chemin_ProfilPrincipal()),
            0);
  EXPECT_TRUE(existe(fse() + "/File000000021.fs_"));
  // Gives this station the name it signs the folder lock with.
  parametre("Lock_identificateur", "POSTE1");
  ASSERT_EQ(Facture_Reinitialiser(0, "000000021", fse().c_str(), "hif", Chemin_ProfilPrincipal()),
            1);
  EXPECT_TRUE(existe(fse() + "/File000000021.fse"));
  EXPECT_FALSE(existe(fse() + "/File000000021.fs_"));
  // The lock has to be released on the way out, or other stations would be held up on this folder.
  EXPECT_FALSE(existe(fse() + "/Lock"));
  for (const char* k : {"DansFSE", "EnvoiFSE", "ErreurFSE"})
    EXPECT_EQ(cle(hif("000000021"), "000000021", k), "") << k;
  // Only the listed keys go: the lot date stays, 12 characters in the form AAAAMMJJHHMM.
  EXPECT_EQ(cle(hif("000000021"), "000000021", "Date_lotFSE").size(), 12u);
  // With `Regroup` and `Type` left in place and the later keys gone, the rules stop at the first
  // step: a secured part, 0xA3.
  EXPECT_EQ(Facture_EtatFSE("000000021", hif("000000021").c_str()), 0xA3);
  // An invoice without index gets none from its reset.
  EXPECT_EQ(Facture_Reinitialiser(0, "000000099", fse().c_str(), "hif", Chemin_ProfilPrincipal()),
            1);
  // Deleting a key from a file that does not exist must not create it, although the reset itself
  // answers 1.
  EXPECT_FALSE(existe(hif("000000099")));
}

TEST_F(Etats, a_reset_refuses_with_a_message_while_another_station_keeps_the_lock) {
  installer_etats();
  parametre("Lock_identificateur", "POSTE1");
  // The lock carries another station's name, so it is not a stale lock of POSTE1 that the reset
  // could lift.
  ecrire_fichier(fse() + "/Lock", "POSTE2");
  // Shortens the wait so that the refusal comes quickly.
  Verrou_DefinirAttentePourTests(5, 30);
  EXPECT_EQ(Facture_Reinitialiser(9, "000000021", fse().c_str(), "hif", Chemin_ProfilPrincipal()),
            0);
  // Raised again before the first ASSERT, which leaves the test when it fails and would skip this
  // line.
  Verrou_DefinirAttentePourTests(1000, 20000);
  EXPECT_TRUE(existe(fse() + "/File000000021.fs_"));
  EXPECT_EQ(cle(hif("000000021"), "000000021", "DansFSE"), "008");
  ASSERT_EQ(thelvane::test::boites_vues().size(), 1u);
  // A refused reset must leave the other station's lock as it was.
  EXPECT_EQ(lire_fichier(fse() + "/Lock"), "POSTE2");
}

TEST_F(Etats, lot_reset_of_a_formed_lot_clears_its_sending_keys_and_its_invoices) {
  construire("facture 000000011\nfacture 000000012\nlot 007\n  factures 000000011 000000012\n"
             "  Dans=01ER012\n  Envoi=202401160800\n  Erreur=21\n");
  for (const char* id : {"000000011", "000000012"}) {
    // The builder does not give the invoices these keys, so they are added by hand to give the
    // reset something to clear.
    WritePrivateProfileString(id, "EnvoiFSE", "202401160800", hif(id).c_str());
    WritePrivateProfileString(id, "ErreurFSE", "21", hif(id).c_str());
  }
  Ini_ViderSiModifie(hif("000000012").c_str());
  // The kind of an invoice is refused for a lot, the reverse of the check in the invoice reset.
  EXPECT_EQ(Lot_Reinitialiser(0, "007", lots().c_str(), "hif", Chemin_ProfilPrincipal()), 0);
  ASSERT_EQ(Lot_Reinitialiser(0, "007", lots().c_str(), "hil", Chemin_ProfilPrincipal()), 1);
  for (const char* k : {"Dans", "Envoi", "Erreur"}) EXPECT_EQ(cle(hil("007"), "007", k), "") << k;
  // The list must survive: it is what leads the reset, and later updates, to the invoices.
  EXPECT_EQ(cle(hil("007"), "007", "Liste"), "000000011+000000012");
  for (const char* id : {"000000011", "000000012"}) {
    EXPECT_EQ(cle(hif(id), id, "EnvoiFSE"), "") << id;
    EXPECT_EQ(cle(hif(id), id, "ErreurFSE"), "") << id;
    EXPECT_EQ(cle(hif(id), id, "DansFSE"), "007") << id;  // the invoices stay in the lot
    EXPECT_TRUE(existe(fse() + "/File" + id + ".fs_")) << id;
  }
  EXPECT_TRUE(existe(lots() + "/File0007.lot"));
}

TEST_F(Etats, a_lot_in_a_b2_file_comes_back_to_its_formed_file_on_reset) {
  installer_etats();
  // A leftover .lot is put in the way: the rename from .lo_ has to replace it, which the content
  // check below confirms.
  ecrire_fichier(lots() + "/File0008.lot", "ancien");
  ASSERT_EQ(Lot_Reinitialiser(0, "008", lots().c_str(), "hil", Chemin_ProfilPrincipal()), 1);
  EXPECT_FALSE(existe(lots() + "/File0008.lo_"));
  EXPECT_NE(lire_fichier(lots() + "/File0008.lot"), "ancien");
  EXPECT_EQ(cle(hil("008"), "008", "Dans"), "");
  // With `Dans`, `Envoi` and `Erreur` deleted only `Regroup` and `Type` count, which gives the
  // formed code 0x9A.
  EXPECT_EQ(Lot_Etat("008", hil("008").c_str()), 0x9A);
}

TEST_F(Etats, export_lines_carry_the_working_date_and_the_text_only_when_given) {
  installer_etats();
  // Fixes the working day, so the expected lines do not depend on the day the test runs: 16/01/24
  // becomes 20240116.
  parametre("Date_du_jour", "16/01/24");
  EXPECT_EQ(Export_Ligne("000000011", 'S', "FSE/00000012345678/20240116080000001200001"),
            "20240116,000000011,S,FSE/00000012345678/20240116080000001200001\r\n");
  // Without a text the comma before it is left out too.
  EXPECT_EQ(Export_Ligne("007", 'F', nullptr), "20240116,007,F\r\n");
  Export_AjouterLigne("FSE.par", "000000011", 'A', nullptr);
  // Appends after the line already there, one line per invoice in the order of the lot's list.
  ASSERT_EQ(KOB_Touche_Factures_du_lot_str("009", "FSE.par", 'X', "sans ARL"), 0);
  EXPECT_EQ(lire_fichier(racine / "FSE.par"),
            "20240116,000000011,A\r\n20240116,000000031,X,sans ARL\r\n"
            "20240116,000000032,X,sans ARL\r\n20240116,000000033,X,sans ARL\r\n");
  EXPECT_FALSE(Export_Actif("Export_FSE"));
  // Lower case "o" counts as yes.
  parametre("Export_FSE", "o");
  EXPECT_TRUE(Export_Actif("Export_FSE"));
}

TEST_F(Etats, a_missing_working_directory_makes_bulk_updates_do_nothing) {
  installer_etats();
  // Only the lot folder is made to disappear; the invoices and their indexes are still there, so
  // an unchanged key shows that the update itself gave up.
  WritePrivateProfileString(Ini_SectionRepertoires(), "Lots", (racine / "absent").c_str(),
                            Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  EXPECT_EQ(ItemUpdate_FSE("007", "Marque", "M"), 0);
  EXPECT_EQ(cle(hif("000000011"), "000000011", "Marque"), "");
  EXPECT_EQ(KOB_Touche_Factures_du_lot_str("007", "FSE.par", 'X', nullptr), 0);
  // The export file must not even be created empty.
  EXPECT_FALSE(existe(racine / "FSE.par"));
}

// A station killed while it marks the invoices of a lot leaves each index whole: the old text
// or the new one, never a part of a file.
TEST_F(Etats, a_kill_during_a_bulk_update_leaves_every_index_whole) {
  std::string source;
  std::string liste;
  // Sixty indexes give one pass enough writes for the kill to fall at varied points.
  for (int i = 1; i <= 60; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", i);
    source += std::string("facture ") + id + "\n";
    liste += std::string(" ") + id;
  }
  construire(source + "lot 001\n  factures" + liste + "\n");
  std::vector<std::string> avant;
  for (int i = 1; i <= 60; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%09d", i);
    // The reference texts are read before the first fork, while no index has the key yet.
    avant.push_back(lire_fichier(hif(id)));
  }
  // The kill comes after 20, 35, 50, 65, 80 and 95 ms. Indexes are not restored between rounds, so
  // a later round starts from the values of the previous one.
  for (int tour = 0; tour < 6; ++tour) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop, so it cannot go on to run the rest of the test. The two
      // values differ in length on purpose: a short one written in place over a long one would
      // leave a visible tail.
      for (int k = 0;; ++k) ItemUpdate_FSE_SansCache("001", "Marque", k % 2 ? "AAAA" : "BBBBBBBB");
    }
    ::usleep(20000 + tour * 15000);
    ::kill(pid, SIGKILL);
    // The child is waited for before the files are read, so no write can still be under way.
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    for (int i = 1; i <= 60; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "%09d", i);
      const std::string texte = lire_fichier(hif(id));
      const std::string& ancien = avant[static_cast<std::size_t>(i - 1)];
      // The new key is expected as the last line, without a line end after it. Either value is
      // accepted, as is the old text for an index not yet reached.
      const bool entier = texte == ancien || texte == ancien + "\r\nMarque=AAAA" ||
                          texte == ancien + "\r\nMarque=BBBBBBBB";
      EXPECT_TRUE(entier) << id << ": " << texte;
    }
  }
}

}  // namespace
