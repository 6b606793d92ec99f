// The file formatting over the norm's tables (functions 2 and 46, tables 320 to 322), its
// dictionary and the formatting scripts: the CRF controls, the destination type, the record
// count, the statuses.
#include "formatage_fichier.h"

#include "allocation_kob.h"
#include "essai_formatage.h"
#include "tables_reference.h"

namespace {

using namespace kob::test;

// A batch whose header record announces the professional's number at its offset 1.
Octets lot(const std::string& annonce) {
  Octets entete = enregistrement("0A", {{1, annonce}});
  return concat({entete, partie({"2A", "1A", "5A"}), enregistrement("9A")});
}

// A batch of `n` records: the header announcing the number, then invoice records.
Octets lot_de(int n, const std::string& annonce) {
  Octets enr = enregistrement("0A", {{1, annonce}});
  for (int i = 1; i < n; ++i) enr = concat({enr, enregistrement(i % 5 == 0 ? "5A" : "2A")});
  return enr;
}

// The workstation's request for a file of FSE batches: its grouping key (group 10), its data
// (group 12: reference date, the file name's first two and last four characters, the number of
// batches, their byte volume, the application, the destination type, the destination number whose
// offset 6 holds the regime code) and its emitter (group 14: type, number padded to 14
// characters, mail message). The workstation joins the batches to the file itself; the cases of
// the CRF controls also carry one batch in group 11 (records, seal), which the dictionary lets a
// file of FSE batches hold.
struct Demande {
  std::string destination = "00000001751751";
  std::string type_destinataire{};
  std::string emetteur = "00000123456789";
  std::string volume = "2560";
  std::string cle = "                  DU";
  Octets lot{};
};
Octets fichier(const Demande& d = {}) {
  Octets f = concat({groupe(10, {octets(d.cle)}),
                     groupe(12, {octets("202612140000"), octets("XXR001"), octets("1"),
                                 octets(d.volume), octets("TR"), octets(d.type_destinataire),
                                 octets(d.destination)}),
                     groupe(14, {octets("TP"), octets(d.emetteur), octets("")})});
  if (!d.lot.empty()) f = concat({f, groupe(11, {d.lot, Octets(32, 'S')})});
  return f;
}

// The file of one batch of records `enr`, its byte volume in group 12; its grouping key `cle`.
Octets fichier_de_lot(const Octets& enr, const std::string& cle = "                  DU") {
  return fichier({.volume = std::to_string(enr.size()), .cle = cle, .lot = enr});
}

// The workstation's request for a file of DRE batches: the same groups plus 80, its group 92 of
// the first four fields; its emitter number `emetteur`.
Octets fichier_dre(const std::string& emetteur = "00000123456789") {
  return concat({groupe(90, {octets("                  DU")}),
                 groupe(92, {octets("202612140000"), octets("CTR002"), octets("1"), octets("2560")}),
                 groupe(94, {octets("TP"), octets(emetteur), octets("")})});
}

// The header record the norm's tables build for the default request, its destination type
// `type`: type 000, destination type, emitter type and number, the file name's part, the
// reference date, the application, the destination number, the mail message on 37 characters,
// blanks to 128 bytes.
Octets tete(const std::string& type = "CP") {
  return octets("000" + type + "TP" "00000123456789" "XXR001" "202612140000" "TR" "00000001751751" +
                std::string(37 + 36, ' '));
}

// The trailer record the norm's tables build: the count of the file's B2 records on 128 digits
// (the norm's own last pass makes its first three the type 999).
Octets queue_de(std::size_t enregistrements) {
  const std::string compte = std::to_string(enregistrements);
  return octets(std::string(128 - compte.size(), '0') + compte);
}

struct Resultat {
  uint16_t statut;
  Octets sortie;
};

class FormatageFichier : public Formatage {
 protected:
  Resultat formater(const Octets& entree) {
    uint8_t* sortie = reinterpret_cast<uint8_t*>(1);
    uint64_t taille = 3;
    const uint16_t s = KOB_FormaterFichier(entree.data(), entree.size(), &sortie, &taille);
    Resultat r{s, {}};
    if (sortie != nullptr) {
      r.sortie.assign(sortie, sortie + taille);
      KOB_LibererZoneMem(sortie);
    } else {
      EXPECT_EQ(taille, 0u);
    }
    if (s != 0 && s >> 8 != 0xFE) {
      EXPECT_EQ(sortie, nullptr);
    }
    return r;
  }
};

// Group 20: the header record, its destination type that of regime 01 read at offset 6 of the
// destination number (table 320: "CPAM", its first 2 characters); group 21: the trailer record,
// 2560 bytes being 20 records, plus the header and the trailer. The output keeps its allocated
// size: group 20 (2 + 2 + 2 + 128) and group 21 (2 + 3 + 3 + 128 + 256).
TEST_F(FormatageFichier, formats_a_file_of_fse_batches) {
  const Resultat r = formater(fichier());
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie.size(), 134u + 392u);
  EXPECT_EQ(champ_de(r.sortie, 20, 1), tete());
  EXPECT_EQ(champ_de(r.sortie, 21, 1), queue_de(22));
  EXPECT_EQ(lu(0), 1) << "the volume check got the file kind";
  EXPECT_EQ(lu(1), -98) << "the last pass read the output";
  // A destination type given in field 6 is taken as it is.
  EXPECT_EQ(champ_de(formater(fichier({.type_destinataire = "XY"})).sortie, 20, 1), tete("XY"));
}

