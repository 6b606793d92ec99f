// The batch formatting over the norm's tables (functions 51 and 52), its dictionary and the
// formatting scripts: the batch group sealed, the name folded, the calculated values, the
// statuses, the lock released.
#include "formatage_lot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "allocation_kob.h"
#include "essai_formatage.h"
#include "liste_clefs.h"
#include "portabilite.h"
#include "tables_reference.h"

namespace {

using namespace kob::test;

// Two invoices of three records each, then the batch data: the professional's number and his
// name in Latin-1 ("Élodie d'Arc-Ménard").
Octets factures() { return concat({partie({"2A", "1A", "5A"}), partie({"2A", "1A", "5A"})}); }
const Octets NOM = {0xC9, 'l', 'o', 'd', 'i', 'e', ' ', 'd', '\'', 'A', 'r', 'c', '-',
                    'M', 0xE9, 'n', 'a', 'r', 'd'};
Octets lot(const Octets& numero = octets("123456789")) {
  return concat({groupe(10, {factures()}), groupe(13, {numero, NOM})});
}

struct Resultat {
  uint16_t statut;
  int16_t blocs;
  Octets sortie;
};

class FormatageLot : public Formatage {
 protected:
  Resultat formater(Octets entree, int16_t nb_entrees = 1) {
    uint8_t* blocs_in[2] = {entree.data(), entree.data()};
    uint64_t tailles_in[2] = {entree.size(), entree.size()};
    int16_t nb = 1;
    uint8_t* sortie[1] = {reinterpret_cast<uint8_t*>(1)};
    uint64_t taille[1] = {5};
    const uint16_t s = KOB_FormaterLot(nb_entrees, blocs_in, tailles_in, &nb, sortie, taille);
    Resultat r{s, nb, {}};
    if (nb == 1 && sortie[0] != nullptr) r.sortie.assign(sortie[0], sortie[0] + taille[0]);
    if (s != 0 && s >> 8 != 0xFE) {
      EXPECT_EQ(nb, 0);
      EXPECT_EQ(sortie[0], nullptr);
      EXPECT_EQ(taille[0], 0u);
    }
    if (nb == 1) KOB_LibererZoneMem(sortie[0]);
    return r;
  }
};

TEST_F(FormatageLot, seals_and_folds_a_batch_of_fse) {
  const Resultat r = formater(lot());
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.blocs, 1) << "one block, of the exact size written";
  // Group 11: the header record, the invoices' records, the trailer record.
  const Octets enr = champ_de(r.sortie, 11, 1);
  ASSERT_EQ(enr.size(), 128u + 6 * 128u + 128u);
  EXPECT_EQ(types_b2(enr), (std::vector<std::string>{"0A", "2A", "1A", "5A", "2A", "1A", "5A", "9A"}));
  EXPECT_EQ(texte(enr, 1, 9), "123456789");
  EXPECT_EQ(enr[36], 'F') << "the batch type";
  // Field 2 starts with the seal: the HMAC-SHA-256 of field 1, as openssl computes it.
  const Octets sceau = champ_de(r.sortie, 11, 2);
  ASSERT_EQ(sceau.size(), 32u);
  EXPECT_EQ(hexa(sceau.data(), 32), hmac_openssl(enr, CLE_DEFAUT));
  // Group 13: the name folded (one byte per byte), the invoice count, the record count.
  const Octets donnees = champ_de(r.sortie, 13, 1);
  EXPECT_EQ(texte(donnees, 0, 27), "ELODIE D ARC MENARD        ");
  EXPECT_EQ(texte(donnees, 27, 4), "0002");
  EXPECT_EQ(texte(donnees, 31, 10), "0000000006");
  EXPECT_EQ(donnees.size(), 41u);
  // The batch parameters stay until the next batch.
  EXPECT_TRUE(kob::parametres_lot().bLotFSE);
  EXPECT_EQ(kob::parametres_lot().usNbFactures, 2);
  EXPECT_EQ(lu(0), -98) << "the batch type reached the B2 check as a text";
  EXPECT_EQ(lu(1), 13);
  EXPECT_EQ(lu(2), 10);
  EXPECT_EQ(lu(3), 2);
}

