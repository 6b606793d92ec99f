// Tables, the row factory and the row classes of the act index, code lists, grids and
// modifier and tariff-rule histories; the norm's values come from fixtures/vod/norme.
#include <gtest/gtest.h>

#include <string>

#include "constructeur_vod.h"
#include "lignes_acces.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "cas_lignes_test.h"
#include "norme_test.h"

namespace {

using namespace vod::test;

// The cases for one table mostly differ from a good row in a single field, so the expected message
// shows which check refused it. Several pairs sit on a limit: offset 16 passes and 17 does not,
// because the row is the whole file; a modifier coefficient of 1 passes and 0.99 does not. A date
// of zeros is accepted as an end but refused as a start, and 20100231 is refused because February
// has no 31st.
TEST(LignesTable, each_row_class_refuses_a_bad_field_and_writes_back_a_good_row) {
  // Each entry gives the table number, one row in the fixture notation and the expected error
  // text, null for a row that must be accepted. A case for a new check belongs beside the good row
  // of the same table, so that the pair isolates the field.
  const CasLigne cas[] = {
      // Table 0: an optional code; the offset must lie in the file (the row is the file here).
      {0, "F13:\"AAFA001\" L:0", nullptr},
      {0, "F13:\"\" L:16", nullptr},
      {0, "F13:\"aAFA001\" L:0", "ERREUR : Code acte invalide, Code retour Index::lireLigne : 0xD640"},
      {0, "F13:\"AA FA001\" L:0", "ERREUR : Code acte invalide"},
      {0, "F13:\"AAFA-01\" L:0", "ERREUR : Code acte invalide"},
      {0, "F13:\"AAFA001\" L:17", "la position des donnees de l'acte est hors du fichier"},
      {30, "F13:\"AAFA001\" L:1", nullptr},
      {30, "F13:\"\" L:1", "ERREUR : code acte incorrect, Code retour ActeIndexe::lireLigne : 0xD640"},
      {30, "F13:\"AAFA001\" L:0", "ERREUR : le masque champs concernes ne doit pas etre nul"},
      {31, "L:11 V:\"Cerveau\" L:1 V:", nullptr},
      {31, "L:11 V: L:1 V:\"n\"", "ERREUR : libelle non renseigne"},
      {31, "L:11 V:\"Cerveau\" S:1", "ERREUR de lecture code pere, Code retour Arborescence::lireLigne"},
      {32, "S:0 S:0", nullptr},
      {33, "V:\"ADC\" V:\"Actes de chirurgie\"", nullptr},
      {33, "V: V:\"x\"", "ERREUR : valeur du code non renseigne"},
      {33, "V:\"x\" V:", "ERREUR : libelle du code non renseigne"},
      {14, "F3:\"ADC\" J:20100101 J:00000000", nullptr},
      {14, "F3:\"ADC\" J:20100101 J:20100231", "ERREUR : date de fin invalide"},
      {14, "F3:\"AdC\" J:20100101 J:00000000", "ERREUR : code regroupement incorrect"},
      {14, "F3:\"ADC\" J:00000000 J:00000000", "ERREUR : date debut invalide"},
      {1, "C:\"1\" S:0 S:3", nullptr},
      {1, "C:\" \" S:0 S:3", "ERREUR : code association incorrect"},
      {60, "S:1 S:0 S:0", nullptr},
      {2, "J:20100101 J:00000000 D:0", nullptr},
      {2, "J:20100101 J:20141231 D:-0.5", "ERREUR : coefficient invalide"},
      {2, "J:20100101 J:20140231 D:1", "ERREUR : date de fin invalide"},
      {63, "S:1 F117:\"Secteur 1\"", nullptr},
      {63, "S:1 F100:\"Secteur 1\"", "ERREUR : libelle invalide, Code retour ContextPS::lireLigne"},
      {64, "S:2 F117:\"\"", nullptr},
      {65, "S:1 S:2 S:0 S:0", nullptr},
      {66, "S:1 J:20150701 J:00000000", nullptr},
      {66, "S:1 J:20150701 J:20150231", "ERREUR : date fin incorrecte"},
      {67, "S:1 F100:\"Grille 1\" F250:\"Definition\"", nullptr},
      {67, "S:1 F100:\"Grille 1\" F200:\"\"", "ERREUR : definition invalide"},
      {68, "F3:\"C1 \"", nullptr},
      {68, "F2:\"C1\"", "ERREUR de lecture code grille"},
      {23, "J:20100101 J:00000000 C:\"X\" S:0 C:\"A\" S:5", nullptr},  // any capital loads
      {23, "J:20100101 J:00000000 C:\"a\" S:0 C:\"A\" S:5", "ERREUR : Code unite de temps age min incorrect"},
      {23, "J:20100101 J:00000000 C:\"A\" S:0 C:\" \" S:5", "ERREUR : Code unite de temps age max incorrect"},
      {25, "J:20100101 J:00000000 C:\"O\" C:\"N\"", nullptr},
      {25, "J:20100101 J:00000000 C:\"o\" C:\"N\"", "ERREUR : Booleen Top controle coherence incorrect"},
      {25, "J:20100101 J:00000000 C:\"O\" C:\"X\"", "ERREUR : Booleen Top presence multiple incorrect"},
      {26, "J:20100101 J:00000000 D:0 D:1", nullptr},
      {26, "J:20100101 J:00000000 D:0 D:0.99", "le coefficient modificateur doit etre superieur ou egal a 1"},
      {26, "J:20100101 J:00000000 D:-0.01 D:1", "le forfait modificateur doit etre superieur ou egal a zero"},
      {26, "J:20100101 J:00000000 D:0 D:-1", "ERREUR : coefficient invalide"},
      {27, "J:20100101 J:00000000 C:\"F\"", nullptr},
      {27, "J:00000000 J:00000000 C:\"F\"", "ERREUR : date de debut invalide"},
      {27, "J:20100101 J:00000000 C:\"f\"", "ERREUR : code modificateur OC invalide"},
      {4, "J:20100101 J:00000000 D:0.5", nullptr},
      {4, "J:20100101 J:00000000 D:-0.5", "ERREUR : coefficient invalide"},
  };
  verifierLignes(cas);
}

// Changes one object after copying it and looks at the other, which would reveal a shared string
// or a shared act level. The last lines check the values held by rows that were built without
// being read.
TEST(LignesTable, copies_are_deep_and_independent) {
  LibelleCode a("ADC", "Actes de chirurgie");
  LibelleCode b(a);
  a.copyLibelle("autre");
  EXPECT_EQ(b.libelle.value_or(""), "Actes de chirurgie");
  Index i;
  // The act data sit behind an owning pointer, so copying the index has to build a second object.
  // The two addresses are compared first, then the source is cleared and the copy must still hold
  // its one activity.
  i.donneesActe = std::make_unique<NiveauActe>(1, 1);
  Index j(i);
  ASSERT_TRUE(j.donneesActe);
  EXPECT_NE(j.donneesActe.get(), i.donneesActe.get());
  i.clearDonneesActe();
  EXPECT_EQ(j.donneesActe->activites.size(), 1u);
  // Self-assignment: an assignment that released its own data before cloning the source would have
  // nothing left to clone, and the next check would find a null pointer.
  j = j;
  ASSERT_TRUE(j.donneesActe);
  // Copying from null is the way to empty the field, not an error; `i` was already cleared above,
  // so this also covers null over null.
  i.copyDonneesActe(nullptr);
  EXPECT_FALSE(i.donneesActe);
  // These three history rows start at coefficient 1 and not 0, so a row that was never filled
  // differs from one that was read with a zero coefficient.
  EXPECT_DOUBLE_EQ(HistoriqueValeurModificateur().coefficient, 1.0);
  EXPECT_DOUBLE_EQ(HistoriqueRegleTarifaire().coefficient, 1.0);
  EXPECT_DOUBLE_EQ(HistoriqueAssociationNonPrevue().coefficient, 1.0);
}

// Builds tables without reading any row and checks what the constructor decides alone. The mode
// matters as much as the identifier: "035" is refused in reference mode and loaded in mode 0. A
// refused table drops its announced 4 rows to 0, while a deferred one keeps the count for the
// later load.
TEST(Table, takes_its_state_from_the_identifier_and_the_file) {
  struct Cas {
    const char* id;
    unsigned char mode;
    uint64_t lignes;
    int32_t etat;
    uint64_t lignesGardees;
  } cas[] = {{"015", Table::MODE_REFERENCE, 4, Table::NON_ACCEPTEE, 0},
             {"028", Table::MODE_REFERENCE, 4, Table::NON_ACCEPTEE, 0},
             {"069", Table::MODE_REFERENCE, 4, Table::NON_ACCEPTEE, 0},
             {"035", Table::MODE_REFERENCE, 4, Table::NON_ACCEPTEE, 0},
             {"030", Table::MODE_REFERENCE, 4, Table::DIFFEREE, 4},
             {"031", Table::MODE_REFERENCE, 4, Table::DIFFEREE, 4},
             {"058", Table::MODE_REFERENCE, 4, Table::DIFFEREE, 4},
             {"001", Table::MODE_REFERENCE, 4, Table::CHARGEE, 4},
             {"001", Table::MODE_REFERENCE, 0, Table::CHARGEE, 0},
             {"034", 0, 4, Table::NON_ACCEPTEE, 0},
             {"000", 0, 4, Table::NON_ACCEPTEE, 0},
             {"035", 0, 4, Table::CHARGEE, 4},
             {"043", 0, 0, Table::CHARGEE, 0},
             {"044", 0, 4, Table::NON_ACCEPTEE, 0}};
  for (const Cas& c : cas) {
    // 1000 bytes is ample for 4 rows, so the limit on the row count, tested separately below, does
    // not interfere with the state. For "030" the result is DIFFEREE, 4 rows, position 1234 and no
    // row object.
    Table t(c.id, c.lignes, 1234, c.mode, 1000);
    EXPECT_EQ(t.etatTable(), c.etat) << c.id;
    EXPECT_EQ(t.nombreLignes(), c.lignesGardees) << c.id;
    // The position is kept just for a deferred table, which has to find its rows again later; the
    // other states report 0.
    EXPECT_EQ(t.positionDonnees(), c.etat == Table::DIFFEREE ? 1234 : 0) << c.id;
    // No read has taken place, so a row found here was created by the constructor. Deferred and
    // refused tables give null, as does a loaded table of no row.
    EXPECT_EQ(t.ligne(0) != nullptr, c.etat == Table::CHARGEE && c.lignes > 0) << c.id;
  }
  // A table of no row reads nothing.
  Table vide("001", 0, 0, Table::MODE_REFERENCE, 0);
  // The file holds no byte at all, so success here means that the empty table asked the reader for
  // nothing.
  Fichier f = lecture("");
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  EXPECT_EQ(vide.lireTable(&l), vod::VOD_OK);
  // The factory refuses the identifiers without a row class.
  for (unsigned short id : {15, 28, 69, 500}) {
    // A new table is used for each identifier because a refusal marks the table itself as not
    // accepted, besides leaving the row pointer empty; a shared table would carry the mark into
    // the next turn.
    Table t(static_cast<unsigned short>(1));
    std::unique_ptr<LigneTable> ligne;
    t.creerLigneTable(id, ligne);
    EXPECT_FALSE(ligne) << id;
    EXPECT_EQ(t.etatTable(), Table::NON_ACCEPTEE) << id;
  }
}

// A row count comes from the file and may be far larger than the data behind it. It has to be
// compared with the byte size before any array is allocated, both for tables read at once and for
// deferred ones.
TEST(Table, a_count_beyond_its_bytes_is_refused_without_allocating) {
  // Four billion rows announced for a table of 10 bytes: no array, a format error.
  TraceCapturee trace;
  // The count falls to 0 in the constructor, yet the read below must still fail. The table
  // therefore has to remember the refusal, since a table that really announces 0 rows reads with
  // VOD_OK.
  Table t("001", 4000000000ULL, 0, Table::MODE_REFERENCE, 10);
  EXPECT_EQ(t.nombreLignes(), 0u);
  // The file does contain the ten announced bytes, so the error comes from the count and not from
  // reaching the end of the file.
  Fichier f = lecture(std::string(10, '1'));
  EnteteReferentiel r;
  Lecteur l(r, f.get());
  EXPECT_EQ(t.lireTable(&l), vod::VOD_ERR_LECTURE);
  EXPECT_TRUE(trace.contient("depasse la taille des donnees de la table"));

  // The same through a file whose header claims 2^32 - 1 rows of table 060.
  const vodbin::Octets o = vodbin::construire("TABLE 060 LIGNES=4294967295\nLIGNE S:1 S:0 S:0\n");
  const std::string octets(o.begin(), o.end());
  Fichier g = lecture(octets);
  EnteteReferentiel e;
  Lecteur lg(e, g.get());
  // The headers are read in file order: the one of the file first, then the one of the table,
  // which yields the identifier, the count and the start of the rows. The reader then also knows
  // the byte size passed to the table below.
  ASSERT_EQ(lg.lireEnteteRef(), vod::VOD_OK);
  // Three digits and the terminating zero.
  char id[4];
  uint32_t lignes = 0;
  long debut = 0;
  ASSERT_EQ(lg.lireEnteteTable(id, lignes, debut), vod::VOD_OK);
  Table grande(id, lignes, debut, Table::MODE_REFERENCE, lg.tailleDonnees());
  EXPECT_EQ(grande.lireTable(&lg), vod::VOD_ERR_LECTURE);

  // A deferred table whose count cannot fit in the rest of the file stays deferred.
  Table differee("030", 1000000, static_cast<int64_t>(octets.size()) - 6, Table::MODE_REFERENCE, 6);
  Fichier h = lecture(octets);
  EXPECT_EQ(differee.chargerTable(30, e, h.get()), vod::VOD_ERR_LECTURE);
  EXPECT_EQ(differee.etatTable(), Table::DIFFEREE);
  EXPECT_EQ(differee.nombreLignes(), 1000000u);
}

// Loads one table object twice: first from a file too short for it, then from the same path once
// the rows are there. The failed attempt must change neither the state, the position nor the
// count, because the second attempt relies on all three.
TEST(Table, a_deferred_table_past_the_end_stays_deferred_and_loads_after_repair) {
  const std::string norme = octets_norme();
  TablesLues tables(norme);
  const EnteteTable e30 = tables.entetes.at(30);
  ASSERT_EQ(tables.table(30)->etatTable(), Table::DIFFEREE);
  ASSERT_EQ(tables.table(30)->nombreLignes(), e30.lignes);
  // The raw bytes of the rows of table 30, without the table header; they are appended later at
  // the place the table expects.
  const std::string lignes30 = norme.substr(static_cast<std::size_t>(e30.debut), e30.taille);

  // The rows are said to be 100 bytes past the end of the file.
  const int64_t position = static_cast<int64_t>(norme.size()) + 100;
  // Declared outside the block below, so that the object which failed is the very one that loads
  // afterwards.
  Table t("030", e30.lignes, position, Table::MODE_REFERENCE, e30.taille);
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "table_v2.vod";
  thelvane::test::ecrire_fichier(chemin, norme);
  {
    // Opened in an inner block so that this handle is gone before the file is rewritten under the
    // same name.
    Fichier f(std::fopen(chemin.c_str(), "rb"));
    EXPECT_NE(t.chargerTable(30, tables.entete, f.get()), vod::VOD_OK);
    EXPECT_EQ(t.etatTable(), Table::DIFFEREE);
    // A failed load must leave no partly filled rows within reach.
    EXPECT_EQ(t.ligne(0), nullptr);
    TraceCapturee trace;
    t.dump(vod::MODULE_CHARGEMENT);
    // The dump still announces the full count although no row exists in memory, so it must not use
    // that count to walk through rows; the next check confirms that no row is printed.
    EXPECT_TRUE(trace.contient("Nombre de lignes  : " + std::to_string(e30.lignes)));
    EXPECT_FALSE(trace.contient("LIGNE D'INDICE"));
  }
  // Repaired: the rows now stand where the table says.
  thelvane::test::ecrire_fichier(chemin, norme + std::string(100, '\0') + lignes30);
  Fichier f(std::fopen(chemin.c_str(), "rb"));
  ASSERT_EQ(t.chargerTable(30, tables.entete, f.get()), vod::VOD_OK);
  EXPECT_EQ(t.etatTable(), Table::CHARGEE);
  // Once the rows are in memory the position goes back to 0, as for a table loaded from the start.
  EXPECT_EQ(t.positionDonnees(), 0);
  ASSERT_EQ(t.nombreLignes(), e30.lignes);
  const auto* premiere = dynamic_cast<ActeIndexe*>(t.ligne(0));
  ASSERT_NE(premiere, nullptr);
  // The field is 13 characters wide, so the seven characters of the code are followed by six
  // spaces, and reading keeps them.
  EXPECT_EQ(premiere->codeActe.texte(), "AAFA001      ");  // t030_actes_indexes.txt
  EXPECT_EQ(premiere->champsConcernes, 3u);
}

// Reads the reference file, writes each listed table again and compares bytes, so a field lost,
// reordered or changed in width by either direction shows up. Tables 30 and 31 are not in the
// list; table 30 is deferred in this mode and its rows are not in memory.
TEST(Table, writes_back_the_norms_tables_byte_for_byte) {
  const std::string norme = octets_norme();
  TablesLues tables(norme);
  for (unsigned short id : {0, 1, 2, 4, 14, 23, 25, 26, 27, 32, 33, 60, 63, 64, 65, 66, 67, 68}) {
    Table* t = tables.table(id);
    ASSERT_NE(t, nullptr) << id;
    const EnteteTable& e = tables.entetes.at(id);
    uint16_t statut = 0;
    const std::string ecrite = ecrit([&](Ecrivain& w) { return t->ecrireTable(&w); }, statut);
    EXPECT_EQ(statut, vod::VOD_OK) << id;
    // The recorded start points at the first row, while the writer also produces the table header.
    // The comparison therefore begins 11 bytes earlier and covers 11 bytes more than the row data.
    EXPECT_EQ(ecrite, norme.substr(static_cast<std::size_t>(e.debut) - 11, e.taille + 11)) << id;
  }
}

// Follows the links between tables: an association leads to its block of grids, a grid to its
// block of dated coefficients, a tariff context to its dated grids. The searches need the loaded
// tables, hence the last argument, and the rows they return belong to those tables.
TEST(LignesGrilles, find_the_grid_and_the_coefficient_in_force) {
  TablesLues n(octets_norme());
  // t001/t060/t002: association 1 has grids 1 and 2; grid 1 holds 1 from 2020, 0.75 from
  // 01/07/2015 to 2019, 0.5 from 2010 to 30/06/2015.
  auto& asso1 = n.ligne<AssociationNonPrevue>(1, 0);
  AssoGrille* grille = nullptr;
  // Starts at a value the search should not return, so the check below proves that it was written.
  unsigned long position = 99;
  ASSERT_EQ(asso1.rechercherGrille(1, &grille, position, &n), vod::VOD_OK);
  EXPECT_EQ(position, asso1.positionPremiereGrille);
  // The dates stand on both sides of each change: 30/06/2015 still gives 0.5 and 01/07/2015
  // already gives 0.75. 2030 falls in the period without an end, and 31/12/2009 is the day before
  // the first period.
  struct Cas {
    Date date;
    uint16_t statut;
    double coefficient;
  } cas[] = {{Date(2015, 6, 30), vod::VOD_OK, 0.5},  {Date(2015, 7, 1), vod::VOD_OK, 0.75},
             {Date(2019, 12, 31), vod::VOD_OK, 0.75}, {Date(2030, 1, 1), vod::VOD_OK, 1},
             {Date(2009, 12, 31), vod::VOD_ERR_HISTORIQUE, 0}};
  for (const Cas& c : cas) {
    // Set to null on each turn; otherwise a row found for the previous date could hide a failed
    // search.
    HistoriqueAssociationNonPrevue* h = nullptr;
    EXPECT_EQ(grille->rechercherHistoriqueAssociationNP(c.date, &h, &n), c.statut) << c.date.lireValeur();
    if (c.statut == vod::VOD_OK) EXPECT_DOUBLE_EQ(h->coefficient, c.coefficient) << c.date.lireValeur();
    else EXPECT_EQ(h, nullptr);
  }
  // A grid the association does not have: not found, the position just past its block.
  grille = nullptr;
  EXPECT_EQ(asso1.rechercherGrille(3, &grille, position, &n), vod::VOD_ERR_HISTORIQUE);
  EXPECT_EQ(grille, nullptr);
  EXPECT_EQ(position, static_cast<unsigned long>(asso1.positionPremiereGrille + asso1.nombreGrilles));
  // Association 2, grid 2: no history at all. Association 3: overlapping periods, the first wins.
  ASSERT_EQ(n.ligne<AssociationNonPrevue>(1, 1).rechercherGrille(2, &grille, &n), vod::VOD_OK);
  HistoriqueAssociationNonPrevue* h = nullptr;
  EXPECT_EQ(grille->rechercherHistoriqueAssociationNP(Date(2020, 1, 1), &h, &n), vod::VOD_ERR_HISTORIQUE);
  ASSERT_EQ(n.ligne<AssociationNonPrevue>(1, 2).rechercherGrille(1, &grille, &n), vod::VOD_OK);
  // The coefficient found is 0, a real value of the first matching row. The status, not the
  // coefficient, tells a match from a miss.
  ASSERT_EQ(grille->rechercherHistoriqueAssociationNP(Date(2016, 1, 1), &h, &n), vod::VOD_OK);
  EXPECT_DOUBLE_EQ(h->coefficient, 0);

  // t065/t066: contexts (1, 1) had grid 3 until 30/06/2015, grid 1 since; (2, 2) has none.
  HistoGrilleTar* g = nullptr;
  const auto& ps1bn1 = n.ligne<ConTarifaire>(65, 0);
  ASSERT_EQ(ps1bn1.rechercherGrilleTarifaire(Date(2015, 6, 30), &g, &n), vod::VOD_OK);
  EXPECT_EQ(g->codeGrille, 3);
  ASSERT_EQ(ps1bn1.rechercherGrilleTarifaire(Date(2015, 7, 1), &g, &n), vod::VOD_OK);
  EXPECT_EQ(g->codeGrille, 1);
  // A tariff context without a grid at the date answers VOD_ERR_ABSENT, whereas the association
  // searches above answer VOD_ERR_HISTORIQUE; callers must not test for one in place of the other.
  EXPECT_EQ(ps1bn1.rechercherGrilleTarifaire(Date(2009, 1, 1), &g, &n), vod::VOD_ERR_ABSENT);
  EXPECT_EQ(n.ligne<ConTarifaire>(65, 2).rechercherGrilleTarifaire(Date(2020, 1, 1), &g, &n),
            vod::VOD_ERR_ABSENT);
}

// A parent row stores the first position and the length of its block in a child table, and the
// control compares the end of that block with the child's row count. The pairs are 1 with 60, 60
// with 2, 65 with 66 and 32 with 33.
TEST(LignesGrilles, table_controls_refuse_blocks_past_their_child_table) {
  TablesLues n(octets_norme());
  const Table* t60 = n.table(60);
  const Table* t2 = n.table(2);
  const Table* t66 = n.table(66);
  const Table* t33 = n.table(33);
  // The norm passes every control.
  for (uint64_t i = 0; i < n.table(1)->nombreLignes(); ++i)
    EXPECT_EQ(n.ligne<AssociationNonPrevue>(1, i).controlerLigne(t60), vod::VOD_OK);
  for (uint64_t i = 0; i < t60->nombreLignes(); ++i)
    EXPECT_EQ(n.ligne<AssoGrille>(60, i).controlerLigne(t2), vod::VOD_OK);
  for (uint64_t i = 0; i < n.table(65)->nombreLignes(); ++i)
    EXPECT_EQ(n.ligne<ConTarifaire>(65, i).controlerLigne(t66), vod::VOD_OK);
  for (uint64_t i = 0; i < n.table(32)->nombreLignes(); ++i)
    EXPECT_EQ(n.ligne<Codes>(32, i).controlerLigne(t33), vod::VOD_OK);

  TraceCapturee trace;
  // A new association has no grid, and here an empty block is an error. The three other row
  // classes below accept a count of 0.
  AssociationNonPrevue sans;
  sans.codeAssociation = '4';
  EXPECT_EQ(sans.controlerLigne(t60), vod::VOD_ERR_LECTURE);
  EXPECT_TRUE(trace.contient("ERREUR : Le nombre de grilles ne doit pas etre nul"));
  AssociationNonPrevue trop;
  // Positions count from 0, so the row count is the first position outside the table and a block
  // of one row there ends one row too far.
  trop.positionPremiereGrille = static_cast<uint16_t>(t60->nombreLignes());
  trop.nombreGrilles = 1;
  EXPECT_EQ(trop.controlerLigne(t60), vod::VOD_ERR_LECTURE);
  AssoGrille g;
  g.positionPremierHistorique = static_cast<uint16_t>(t2->nombreLignes());
  EXPECT_EQ(g.controlerLigne(t2), vod::VOD_OK);  // count 0 passes
  g.nombreHistoriques = 1;
  EXPECT_EQ(g.controlerLigne(t2), vod::VOD_ERR_LECTURE);
  ConTarifaire c;
  c.positionPremiereGrille = static_cast<uint16_t>(t66->nombreLignes());
  EXPECT_EQ(c.controlerLigne(t66), vod::VOD_OK);  // count 0 passes
  c.nombreGrilles = 1;
  EXPECT_EQ(c.controlerLigne(t66), vod::VOD_ERR_LECTURE);
  // A code list of no value passes wherever it points; one ending a row past table 33 fails.
  Codes liste;
  // With no value to read the position is never followed, so even one far beyond the table is
  // accepted.
  liste.positionPremiereValeur = 60000;
  EXPECT_EQ(liste.controlerLigne(t33), vod::VOD_OK);
  liste.positionPremiereValeur = static_cast<uint16_t>(t33->nombreLignes());
  liste.nombreValeurs = 1;
  EXPECT_EQ(liste.controlerLigne(t33), vod::VOD_ERR_LECTURE);
  EXPECT_TRUE(trace.contient("Position + nombre valeurs d\xE9passe le nombre de lignes de la table Libelles Codes"));
  // Moved back by one, the block covers exactly the last row: position plus count now equals the
  // row count, which is the largest sum allowed.
  liste.positionPremiereValeur -= 1;
  EXPECT_EQ(liste.controlerLigne(t33), vod::VOD_OK);
}

// Compares a period with an end to one without. Both include their first day; the closed one also
// includes its last day, 31/12/2009, and stops applying on the next.
TEST(LignesAcces, grouping_codes_and_dated_rows_apply_between_both_ends) {
  CodeRegroupement c;
  c.dateDebut = Date(2005, 1, 1);
  c.dateFin = Date(2009, 12, 31);
  // Only the start is set: the default end date means that the row stays in force, as the 2099
  // case shows.
  HistoriqueModificateurOC oc;
  oc.dateDebut = Date(2005, 1, 1);
  struct Cas {
    Date date;
    bool ferme, ouvert;
  } cas[] = {{Date(2004, 12, 31), false, false},
             {Date(2005, 1, 1), true, true},
             {Date(2009, 12, 31), true, true},
             {Date(2010, 1, 1), false, true},
             {Date(2099, 1, 1), false, true}};
  for (const Cas& k : cas) {
    EXPECT_EQ(c.estValide(k.date), k.ferme) << k.date.lireValeur();
    EXPECT_EQ(oc.enVigueur(k.date), k.ouvert) << k.date.lireValeur();
  }
  // List 9 of the norm labels every grouping code of table 14 (t032, t033, t014).
  TablesLues n(octets_norme());
  // List numbers start at 1 and row indexes at 0, so list 9 is row 8. Its values are the rows of
  // table 33 from its first position on, and each grouping code must equal one of them.
  const auto& liste9 = n.ligne<Codes>(32, 8);
  for (uint64_t i = 0; i < n.table(14)->nombreLignes(); ++i) {
    const std::string code = n.ligne<CodeRegroupement>(14, i).codeRegroupement.texte();
    bool trouve = false;
    for (uint16_t k = 0; k < liste9.nombreValeurs; ++k)
      trouve |= n.ligne<LibelleCode>(33, liste9.positionPremiereValeur + k).valeur == code;
    EXPECT_TRUE(trouve) << code;
  }
}

}  // namespace