TEST_F(FormatageFichier, a_regime_absent_from_table_320) {
  // 0x9006 + the fields before group 12: the one of group 10.
  EXPECT_EQ(formater(fichier({.destination = "00000009751751"})).statut, 0x9006 + 1);
}

// Any kind but 1: the rows of function 46 (groups 25 and 26), table 322 and group 92; the size
// still that of function 2. The header record has no destination type, application nor
// destination number: emitter, the file name's part, the reference date, the mail message.
TEST_F(FormatageFichier, a_file_of_dre_batches) {
  regler(TYPE_FICHIER, 2);
  const Resultat r = formater(fichier_dre());
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.sortie.size(), 134u + 392u);
  EXPECT_EQ(champ_de(r.sortie, 25, 1),
            octets("000" "TP" "00000123456789" "CTR002" "202612140000" + std::string(37 + 54, ' ')));
  EXPECT_EQ(champ_de(r.sortie, 26, 1), queue_de(22));
  Octets v;
  EXPECT_FALSE(lire_champ(r.sortie, 20, 1, 1, &v));
  EXPECT_FALSE(lire_champ(r.sortie, 21, 1, 1, &v));
  EXPECT_EQ(lu(0), 2);
  // Its own CRF table: the emitter number of group 94 padded to 14 characters.
  EXPECT_EQ(formater(fichier_dre("12345678900000")).statut, 0xFC01);
  EXPECT_EQ(formater(fichier_dre("123456789")).statut, 0xFFFF);
  // A destination type portion reads field 6 of group 92, not of group 12: a request holding
  // group 12 and its type, and no group 92, has none.
  EnPlaceDuChargement<ConstGrpOut> t300(g_stConstGrpOut, g_usNbPosteTabGroupOut,
                                        {{2, 20, 3, 2, 1, 0}, {46, 25, 3, 2, 1, 0}});
  EnPlaceDuChargement<ParamApp> t301(g_stParamApp, g_usNbPosteTabParam,
                                     {{12, 7, 1, 6, 2, 11, nullptr, 0, 0, 0, 2},
                                      {12, 7, 1, 6, 2, 11, nullptr, 0, 0, 0, 2}});
  EnPlaceDuChargement<ControleCRF> t322(g_stControleCRFDRE, g_usNbPosteTabCtrlCRFDRE, {});
  EXPECT_EQ(formater(fichier({.type_destinataire = "XY"})).statut, 0xFFFF);
  regler(TYPE_FICHIER, 1);
  EXPECT_EQ(champ_de(formater(fichier({.type_destinataire = "XY"})).sortie, 20, 1), octets("XY"));
}