TEST_F(FormatageLot, a_batch_of_dre_is_sealed_in_group_91) {
  regler(LOT_FSE, 0);
  regler(CODE_LOT, 52);
  const Resultat r = formater(lot());
  ASSERT_EQ(r.statut, 0);
  Octets v;
  EXPECT_FALSE(lire_champ(r.sortie, 11, 1, 1, &v));
  const Octets enr = champ_de(r.sortie, 91, 1);
  EXPECT_EQ(enr[36], 'D');
  EXPECT_EQ(hexa(champ_de(r.sortie, 91, 2).data(), 32), hmac_openssl(enr, CLE_DEFAUT));
  EXPECT_FALSE(kob::parametres_lot().bLotFSE);
}

TEST_F(FormatageLot, gives_the_status_of_each_case) {
  struct Cas {
    const char* nom;
    int reglage, valeur;
    Octets entree;
    int16_t nb_entrees;
    uint16_t statut;
  } const cas[] = {
      {"two input blocks", 0, 0, lot(), 2, 0xF802},
      {"no input block", 0, 0, lot(), 0, 0xF802},
      {"a letter in the professional's number", 0, 0, lot(octets("12345678A")), 1, 0},
      {"a group the dictionary lacks", 0, 0, concat({lot(), groupe(777, {octets("x")})}), 1, 0},
      {"batch type refused", STATUT_TYPE_LOT, 0xE901, lot(), 1, 0xE901},
      {"three calculated values for two rows", NB_CALCULES, 3, lot(), 1, 0xFFFF},
      {"B2 check refused", STATUT_CTRL_B2, 0xE902, lot(), 1, 0xE902},
      {"default value refused", STATUT_MEF_LOT, 0xE903, lot(), 1, 0xE903},
      {"no output rows for the function", CODE_LOT, 53, lot(), 1, 1},
  };
  // The norm's output rows but those of function 53, which the case without rows asks for.
  std::vector<ConstGrpOut> sans_53;
  for (uint16_t i = 0; i < g_usNbPosteTabGroupOut; ++i)
    if (g_stConstGrpOut[i].ucNumFonction != 53) sans_53.push_back(g_stConstGrpOut[i]);
  EnPlaceDuChargement<ConstGrpOut> t300(g_stConstGrpOut, g_usNbPosteTabGroupOut, sans_53);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(0, 0);
    if (c.reglage != 0) regler(c.reglage, c.valeur);
    const Resultat r = formater(c.entree, c.nb_entrees);
    if (c.statut == 0) {
      EXPECT_NE(r.statut, 0) << "refused by the dictionary";
      EXPECT_EQ(lu(0), -1) << "before any script";
    } else {
      EXPECT_EQ(r.statut, c.statut);
    }
    if (c.nb_entrees != 1) {
      EXPECT_EQ(lu(0), -1) << "no script ran";
    }
  }
  // The output arguments first, then a library not initialised.
  Octets e = lot();
  uint8_t* in[1] = {e.data()};
  uint64_t tin[1] = {e.size()};
  uint8_t* out[1] = {nullptr};
  uint64_t tout[1] = {0};
  int16_t nb = 0;
  EXPECT_EQ(KOB_FormaterLot(1, in, tin, nullptr, out, tout), 0xF800);
  EXPECT_EQ(KOB_FormaterLot(1, in, tin, &nb, out, tout), 0xF800);
  nb = 1;
  EXPECT_EQ(KOB_FormaterLot(1, in, tin, &nb, nullptr, tout), 0xF800);
  tin[0] = 0;
  nb = 1;
  EXPECT_EQ(KOB_FormaterLot(1, in, tin, &nb, out, tout), 0xF803);
  kob::etat_initialisation().usEtatInitialisation = 0xF600;
  tin[0] = e.size();
  nb = 1;
  EXPECT_EQ(KOB_FormaterLot(1, in, tin, &nb, out, tout), 0xF600);
  EXPECT_EQ(nb, 0);
}

// A script's warning (0xFExx) lets the batch be built whole: the output is the one built
// without it, and the first warning is the status.
TEST_F(FormatageLot, a_script_warning_still_builds_the_whole_batch) {
  const Resultat attendu = formater(lot());
  ASSERT_EQ(attendu.statut, 0);
  struct Cas {
    const char* nom;
    int reglage, valeur;
  } const cas[] = {
      {"batch type", STATUT_TYPE_LOT, 0xFE01},
      {"B2 check", STATUT_CTRL_B2, 0xFE02},
      {"every default value", STATUT_MEF_LOT, 0xFE03},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(0, 0);
    regler(c.reglage, c.valeur);
    const Resultat r = formater(lot());
    EXPECT_EQ(r.statut, c.valeur);
    EXPECT_EQ(r.blocs, 1);
    EXPECT_EQ(r.sortie, attendu.sortie);
  }
  regler(0, 0);
  regler(STATUT_MEF_LOT, 0xFE03);
  regler(STATUT_CTRL_B2, 0xFE02);
  EXPECT_EQ(formater(lot()).statut, 0xFE02) << "the first warning";
}