TEST_F(FormatageFichier, crf_controls) {
  // The norm's own control: the emitter number comes padded with "0" to 14 characters, its last
  // nine the whole number.
  EXPECT_EQ(formater(fichier({.emetteur = "00000000000009"})).statut, 0);
  EXPECT_EQ(formater(fichier({.emetteur = "12345678900000"})).statut, 0xFC01);
  EXPECT_EQ(formater(fichier({.emetteur = "123456789"})).statut, 0xFFFF) << "not padded";
  // The batch's header announces the number with its leading zeros removed on both sides.
  EnPlaceDuChargement<ControleCRF> t321(g_stControleCRF, g_usNbPosteTabCtrlCRF,
                                        {{11, 1, 1, 9, 12, 4, 1}});
  EXPECT_EQ(formater(fichier({.lot = lot("000002560")})).statut, 0);
  EXPECT_EQ(formater(fichier({.lot = lot("000002561")})).statut, 0xFC01);
  EXPECT_EQ(formater(fichier({.lot = lot("00002560 ")})).statut, 0xFC01) << "lengths differ";
  // A portion that leaves its field: 125 + 9 bytes past a batch of one 128-byte record; the
  // same place lies inside the usual batch of 640 bytes, where it announces something else.
  g_stControleCRF[0].PositionCRF = 125;
  EXPECT_EQ(formater(fichier_de_lot(lot_de(1, "123456789"))).statut, 0xFFFF);
  EXPECT_EQ(formater(fichier({.lot = lot("123456789")})).statut, 0xFC01);
  // The last portion that fits a batch of 3 records (384 bytes), and one byte further.
  g_stControleCRF[0] = {11, 1, 255, 129, 14, 2, 1};
  EXPECT_EQ(formater(fichier_de_lot(lot_de(3, "123456789"))).statut, 0xFC01) << "inside";
  g_stControleCRF[0].LgPortionCRF = 130;
  EXPECT_EQ(formater(fichier_de_lot(lot_de(3, "123456789"))).statut, 0xFFFF) << "outside";
  // A missing CRF field, a missing CRF group.
  g_stControleCRF[0] = {11, 3, 1, 9, 12, 4, 1};
  EXPECT_EQ(formater(fichier({.lot = lot("000002560")})).statut, 0xFFFF);
  g_stControleCRF[0] = {11, 1, 1, 9, 12, 4, 1};
  EXPECT_EQ(formater(fichier()).statut, 0xB000 + 11) << "no batch in the request: the group's code";
}

// The CRF control reads a batch's records field and the announced field at their whole
// lengths: every batch forms its file, those of a multiple of 256 bytes (2, 4, 6... records)
// as the others, and one whose number differs from the emitter's is refused whatever its size.
// A number announced with zeros before it, and a long input field holding that number after as
// many zeros, pass.
TEST_F(FormatageFichier, batches_of_1_to_20_records_form_their_file) {
  EnPlaceDuChargement<ControleCRF> t321(g_stControleCRF, g_usNbPosteTabCtrlCRF,
                                        {{11, 1, 1, 9, 14, 2, 1}});
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE(std::to_string(n) + " records");
    const Resultat r = formater(fichier_de_lot(lot_de(n, "123456789")));
    ASSERT_EQ(r.statut, 0);
    EXPECT_EQ(r.sortie.size(), 134u + 392u);
    EXPECT_EQ(champ_de(r.sortie, 20, 1), tete());
    EXPECT_EQ(champ_de(r.sortie, 21, 1), queue_de(n + 2)) << "the records plus 2";
    EXPECT_EQ(formater(fichier_de_lot(lot_de(n, "000123456"))).statut, 0xFC01);
  }
  // The number announced against the grouping key (group 10) holding it after many zeros.
  g_stControleCRF[0] = {11, 1, 1, 9, 10, 1, 1};
  for (const std::size_t zeros : {std::size_t{0}, std::size_t{250}, std::size_t{300}}) {
    SCOPED_TRACE(std::to_string(zeros) + " zeros before the number in the input field");
    const std::string cle = std::string(zeros, '0') + "123456789";
    EXPECT_EQ(formater(fichier_de_lot(lot_de(4, "123456789"), cle)).statut, 0);
    EXPECT_EQ(formater(fichier_de_lot(lot_de(4, "123456780"), cle)).statut, 0xFC01);
    // The start of a long field is not the field: the number followed by more digits differs.
    EXPECT_EQ(formater(fichier_de_lot(lot_de(4, "123456789"), cle + std::string(260, '1'))).statut,
              0xFC01);
  }
}

TEST_F(FormatageFichier, output_portions) {
  // The last portion, of output length 0, takes nothing and reserves the room of the second
  // group's header (the size counts rows of one group number as one group).
  char defaut[] = "ABCDEFGHIJ";
  EnPlaceDuChargement<ConstGrpOut> t300(g_stConstGrpOut, g_usNbPosteTabGroupOut,
                                        {{2, 20, 3, 8, 2, 0}, {2, 20, 3, 8, 2, 2}});
  EnPlaceDuChargement<ParamApp> t301(
      g_stParamApp, g_usNbPosteTabParam,
      {{0, 0, 0, 0, 0, 3, defaut, 0, 0, 0, 4},
       {14, 2, 1, 5, 3, 3, nullptr, 0, 0, 0, 4},
       {14, 3, 0, 0, 0, 3, defaut, 0, 0, 0, 10},
       {0, 0, 0, 0, 0, 3, defaut, 0, 0, 0, 0}});
  Resultat r = formater(fichier());
  ASSERT_EQ(r.statut, 0);
  // Two rows of one group number: two groups.
  EXPECT_EQ(champ_de(r.sortie, 20, 1, 1), octets("ABCD" "123 "));
  EXPECT_EQ(champ_de(r.sortie, 20, 1, 2), octets("ABCDEFGHIJ")) << "an empty field takes the default";
  struct Cas {
    const char* nom;
    ParamApp portion;
    uint16_t statut;
  } const cas[] = {
      {"neither input group nor default", {0, 0, 0, 0, 0, 3, nullptr, 0, 0, 0, 4}, 1},
      {"a part longer than its output", {14, 2, 1, 0, 5, 3, nullptr, 0, 0, 0, 4}, 0xFFFF},
      {"a part past its field", {14, 2, 1, 12, 3, 3, nullptr, 0, 0, 0, 4}, 0xFFFF},
      {"a field longer than its output", {14, 2, 0, 0, 0, 3, nullptr, 0, 0, 0, 4}, 0xFFFF},
      {"an absent input group", {13, 1, 0, 0, 0, 3, nullptr, 0, 0, 0, 4}, 0xB00D},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    g_stParamApp[1] = c.portion;
    EXPECT_EQ(formater(fichier()).statut, c.statut);
  }
}

// A script's warning (0xFExx) lets the file be built whole: the output is the one built
// without it, and the first warning is the status.
TEST_F(FormatageFichier, a_script_warning_still_builds_the_whole_file) {
  const Resultat attendu = formater(fichier());
  ASSERT_EQ(attendu.statut, 0);
  struct Cas {
    const char* nom;
    int reglage, valeur;
  } const cas[] = {
      {"input check", STATUT_ZONE_IN, 0xFE11},
      {"volume check", STATUT_VOLUME, 0xFE12},
      {"last pass", STATUT_MEF_FICHIER, 0xFE13},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(0, 0);
    regler(c.reglage, c.valeur);
    const Resultat r = formater(fichier());
    EXPECT_EQ(r.statut, c.valeur);
    EXPECT_EQ(r.sortie, attendu.sortie);
  }
  regler(0, 0);
  regler(STATUT_MEF_FICHIER, 0xFE13);
  regler(STATUT_VOLUME, 0xFE12);
  EXPECT_EQ(formater(fichier()).statut, 0xFE12) << "the first warning";
}