// The seal is written only into a field 2 that holds its 32 bytes.
TEST_F(FormatageLot, refuses_to_seal_into_a_field_too_short) {
  ParamApp* sceau = nullptr;
  for (uint16_t i = 0; i < g_usNbPosteTabParam; ++i)
    if (g_stParamApp[i].pcValeurParDefaut != nullptr &&
        std::string(g_stParamApp[i].pcValeurParDefaut) == "SCEAU") {
      sceau = &g_stParamApp[i];
      break;
    }
  ASSERT_NE(sceau, nullptr);
  char court[] = "COURT";
  char* avant = sceau->pcValeurParDefaut;
  sceau->pcValeurParDefaut = court;
  sceau->ucLgChamp = 16;
  const Resultat r = formater(lot());
  sceau->pcValeurParDefaut = avant;
  sceau->ucLgChamp = 32;
  EXPECT_EQ(r.statut, 0xFFFF);
}

// Portions: a default of value type 0x1C adds nothing; an offset past a short field gives one
// space padded to the output length; a calculated value of 0 is "0" padded by its type; a part
// of a field stops at the field's end.
TEST_F(FormatageLot, portions_of_the_output_engine) {
  char appelant[] = "APPELANT";
  char sceau[] = "SCEAU";
  EnPlaceDuChargement<ConstGrpOut> t300(g_stConstGrpOut, g_usNbPosteTabGroupOut,
                                        {{51, 11, 3, 0, 1, 0}, {51, 11, 3, 32, 1, 1},
                                         {51, 14, 3, 0, 4, 2}});
  EnPlaceDuChargement<ParamApp> t301(
      g_stParamApp, g_usNbPosteTabParam,
      {{10, 1, 0, 0, 0, 6, nullptr, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 3, sceau, 0, 0, 0, 32},
       {0, 0, 0, 0, 0, 0x1C, appelant, 0, 0, 0, 8},
       {13, 1, 1, 20, 2, 3, nullptr, 0, 0, 0, 3},
       {0, 0, 0, 0, 0, 1, nullptr, 1, 0, 0, 3},
       {13, 1, 1, 7, 9, 3, nullptr, 0, 0, 0, 4}});
  // No invoice in the batch: the invoice count is 0.
  const Resultat r = formater(concat({groupe(10, {partie({"1A"})}), groupe(13, {octets("123456789"), NOM})}));
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(champ_de(r.sortie, 11, 1).size(), 128u);
  EXPECT_EQ(champ_de(r.sortie, 14, 1), octets("   000" "89  "));
}

TEST(FoldingTable, folds_latin1_to_capitals_digits_and_spaces) {
  Octets tout(256);
  for (int i = 0; i < 256; ++i) tout[i] = static_cast<uint8_t>(i);
  kob::usLOTConverEtenduEnAlpha(tout.data(), tout.size());
  const auto attendu = [](int c) -> char {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<char>(c);
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
    const std::string accents =
        "AAAAAAACEEEEIIIIDNOOOOO OUUUUY B"   // 0xC0-0xDF
        "AAAAAAACEEEEIIIIDNOOOOO OUUUUY Y";  // 0xE0-0xFF
    return c >= 0xC0 ? accents[c - 0xC0] : ' ';
  };
  for (int c = 0; c < 256; ++c) EXPECT_EQ(tout[c], static_cast<uint8_t>(attendu(c))) << c;
}

// A lock the framework still holds (fleet tracking's history file) is released on leaving,
// failure included.
TEST_F(FormatageLot, releases_a_lock_still_held) {
  const std::string chemin = racine_ / "historique";
  FILE* fichier = nullptr;
  ASSERT_EQ(kob::usKOB_OuvrirVerrouillerFichier(chemin.c_str(), "w", &fichier, 10, 0), 0);
  kob::etat_parc().pvFichier = fichier;
  ASSERT_EQ(kob::etat_portabilite().bIsFichierVerrouille, 1);
  EXPECT_EQ(formater(lot(), 2).statut, 0xF802);
  EXPECT_EQ(kob::etat_portabilite().bIsFichierVerrouille, 0);
  EXPECT_EQ(kob::etat_parc().pvFichier, nullptr);
  const int fd = open(chemin.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock is free again";
  close(fd);
}

}  // namespace