// A field whose length sits on a threshold of the coded lengths (255, 65535) is written with one
// length byte more than a length just below it: the output has the room for it.
TEST_F(FormatageFichier, a_field_of_255_bytes_fits_its_output) {
  for (const uint16_t n : {uint16_t{254}, uint16_t{255}}) {
    SCOPED_TRACE(n);
    std::string valeur(n, 'A');
    EnPlaceDuChargement<ConstGrpOut> t300(g_stConstGrpOut, g_usNbPosteTabGroupOut,
                                          {{2, 20, 3, n, 1, 0}});
    EnPlaceDuChargement<ParamApp> t301(
        g_stParamApp, g_usNbPosteTabParam,
        {{0, 0, 0, 0, 0, 3, valeur.data(), 0, 0, 0, static_cast<uint8_t>(n)}});
    const Resultat r = formater(fichier());
    ASSERT_EQ(r.statut, 0);
    EXPECT_EQ(champ_de(r.sortie, 20, 1), octets(valeur));
  }
}

TEST_F(FormatageFichier, gives_the_status_of_each_case) {
  CaptureTraces traces;
  struct Cas {
    const char* nom;
    int reglage, valeur;
    Octets entree;
    uint16_t statut;
  } const cas[] = {
      {"a group the dictionary lacks", 0, 0, concat({fichier(), groupe(777, {octets("x")})}), 0},
      {"a letter in the byte volume", 0, 0, fichier({.volume = "25A0"}), 0},
      {"an emitter number past 14 characters", 0, 0, fichier({.emetteur = "000001234567890"}), 0},
      {"group 12 without its destination number",
       0,
       0,
       concat({groupe(10, {octets("DU")}),
               groupe(12, {octets("202612140000"), octets("XXR001"), octets("1"), octets("2560"),
                           octets("TR"), octets("")}),
               groupe(14, {octets("TP"), octets("00000123456789"), octets("")})}),
       0},
      {"input refused by its check", STATUT_ZONE_IN, 0xE911, fichier(), 0xE911},
      {"volume refused", STATUT_VOLUME, 0xE912, fichier(), 0xE912},
      {"volume check cannot run", STATUT_VOLUME, -1, fichier(), 0xFFFF},
      {"last pass refused", STATUT_MEF_FICHIER, 0xE913, fichier(), 0xE913},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    regler(0, 0);
    if (c.reglage != 0) regler(c.reglage, c.valeur);
    const Resultat r = formater(c.entree);
    if (c.statut == 0) {
      EXPECT_NE(r.statut, 0);
      EXPECT_EQ(lu(0), -1) << "refused before the scripts";
    } else {
      EXPECT_EQ(r.statut, c.statut);
    }
  }
  EXPECT_TRUE(traces.contient("Erreur durant l'execution du script KOB_FIC_CtrlVolumeEtNbLots "));
  const Octets f = fichier();
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(KOB_FormaterFichier(f.data(), f.size(), nullptr, &taille), 0xF800);
  EXPECT_EQ(KOB_FormaterFichier(f.data(), f.size(), &sortie, nullptr), 0xF800);
  EXPECT_EQ(KOB_FormaterFichier(nullptr, f.size(), &sortie, &taille), 0xF803);
  EXPECT_EQ(KOB_FormaterFichier(f.data(), 0, &sortie, &taille), 0xF803);
  kob::etat_initialisation().usEtatInitialisation = 0xF600;
  EXPECT_EQ(KOB_FormaterFichier(f.data(), f.size(), &sortie, &taille), 0xF600);
}

}  // namespace
