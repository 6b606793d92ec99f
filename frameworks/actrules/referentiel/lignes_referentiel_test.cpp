// The row classes of the speciality, concept, holiday, rule, modifier, tariff-rule, keyword,
// rule-control and zone-description tables: their fields, sizes, controls and lookups, against
// the test norm built from fixtures/vod/norme.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_descriptifs.h"
#include "lignes_grilles.h"
#include "lignes_modificateurs.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_tarifs.h"
#include "lignes_textes.h"
#include "cas_lignes_test.h"
#include "norme_test.h"
#include "texte.h"

namespace {

using namespace vod::test;

// Loads a deferred table of the norm from a real copy of the file.
void charger(TablesLues& n, unsigned short id, const std::string& norme) {
  // The folder is declared before the file handle, and locals are destroyed in reverse order, so
  // the handle goes first and the copy stays on disk as long as it can be read.
  thelvane::test::DossierTemporaire dossier;
  const std::string chemin = dossier / "table_v2.vod";
  thelvane::test::ecrire_fichier(chemin, norme);
  Fichier f(std::fopen(chemin.c_str(), "rb"));
  // ASSERT_EQ leaves only this helper, which is why it returns void. A failed load is reported
  // with the table number, but the calling test carries on with the table still unloaded.
  ASSERT_EQ(n.table(id)->chargerTable(id, n.entete, f.get()), vod::VOD_OK) << id;
}

// Each case is one row in a small notation that can be checked against the row sizes: C is one
// byte, S two, J (a date) and L four, D (a packed number) eight, Fn a text of n bytes, V a text
// closed by a NUL, X raw bytes in hexadecimal. Table 22, for instance, is C and ten S, which gives
// 1 + 10 * 2 = 21 bytes.
TEST(LignesReferentiel, each_row_class_refuses_a_bad_field_and_writes_back_a_good_row) {
  // The third member is the message expected in the trace, and nullptr marks a row that must be
  // accepted. A case that stops short of the last field, or gives it too few bytes, exercises the
  // read error of that field; the others exercise the check on a value that was read in full.
  const CasLigne cas[] = {
      // Zone descriptions.
      {49, "S:1 V:\"Acte\" C:\"A\" S:0 S:2", nullptr},
      {49, "S:1 V:\"Acte\" C:\" \" S:0 S:0", nullptr},
      {49, "S:1 V: C:\"A\" S:0 S:2", "ERREUR : nom de super-groupe non renseigne, Code retour DescriptifSuperGroupe::lireLigne : 0xD640"},
      {49, "S:1 V:\"Acte\" C:\"a\" S:0 S:2", "ERREUR : code fonction VOD incorrect"},
      {53, "S:65535 S:3 S:1 S:99", nullptr},
      {53, "S:65535 S:65535 S:0 S:0", nullptr},
      {53, "S:1 S:2 S:3", "ERREUR de lecture nombre d'occurences maximum"},
      {50, "S:1000 S:0 S:0", nullptr},
      {50, "S:1000 S:0", "ERREUR de lecture nombre de champs"},
      {51, "C:\"A\" C:\"C\" S:1 S:7 S:0 S:0", nullptr},
      {51, "C:\" \" C:\"C\" S:1 S:7 S:0 S:0", "ERREUR : format attendu incorrect"},
      {51, "C:\"A\" C:\"c\" S:1 S:7 S:0 S:0", "ERREUR : type de donnee incorrect"},
      // Speciality classes and concepts.
      {7, "F2:\"1A\" S:0 S:1", nullptr},
      {7, "F2:\"1a\" S:0 S:1", "ERREUR : Classe Specialite incorrect"},
      {7, "F2:\"\" S:0 S:1", "ERREUR : Classe Specialite incorrect"},
      {8, "J:20080301 J:00000000 S:0 S:1", nullptr},
      {8, "J:20080301 J:20000015 S:0 S:1", nullptr},  // a month 0 end is unset, not refused
      {8, "J:20080231 J:00000000 S:0 S:1", "ERREUR : date debut invalide"},
      {8, "J:20080301 J:20230229 S:0 S:1", "ERREUR : date de fin invalide"},
      {6, "J:20100101 J:00000000 F2:\"09\"", nullptr},
      {6, "J:20100101 J:00000000 F2:\"\"", "ERREUR : Code classe specialite incorrect"},
      {19, "S:0 S:0", nullptr},
      {19, "S:0", "ERREUR de lecture nombre d'historiques"},
      {20, "J:20100101 J:00000000 S:0 S:2", nullptr},
      {20, "J:00000000 J:00000000 S:0 S:2", "ERREUR : date debut invalide"},
      // Holidays, rule information, obligation dates, indicator exceptions.
      {11, "F3:\"0\" S:0 S:4", nullptr},
      {11, "F3:\"\" S:0 S:4", "ERREUR : code caisse incorrect"},
      {11, "F3:\"9 7\" S:0 S:4", "ERREUR : code caisse incorrect"},
      {12, "J:00000000 C:\"V\" J:20060101 J:00000000", nullptr},
      {12, "J:20050230 C:\"F\" J:20050101 J:00000000", "ERREUR : date jour ferie specifique incorrecte"},
      {12, "J:20050101 C:\" \" J:20050101 J:00000000", "ERREUR : type de jour incorrect"},
      {12, "J:20050101 C:\"F\" J:00000000 J:00000000", "ERREUR : date debut invalide"},
      {34, "F9:\"ASSO00001\" V:\"Message %s\" V: C:\"B\" F10:\"RGASSO01\" C:\"F\"", nullptr},
      {34, "F9:\"ASSO00001\" V: V:\"x\" C:\"B\" F10:\"RGASSO01\" C:\" \"", nullptr},
      {34, "F9:\"\" V: V: C:\"B\" F10:\"RGASSO01\" C:\" \"", "ERREUR : Code identifiant regle invalide"},
      {34, "F9:\"ASSO00001\" V: V: C:\" \" F10:\"RGASSO01\" C:\" \"", "ERREUR : type de regle invalide"},
      {34, "F9:\"ASSO00001\" V: V: C:\"B\" F10:\"RG-ASSO\" C:\" \"", "ERREUR : Reference regle CdC invalide"},
      {34, "F9:\"ASSO00001\" V: V: C:\"B\" F10:\"RGASSO01\" C:\"f\"", "ERREUR : indicateur de forcage invalide"},
      {17, "F2:\"1\" J:20060101", nullptr},
      {17, "F2:\"\" J:20060101", "ERREUR : code specialite incorrect"},
      {17, "F2:\"01\" J:00000000", "ERREUR : date obligation incorrecte"},
      {56, "C:\" \" S:0 S:0", nullptr},
      {56, "C:\"-\" S:0 S:0", "ERREUR : code indicateur forcage a combiner incorrect"},
      // Modifiers.
      {22, "C:\"F\" S:0 S:1 S:0 S:2 S:0 S:1 S:0 S:2 S:0 S:1", nullptr},
      {22, "C:\" \" S:0 S:1 S:0 S:2 S:0 S:1 S:0 S:2 S:0 S:1", "ERREUR : code modificateur incorrect, Code retour Modificateur::lireLigne : 0xD640"},
      {22, "C:\"F\" S:0 S:1 S:0 S:2 S:0 S:1 S:0 S:2 S:0", "ERREUR de lecture nombre historiques OC"},
      {24, "C:\"U\" J:20150701 J:20191231", nullptr},
      {24, "C:\"u\" J:20150701 J:20191231", "ERREUR : code modificateur incorrect"},
      {24, "C:\"U\" J:20150001 J:20191231", "ERREUR : date d'effet invalide"},
      {24, "C:\"U\" J:20150701 J:20190431", "ERREUR : date de fin invalide"},
      {62, "S:1 S:0 S:0", nullptr},
      {62, "S:1 S:0", "ERREUR de lecture nombre historiques valeur"},
      {18, "J:20150701 J:00000000 S:4", nullptr},
      {18, "J:20150701 J:20240015 S:4", nullptr},
      {18, "J:20150701 J:20240230 S:4", "ERREUR : date de fin invalide"},
      {44, "J:20150701 J:00000000 S:2", nullptr},
      {44, "J:20150701 J:00000000 C:2", "ERREUR de lecture du nombre de modificateurs transmissibles"},
      // Tariff rules, thresholds, reductions.
      {3, "C:\"1\" S:0 S:2", nullptr},
      {3, "C:\"a\" S:0 S:2", "ERREUR : code regle tarifaire incorrect"},
      {61, "S:1 S:0 S:0", nullptr},
      {61, "S:1 S:0", "ERREUR de lecture nombre Historiques"},
      {10, "J:20150701 J:00000000 D:120 D:96 D:96.5 D:97", nullptr},
      {10, "J:20150701 J:20240231 D:120 D:96 D:96.5 D:97", "ERREUR : date de fin invalide"},
      {10, "J:20150701 J:00000000 D:120 D:96 D:96.5", "ERREUR de lecture Seuil Guyane"},
      {13, "J:20150701 J:00000000 D:0 D:0", nullptr},
      {13, "J:20150701 J:00000000 D:0 D:-0.5", "ERREUR : coefficient invalide, Code retour ReductionNonConventionne::lireLigne : 0xD640"},
      {59, "J:20200101 J:00000000 S:3", nullptr},
      {59, "J:20200101 J:20201301 S:3", "ERREUR : date de fin invalide"},
      // Specialities and coding obligations.
      {5, "F2:\"01\" S:0 S:2", nullptr},
      {5, "F2:\"\" S:0 S:2", "ERREUR : code specialite incorrect, Code retour Specialite::lireLigne : 0xD640"},
      {9, "F2:\"\"", nullptr},
      {9, "F2:\"1\"", nullptr},
      {9, "F2:\" 1\"", "ERREUR : code specialite, Code retour SpecialiteDansClasse::lireLigne"},
      {16, "F3:\"ACO\" S:0 S:0", nullptr},
      {16, "F3:\"A O\" S:0 S:0", "ERREUR : Code nature de prestation incorrect"},
      // Keywords, synonyms, values.
      {58, "V:\"lésion\" V:\"LESION\" L:0 S:1 L:70000 S:2", nullptr},
      {58, "V: V:\"LESION\" L:0 S:1 L:0 S:2", "ERREUR : mot-cle non renseigne"},
      {58, "V:\"lésion\" V: L:0 S:1 L:0 S:2", "ERREUR : mot-cle sous forme canonique non renseigne"},
      {58, "V:\"lésion\" V:\"LESION\" S:0 S:1 L:0 S:2", "ERREUR de lecture nombre codes actes indexes"},
      {29, "V:\"MOLAIRE\"", nullptr},
      {29, "V:", "ERREUR : synonyme non renseigne, Code retour Synonyme::lireLigne : 0xD640"},
      {29, "X:4142", "ERREUR de lecture synonyme"},  // the file ends before the NUL
      {21, "V:\"ACO\"", nullptr},
      {21, "V:", "ERREUR : chaine valeur concept non renseignee"},
      {52, "V:", nullptr},
      {52, "V:\"O\"", nullptr},
      {52, "X:4F", "ERREUR de lecture de la valeur"},
      // Rule controls and forcing indicators.
      {45, "V:\"COHERENCE\" S:0 S:2", nullptr},
      {45, "V: S:0 S:2", "ERREUR : identifiant non renseigne, Code retour ServiceDebrayable::lireLigne : 0xD640"},
      {46, "F10:\"ABC\"", nullptr},
      {46, "F10:\"\"", "ERREUR : reference regle incorrecte"},
      {47, "F10:\"ABC\" S:0 S:1", nullptr},
      {47, "F10:\"\" S:0 S:1", "ERREUR : reference regle incorrecte"},
      {48, "F10:\"ABC\"", nullptr},
      {48, "F10:\"\"", "ERREUR : reference regle incorrecte"},
      {55, "F10:\"ASSO00001\" F10:\"RGASSO01\"", nullptr},
      {55, "F10:\"\" F10:\"RGASSO01\"", "ERREUR : identifiant de la regle incorrect"},
      {55, "F10:\"ASSO00001\" F10:\"\"", "ERREUR : reference regle CdC incorrecte"},
      {54, "C:\"A\" S:1", nullptr},
      {54, "C:\" \" S:1", "ERREUR : indicateur de forcage incorrect"},
      {54, "C:\"A\"", "ERREUR de lecture de la priorite"},
      {57, "C:\" \" C:\" \"", nullptr},
      {57, "C:\"-\" C:\"A\"", "ERREUR : code indicateur forcage deja present incorrect"},
      {57, "C:\"A\" C:\"a\"", "ERREUR : code indicateur forcage retourne incorrect"},
  };
  // A single call runs the whole list, so a new row class is covered by adding its cases above,
  // with at least one accepted row and one per check.
  verifierLignes(cas);
}

// The sizes are tested against the norm itself and against tailleMinimaleLigne, so a field added
// to a row class or widened there shows up here even when reading and writing still agree with
// each other.
TEST(LignesReferentiel, rows_take_the_sizes_of_the_file_and_texts_are_owned) {
  // Fixed sizes, measured on the norm: every table's data is its rows times the row size.
  const std::string norme = octets_norme();
  // Tables 58, 30 and 31 are deferred: their headers are known after this line but their rows are
  // not. That is why 58 is loaded separately further down.
  TablesLues n(norme);
  const std::pair<unsigned short, uint32_t> tailles[] = {
      {22, 21}, {24, 9},  {62, 6},  {18, 10}, {44, 10}, {3, 5},   {61, 6},  {10, 40}, {13, 24}, {59, 10},
      {5, 6},   {9, 2},   {16, 7},  {46, 10}, {47, 14}, {48, 10}, {55, 20}, {54, 3},  {57, 2},  {7, 6},
      {8, 12},  {6, 10},  {19, 4},  {20, 12}, {11, 7},  {12, 13}, {17, 6},  {56, 5},  {50, 6},  {51, 10},
      {53, 8}};
  // The tables listed hold no text of variable length. Only for such tables can the data size be
  // the number of rows times one row size, and the minimum size equal the real one.
  for (const auto& [id, taille] : tailles) {
    const EnteteTable& e = n.entetes.at(id);
    // Without this check an empty table would satisfy the next one with 0 == 0 * size and prove
    // nothing about the row size.
    EXPECT_GT(e.lignes, 0u) << id;
    EXPECT_EQ(e.taille, e.lignes * taille) << id;
    // For a row of fixed size the minimum is the exact size. Tables with texts differ: their
    // minimum counts only the closing NUL of each text, as the 8 bytes of table 43 do (4 + 3 + 1).
    EXPECT_EQ(Table::tailleMinimaleLigne(id), taille) << id;
  }
  // A threshold row: two dates, then the four packed thresholds in order.
  const EnteteTable& s = n.entetes.at(10);
  // `debut` is the offset of the first row, past the table's own header, so 40 bytes from there
  // are exactly one row: two dates of 4 bytes and four packed numbers of 8, 2 * 4 + 4 * 8 = 40.
  const std::string premier = norme.substr(static_cast<std::size_t>(s.debut), 40);
  EXPECT_EQ(premier, octetsDe("J:20150701 J:00000000 D:120 D:96 D:96.5 D:97"));  // t010_seuils.txt
  // A keyword row: its two texts and their NULs, then 12 bytes (positions on 4 bytes).
  charger(n, 58, norme);
  // Keyword rows vary in length, so their total cannot come from a multiplication: it is added up
  // row by row and compared with the size the header announces.
  const EnteteTable& m = n.entetes.at(58);
  uint32_t attendu = 0;
  for (uint64_t i = 0; i < m.lignes; ++i) {
    const auto& mot = n.ligne<MotCle>(58, i);
    // The 2 stands for the closing NULs and the 12 for two positions of 4 bytes and two counts of
    // 2. Two texts of four bytes each would make 4 + 4 + 2 + 12 = 22. Both texts can be
    // dereferenced because a row with either one empty is refused on reading.
    attendu += static_cast<uint32_t>(mot.motCle->size() + mot.motCleCanonique->size()) + 2 + 12;
  }
  EXPECT_EQ(m.taille, attendu);
  // 65536 is the smallest number that does not fit in 16 bits. Read or stored on two bytes it
  // would come back as 0, so the check on positionPremierSynonyme below proves the full width is
  // kept.
  const std::string ligne = octetsDe("V:\"lésion\" V:\"LESION\" L:65536 S:1 L:3 S:2");
  Fichier f = lecture(ligne);
  Lecteur l(n.entete, f.get());
  MotCle mot;
  ASSERT_EQ(mot.lireLigne(&l), vod::VOD_OK);
  EXPECT_EQ(mot.positionPremierSynonyme, 65536u);

  // Replacing a text by none leaves none, written as a lone NUL; copies own their texts.
  ValeurAutorisee v;
  // The copy is taken while the text is "O" and the source is then emptied. If the two shared
  // their text, the copy would lose its own as well.
  v.copyValeur("O");
  ValeurAutorisee copie(v);
  v.copyValeur(nullptr);
  EXPECT_FALSE(v.valeur);
  // value_or keeps the comparison defined when the text is missing: the test then fails with a
  // readable difference instead of reading an empty optional.
  EXPECT_EQ(copie.valeur.value_or(""), "O");
  uint16_t statut = 0;
  // The expected string is built with a length of 1 because a literal holding only a NUL would
  // convert to an empty std::string, and a write of no bytes at all would then pass.
  EXPECT_EQ(ecrit([&](Ecrivain& e) { return v.ecrireLigne(&e); }, statut), std::string(1, '\0'));
  {
    // The capture lives in its own block so that it covers this dump alone.
    TraceCapturee trace;
    // At this point the row has no text. The dump must print an empty value and still end its
    // line, not read through the missing text.
    v.dump(vod::MODULE_CHARGEMENT);
    EXPECT_TRUE(trace.contient("Valeur  : \n")) << trace.texte();
  }
  // Assignment is tested apart from copy construction: the identifier of `a` is cleared after `b =
  // a`, and `b` must keep both its text and its count.
  ServiceDebrayable a;
  a.copyIdentifiant("COHERENCE");
  a.nombreRegles = 2;
  ServiceDebrayable b;
  b = a;
  a.clearIdentifiant();
  EXPECT_EQ(b.identifiant.value_or(""), "COHERENCE");
  EXPECT_EQ(b.nombreRegles, 2);
  // Assigning a row to itself must not release the text before copying it, otherwise the
  // identifier would be lost here.
  b = b;
  EXPECT_EQ(b.identifiant.value_or(""), "COHERENCE");
  // Defaults.
  EXPECT_DOUBLE_EQ(Seuil().seuilGuyane, 1.0);
  // A coefficient starts at 1 and a flat amount at 0, the values that change nothing when one
  // multiplies and the other is added or subtracted. A row built in memory and left unfilled is
  // therefore neutral.
  EXPECT_DOUBLE_EQ(ReductionNonConventionne().coefficient, 1.0);
  EXPECT_DOUBLE_EQ(ReductionNonConventionne().forfait, 0.0);
  // A blank is the "no indicator" value that the reader accepts for this field, so a default row
  // stays writable and readable on this point.
  EXPECT_EQ(InformationRegle().indicateurForcage, ' ');
}

// Comparing raw bytes catches what a field by field comparison would miss, such as a wrong order
// of fields, a padding character or a changed encoding of a number.
TEST(LignesReferentiel, writes_back_every_loaded_table_of_the_norm_byte_for_byte) {
  const std::string norme = octets_norme();
  TablesLues n(norme);
  // Table 58 must be loaded before the loop, since the loop requires each table it does not skip
  // to be in the loaded state.
  charger(n, 58, norme);
  // The count guards the loop below: a table missing from the file would otherwise simply not be
  // visited, and its class would go untested without any failure.
  EXPECT_EQ(n.entetes.size(), 58u);  // every table of the file has its rows
  for (const auto& [id, e] : n.entetes) {
    Table* t = n.table(id);
    if (id == 30 || id == 31) continue;  // deferred, not loaded here
    // Writing is attempted only on a loaded table. The assertion stops the test here because
    // comparing the output of an unloaded one would only produce a confusing difference.
    ASSERT_EQ(t->etatTable(), Table::CHARGEE) << id;
    uint16_t statut = 0;
    const std::string ecrite = ecrit([&](Ecrivain& w) { return t->ecrireTable(&w); }, statut);
    EXPECT_EQ(statut, vod::VOD_OK) << id;
    // ecrireTable writes the header and then the rows. The header takes the 11 bytes just before
    // `debut`, hence the start 11 bytes earlier and a length 11 bytes greater than the data.
    EXPECT_EQ(ecrite, norme.substr(static_cast<std::size_t>(e.debut) - 11, e.taille + 11)) << id;
  }
}

// A row control at the edge of its child table: position + count equal to its rows passes, one
// more fails; a count of 0 passes or fails as the table requires.
TEST(LignesReferentiel, controls_accept_a_block_ending_at_the_last_row_and_refuse_one_more) {
  // The child tables come from the norm, so the limits tested are real row counts, taken at run
  // time. Adding rows to the fixtures does not require changing the numbers here.
  TablesLues n(octets_norme());
  using Controle = std::function<uint16_t(uint16_t position, uint16_t nombre, const Table*)>;
  // One entry describes one parent class: the number of the table its block points into, whether a
  // count of 0 is an error, and the exact message for that case (nullptr when 0 is allowed). The
  // function hides the differing field names behind one position and one count.
  struct Cas {
    const char* nom;
    unsigned short enfant;
    bool nulRefuse;
    const char* messageNul;
    Controle controle;
  } cas[] = {
      {"ClasseSpecialite", 8, true, "ERREUR : Le nombre d'historiques ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         // Only the position and the count are set, as the control looks at nothing else that
         // would make it fail. This is the first link of a chain: a class in table 7 names
         // histories in table 8, which name specialities in table 9.
         ClasseSpecialite c;
         c.positionPremierHistorique = p, c.nombreHistoriques = k;
         return c.controlerLigne(t);
       }},
      {"HistoriqueClasseSpecialite", 9, true, "ERREUR : Le nombre de specialites ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         HistoriqueClasseSpecialite c;
         c.positionPremiereSpecialite = p, c.nombreSpecialites = k;
         return c.controlerLigne(t);
       }},
      {"ConceptCCAM", 20, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A concept may have no history: the third concept of the norm is such a row, and a dated
         // lookup on it reports that no history was found.
         ConceptCCAM c;
         c.positionPremierHistorique = p, c.nombreHistoriques = k;
         return c.controlerLigne(t);
       }},
      {"HistoriqueConceptCCAM", 21, true, "ERREUR : Le nombre de valeurs ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         HistoriqueConceptCCAM c;
         c.positionPremiereValeur = p, c.nombreValeurs = k;
         return c.controlerLigne(t);
       }},
      {"JourFerieCaisse", 12, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A fund without any holiday of its own is accepted, and its list of holidays then comes
         // out empty.
         JourFerieCaisse c;
         c.positionPremierJourFerie = p, c.nombreJoursFeries = k;
         return c.controlerLigne(t);
       }},
      {"ExceptionPrioriteIndicateur", 57, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A count of 0 means that the indicator has no exception, so that priorities alone
         // decide. The first row of table 56 in the norm is in this situation.
         ExceptionPrioriteIndicateur c;
         c.positionPremiereException = p, c.nombreExceptions = k;
         return c.controlerLigne(t);
       }},
      {"ModificaGrille", 26, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         ModificaGrille c;
         c.positionPremierHistoriqueValeur = p, c.nombreHistoriquesValeur = k;
         return c.controlerLigne(t);
       }},
      {"RegleTarifaire", 61, true, "ERREUR : Le nombre de grilles ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         // A rule needs at least one grid, whereas a grid needs no history (see RegleGrille
         // below). The two controls therefore treat a count of 0 in opposite ways although they
         // sit on the same chain, 3 to 61 to 4.
         RegleTarifaire c;
         c.positionPremiereGrille = p, c.nombreGrilles = k;
         return c.controlerLigne(t);
       }},
      {"RegleGrille", 4, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // Grid 2 of rule 1 in the norm has no history, so refusing 0 here would make the norm
         // itself unloadable.
         RegleGrille c;
         c.positionPremierHistorique = p, c.nombreHistoriques = k;
         return c.controlerLigne(t);
       }},
      {"Specialite", 6, true, "ERREUR : Le nombre d'historiques ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         Specialite c;
         c.positionPremierHistorique = p, c.nombreHistoriques = k;
         return c.controlerLigne(t);
       }},
      {"ObligationCodage", 17, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A nature of prestation may list no speciality. The lookup then answers that the code is
         // absent, with a message of its own.
         ObligationCodage c;
         c.positionPremiereSpecialite = p, c.nombreSpecialites = k;
         return c.controlerLigne(t);
       }},
      {"ServiceDebrayable", 46, true,
       "ERREUR : Le nombre de regles entrainant debrayage pour un service donne ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         ServiceDebrayable c;
         c.positionPremiereRegle = p, c.nombreRegles = k;
         return c.controlerLigne(t);
       }},
      {"ReferenceRegleEnErreur", 48, true,
       "ERREUR : Le nombre de regles non verifiables pour une regle en erreur donnee ne doit pas etre nul",
       [](uint16_t p, uint16_t k, const Table* t) {
         ReferenceRegleEnErreur c;
         c.positionPremiereRegle = p, c.nombreRegles = k;
         return c.controlerLigne(t);
       }},
      {"DescriptifSuperGroupe", 53, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         DescriptifSuperGroupe c;
         c.positionPremierFils = p, c.nombreFils = k;
         return c.controlerLigne(t);
       }},
      {"DescriptifGroupe", 51, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A group without fields is valid, and the third group of the norm is one.
         DescriptifGroupe c;
         c.positionPremierChamp = p, c.nombreChamps = k;
         return c.controlerLigne(t);
       }},
      {"DescriptifChamp", 52, false, nullptr,
       [](uint16_t p, uint16_t k, const Table* t) {
         // A count of 0 does not mean that nothing is allowed: a field without listed values
         // accepts any value, so it has to pass the control.
         DescriptifChamp c;
         c.positionPremiereValeur = p, c.nombreValeurs = k;
         return c.controlerLigne(t);
       }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Table* t = n.table(c.enfant);
    ASSERT_NE(t, nullptr);
    const auto lignes = static_cast<uint16_t>(t->nombreLignes());
    // With a single row the first check below would ask for a block of 0 rows, which the classes
    // that refuse 0 would reject for the wrong reason.
    ASSERT_GE(lignes, 2);
    // The block starts at 1 and its last row is the last of the table: 1 + (n - 1) = n, the
    // greatest sum accepted. The next check reaches the same sum from position 0 with the whole
    // table.
    EXPECT_EQ(c.controle(1, static_cast<uint16_t>(lignes - 1), t), vod::VOD_OK);
    EXPECT_EQ(c.controle(0, lignes, t), vod::VOD_OK);
    // The capture starts after the two accepted calls, so the message looked for can only come
    // from the refusals.
    TraceCapturee trace;
    // 1 + n is one row too many. Together with the accepted sum n, this pins the comparison to
    // "greater than" and excludes "greater than or equal".
    EXPECT_EQ(c.controle(1, lignes, t), vod::VOD_ERR_LECTURE);
    // The sum is 131070, which needs more than 16 bits. Cut to the width of the two fields it
    // would read 65534.
    EXPECT_EQ(c.controle(65535, 65535, t), vod::VOD_ERR_LECTURE);  // no overflow of the sum
    // The messages do not share one spelling: some carry the accented letter as the single byte E9
    // and others are written without accent, so either is accepted.
    EXPECT_TRUE(trace.contient("d\xE9passe") || trace.contient("depasse")) << trace.texte();
    // A block of 0 rows points nowhere, so its position is not checked: 60000 passes where 0 is
    // allowed. Where 0 is refused, the failure must come from the count.
    EXPECT_EQ(c.controle(60000, 0, t), c.nulRefuse ? vod::VOD_ERR_LECTURE : vod::VOD_OK);
    if (c.messageNul != nullptr) {
      EXPECT_TRUE(trace.contient(c.messageNul));
    }
  }

  // Every row of the norm passes its control.
  auto toutes = [&](unsigned short id, const std::function<uint16_t(const LigneTable*)>& f) {
    // The index is printed with the table number because one wrong row among many would otherwise
    // be hard to find. EXPECT is used so that the remaining rows are still checked.
    for (uint64_t i = 0; i < n.table(id)->nombreLignes(); ++i) EXPECT_EQ(f(n.table(id)->ligne(i)), vod::VOD_OK) << id << " " << i;
  };
  // ligne(i) gives the base type LigneTable, which has no common control: each class takes the
  // child tables it needs, hence the cast and the separate call per table.
  toutes(7, [&](const LigneTable* l) { return dynamic_cast<const ClasseSpecialite*>(l)->controlerLigne(n.table(8)); });
  toutes(8, [&](const LigneTable* l) { return dynamic_cast<const HistoriqueClasseSpecialite*>(l)->controlerLigne(n.table(9)); });
  toutes(19, [&](const LigneTable* l) { return dynamic_cast<const ConceptCCAM*>(l)->controlerLigne(n.table(20)); });
  toutes(20, [&](const LigneTable* l) { return dynamic_cast<const HistoriqueConceptCCAM*>(l)->controlerLigne(n.table(21)); });
  toutes(11, [&](const LigneTable* l) { return dynamic_cast<const JourFerieCaisse*>(l)->controlerLigne(n.table(12)); });
  toutes(56, [&](const LigneTable* l) { return dynamic_cast<const ExceptionPrioriteIndicateur*>(l)->controlerLigne(n.table(57)); });
  toutes(22, [&](const LigneTable* l) {
    // The order of the arguments is that of the blocks in the row, not of the table numbers: ages
    // (23), compatible codes (24), coherence (25), grids (62), OC codes (27). They share one type,
    // so the compiler would not notice two of them swapped.
    return dynamic_cast<const Modificateur*>(l)->controlerLigne(n.table(23), n.table(24), n.table(25), n.table(62), n.table(27));
  });
  toutes(62, [&](const LigneTable* l) { return dynamic_cast<const ModificaGrille*>(l)->controlerLigne(n.table(26)); });
  toutes(3, [&](const LigneTable* l) { return dynamic_cast<const RegleTarifaire*>(l)->controlerLigne(n.table(61)); });
  toutes(61, [&](const LigneTable* l) { return dynamic_cast<const RegleGrille*>(l)->controlerLigne(n.table(4)); });
  toutes(5, [&](const LigneTable* l) { return dynamic_cast<const Specialite*>(l)->controlerLigne(n.table(6)); });
  toutes(16, [&](const LigneTable* l) { return dynamic_cast<const ObligationCodage*>(l)->controlerLigne(n.table(17)); });
  toutes(45, [&](const LigneTable* l) { return dynamic_cast<const ServiceDebrayable*>(l)->controlerLigne(n.table(46)); });
  toutes(47, [&](const LigneTable* l) { return dynamic_cast<const ReferenceRegleEnErreur*>(l)->controlerLigne(n.table(48)); });
  toutes(49, [&](const LigneTable* l) { return dynamic_cast<const DescriptifSuperGroupe*>(l)->controlerLigne(n.table(53)); });
  toutes(50, [&](const LigneTable* l) { return dynamic_cast<const DescriptifGroupe*>(l)->controlerLigne(n.table(51)); });
  toutes(51, [&](const LigneTable* l) { return dynamic_cast<const DescriptifChamp*>(l)->controlerLigne(n.table(52)); });
  // Table 53 closes a loop: super-groups in 49 name their children in 53, and each child names a
  // group in 50 or a super-group back in 49. Its control therefore needs both tables.
  toutes(53, [&](const LigneTable* l) { return dynamic_cast<const FilsSuperGroupe*>(l)->controlerLigne(n.table(49), n.table(50)); });
}

// The positions and counts of the row come in five pairs, of which two must not be empty. The test
// breaks them one at a time and identifies the failing block by its message, as the status is the
// same for all.
TEST(LignesReferentiel, a_modifier_checks_its_five_blocks_in_order) {
  TablesLues n(octets_norme());
  const Table* t23 = n.table(23);
  const Table* t24 = n.table(24);
  const Table* t25 = n.table(25);
  const Table* t62 = n.table(62);
  const Table* t27 = n.table(27);
  // This is the smallest row that passes: one coherence history and one grid, both at their
  // default position, and the three optional blocks left empty. The code 'X' is there only to be
  // found again in the messages.
  auto valide = [] {
    Modificateur m;
    m.codeModificateur = 'X';
    m.nombreHistoriquesCoherence = 1;
    m.nombreGrilles = 1;
    return m;
  };
  auto controler = [&](const Modificateur& m) { return m.controlerLigne(t23, t24, t25, t62, t27); };
  EXPECT_EQ(controler(valide()), vod::VOD_OK);  // ages, compatibles and OC may be empty
  struct Cas {
    // Each function breaks one block and leaves the others valid. Where the count is already 1,
    // moving the position to the number of rows n is enough, as n + 1 exceeds n; the optional
    // blocks also have to be given a count.
    std::function<void(Modificateur&)> changer;
    const char* message;
  } cas[] = {
      {[&](Modificateur& m) { m.positionPremierHistoriqueAge = static_cast<uint16_t>(t23->nombreLignes()), m.nombreHistoriquesAge = 1; },
       "Position + nombre d'historiques Age Modificateurs d\xE9passe"},
      {[&](Modificateur& m) { m.positionPremierCodeCompatible = 1, m.nombreCodesCompatibles = static_cast<uint16_t>(t24->nombreLignes()); },
       "Position + nombre des codes modificateurs d\xE9passe"},
      {[&](Modificateur& m) { m.nombreHistoriquesCoherence = 0; }, "ERREUR : Le nombre d'historiques Coherence ne doit pas etre nul"},
      {[&](Modificateur& m) { m.positionPremierHistoriqueCoherence = static_cast<uint16_t>(t25->nombreLignes()); },
       "Position + nombre d'historiques Coherence d\xE9passe"},
      {[&](Modificateur& m) { m.nombreGrilles = 0; }, "ERREUR : Le nombre de grilles tarifaire ne doit pas etre nul"},
      {[&](Modificateur& m) { m.positionPremiereGrille = static_cast<uint16_t>(t62->nombreLignes()); },
       "de la table modificaGrille"},
      {[&](Modificateur& m) { m.positionPremierHistoriqueOC = static_cast<uint16_t>(t27->nombreLignes()), m.nombreHistoriquesOC = 1; },
       "Position + nombre d'historiques OC d\xE9passe"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.message);
    // A fresh row is taken for each case, so an earlier change cannot be the cause of a later
    // failure.
    Modificateur m = valide();
    c.changer(m);
    TraceCapturee trace;
    EXPECT_EQ(controler(m), vod::VOD_ERR_LECTURE);
    // A refusal must leave three things in the trace: the modifier concerned, the block at fault
    // and the return code. The first is what lets a reader find the row in a table of many
    // modifiers.
    EXPECT_TRUE(trace.contient("Code modificateur X :")) << trace.texte();
    EXPECT_TRUE(trace.contient(c.message)) << trace.texte();
    EXPECT_TRUE(trace.contient("Code retour Modificateur::controlerLigne : 0xD640"));
  }
  // An age block ending at the last row of table 23 passes, whatever the position of an empty one.
  Modificateur m = valide();
  m.positionPremierHistoriqueAge = 1;
  // The sum is 1 + (n - 1) = n, the last accepted one. The OC block keeps its count of 0, so the
  // position 60000 given to it on the next line must be ignored.
  m.nombreHistoriquesAge = static_cast<uint16_t>(t23->nombreLignes() - 1);
  m.positionPremierHistoriqueOC = 60000;
  EXPECT_EQ(controler(m), vod::VOD_OK);
}

TEST(LignesReferentiel, a_zone_child_names_rows_within_the_group_and_super_group_tables) {
  TablesLues n(octets_norme());
  const Table* t49 = n.table(49);
  const Table* t50 = n.table(50);
  // t053: the first child of "acte" is the group at position 0 (1000); "facture" names the
  // super-group "acte" at position 0.
  const auto& premier = n.ligne<FilsSuperGroupe>(53, 0);
  // Position 0 is a real row, the first one. Absence has its own marker, AUCUN, so a test against
  // zero must not be used to find out whether a child is a group.
  EXPECT_EQ(premier.positionGroupeFils, 0);
  EXPECT_EQ(premier.positionSuperGroupeFils, FilsSuperGroupe::AUCUN);
  EXPECT_EQ(n.ligne<DescriptifGroupe>(50, premier.positionGroupeFils).numeroGroupe, 1000);
  const auto& sousGroupe = n.ligne<FilsSuperGroupe>(53, 2);
  // The third child is of the other kind: it names a super-group by its position in table 49,
  // which is how one super-group is nested in another.
  EXPECT_EQ(n.ligne<DescriptifSuperGroupe>(49, sousGroupe.positionSuperGroupeFils).nom.value_or(""), "Acte");
  struct Cas {
    // The two positions are checked separately, each against its own table, and AUCUN passes for
    // either. Unlike blocks, these are single positions, so the last accepted value is the number
    // of rows minus 1.
    uint16_t groupe, superGroupe;
    uint16_t statut;
  } cas[] = {{FilsSuperGroupe::AUCUN, FilsSuperGroupe::AUCUN, vod::VOD_OK},  // the zone refuses it later
             {static_cast<uint16_t>(t50->nombreLignes() - 1), FilsSuperGroupe::AUCUN, vod::VOD_OK},
             {static_cast<uint16_t>(t50->nombreLignes()), FilsSuperGroupe::AUCUN, vod::VOD_ERR_LECTURE},
             {FilsSuperGroupe::AUCUN, static_cast<uint16_t>(t49->nombreLignes() - 1), vod::VOD_OK},
             {FilsSuperGroupe::AUCUN, static_cast<uint16_t>(t49->nombreLignes()), vod::VOD_ERR_LECTURE},
             {0, 65534, vod::VOD_ERR_LECTURE}};  // an unused position is checked as well
  for (const Cas& c : cas) {
    FilsSuperGroupe f;
    f.positionGroupeFils = c.groupe;
    f.positionSuperGroupeFils = c.superGroupe;
    // The super-group table comes first in the call although the group position comes first in the
    // row. Swapping the two would check each position against the wrong row count.
    EXPECT_EQ(f.controlerLigne(t49, t50), c.statut) << c.groupe << " " << c.superGroupe;
  }
  // The field lists: g1010's second field allows "O", "N" and the empty value; a field without
  // values allows any.
  std::vector<DescriptifChamp*> champs;
  // The list is filled with pointers to the rows held by `n`, not with copies, so `n` must outlive
  // it.
  ASSERT_EQ(n.ligne<DescriptifGroupe>(50, 1).champs(&n, champs), vod::VOD_OK);
  ASSERT_EQ(champs.size(), 2u);
  std::vector<ValeurAutorisee*> valeurs;
  ASSERT_EQ(champs[1]->valeursAutorisees(&n, valeurs), vod::VOD_OK);
  ASSERT_EQ(valeurs.size(), 3u);
  EXPECT_EQ(valeurs[0]->valeur.value_or("?"), "O");
  // The empty value is stored as an absent text, not as an empty one. Code that compares an entry
  // with the allowed values has to treat the two as the same.
  EXPECT_FALSE(valeurs[2]->valeur);
  // `champs` still holds two rows from the call above. Finding it empty afterwards proves that the
  // method clears the list before filling it.
  EXPECT_EQ(n.ligne<DescriptifGroupe>(50, 2).champs(&n, champs), vod::VOD_OK);
  EXPECT_TRUE(champs.empty());
  // A blank function code is a legal value, meaning that the super-group has none, and the reader
  // accepts it.
  EXPECT_EQ(n.ligne<DescriptifSuperGroupe>(49, 1).codeFonctionVOD, ' ');
}

TEST(LignesReferentiel, dated_lookups_take_the_first_row_in_force_both_ends_included) {
  TablesLues n(octets_norme());
  // t007/t008/t009: class 09 (after class 04) open from 01/03/2008 lists 01 and 22; its 2010 row
  // is never reached.
  const auto& c09 = n.ligne<ClasseSpecialite>(7, 1);
  // The rows are reached by index, so this assertion makes a change in the order of the fixture
  // fail here, and not later on an unrelated value.
  ASSERT_EQ(c09.classeSpecialite.texte(), "09");
  // The dates are the first day of the open row, the start of the later row and a day long after.
  // The open row comes first and has no end, so it holds the three dates and the search stops
  // there each time.
  for (const Date& d : {Date(2008, 3, 1), Date(2010, 1, 1), Date(2030, 6, 1)}) {
    HistoriqueClasseSpecialite* h = nullptr;
    ASSERT_EQ(c09.chercherHistoriqueClasseSpecialite(d, &h, &n), vod::VOD_OK) << d.lireValeur();
    std::vector<SpecialiteDansClasse*> s;
    ASSERT_EQ(h->specialites(&n, s), vod::VOD_OK);
    // The 2008 row is recognised by its content, two specialities of which the second is 22, since
    // the lookup does not tell which row it chose.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1]->specialite.texte(), "22");
  }
  {
    TraceCapturee trace;
    HistoriqueClasseSpecialite* h = nullptr;
    // 29 February 2008 exists, 2008 being a leap year, and is the day just before the row opens.
    // With the first date of the loop above, it shows that the start date itself is included.
    EXPECT_EQ(c09.chercherHistoriqueClasseSpecialite(Date(2008, 2, 29), &h, &n), vod::VOD_ERR_HISTORIQUE);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(trace.contient("ERREUR : pas d'historique trouve a la date de reference"));
  }
  // t005/t006: speciality 01 in class 09 from 2010 to 31/12/2019, then 1A.
  const auto& s01 = n.ligne<Specialite>(5, 0);
  // The first two dates are consecutive days on either side of a change of class: the last day of
  // one period is still in it, and the next day belongs to the following one.
  struct CasSpecialite {
    Date date;
    uint16_t statut;
    const char* classe;
  } specialites[] = {{Date(2019, 12, 31), vod::VOD_OK, "09"},
                     {Date(2020, 1, 1), vod::VOD_OK, "1A"},
                     {Date(2009, 12, 31), vod::VOD_ERR_HISTORIQUE, nullptr}};
  for (const auto& c : specialites) {
    HistoriqueSpecialite* h = nullptr;
    EXPECT_EQ(s01.chercherHistoriqueSpecialite(c.date, &h, &n), c.statut) << c.date.lireValeur();
    // A missing class marks the case where no history applies. `h` is then still null and must not
    // be read.
    if (c.classe != nullptr) {
      EXPECT_EQ(h->classeSpecialite.texte(), c.classe);
    }
  }
  // t019/t020/t021: concept 1 has two values until 2019, three from 2020; concept 3 none ever.
  HistoriqueConceptCCAM* hc = nullptr;
  std::vector<ValeurConceptCCAM*> v;
  // The lookup goes in two steps: first the history in force at the date, then the values of that
  // history. The values depend on the date only through the history chosen.
  ASSERT_EQ(n.ligne<ConceptCCAM>(19, 0).rechercherHistoriqueConceptCCAM(Date(2020, 1, 1), &hc, &n), vod::VOD_OK);
  ASSERT_EQ(hc->valeurs(&n, v), vod::VOD_OK);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2]->valeurConcept.value_or(""), "ATM");
  // A concept without any history answers like one whose histories miss the date, with
  // VOD_ERR_HISTORIQUE. The caller cannot tell the two apart by the status.
  EXPECT_EQ(n.ligne<ConceptCCAM>(19, 2).rechercherHistoriqueConceptCCAM(Date(2020, 1, 1), &hc, &n),
            vod::VOD_ERR_HISTORIQUE);

  // t022 and its histories: modifier F's ages (28 days from 01/07/2015), OC code, values per grid.
  const auto& f = n.ligne<Modificateur>(22, 1);
  ASSERT_EQ(f.codeModificateur, 'F');
  HistoriqueAgeModificateur* age = nullptr;
  // The change of the age limit falls between 30 June and 1 July 2015: 28 on the first day of the
  // new row, 30 on the last day of the old one.
  ASSERT_EQ(f.rechercherHistoriqueAgeModificateur(Date(2015, 7, 1), &age, &n), vod::VOD_OK);
  EXPECT_EQ(age->ageMaximum, 28);
  ASSERT_EQ(f.rechercherHistoriqueAgeModificateur(Date(2015, 6, 30), &age, &n), vod::VOD_OK);
  EXPECT_EQ(age->ageMaximum, 30);
  HistoriqueCoherenceModificateur* coherence = nullptr;
  ASSERT_EQ(f.rechercherHistoriqueCoherenceModificateurs(Date(2010, 1, 1), &coherence, &n), vod::VOD_OK);
  EXPECT_EQ(coherence->topPresenceMultiple, 'O');
  HistoriqueModificateurOC* oc = nullptr;
  const auto& u = n.ligne<Modificateur>(22, 4);
  // Modifier U keeps its own letter as OC code until the end of 2019 and takes V from the next
  // day, so the OC code cannot be assumed equal to the modifier code.
  ASSERT_EQ(u.rechercherHistoriqueModificateursOC(Date(2019, 12, 31), &oc, &n), vod::VOD_OK);
  EXPECT_EQ(oc->codeModificateurOC, 'U');
  ASSERT_EQ(u.rechercherHistoriqueModificateursOC(Date(2020, 1, 1), &oc, &n), vod::VOD_OK);
  EXPECT_EQ(oc->codeModificateurOC, 'V');
  {
    TraceCapturee trace;
    // `age` still points to the row found for modifier F. It is reset so that the null check below
    // shows that the failed lookup gave nothing back.
    age = nullptr;
    EXPECT_EQ(u.rechercherHistoriqueAgeModificateur(Date(2020, 1, 1), &age, &n), vod::VOD_ERR_HISTORIQUE);
    EXPECT_EQ(age, nullptr);
    EXPECT_TRUE(trace.contient("ERREUR : pas d'historique trouve a la date de reference"));
  }
  ModificaGrille* g = nullptr;
  // The values of a modifier depend on the grid, so the grid is searched first, by its number, and
  // the dated search is then made on the row found and not on the modifier.
  ASSERT_EQ(f.rechercherGrille(1, &g, &n), vod::VOD_OK);
  struct CasValeur {
    Date date;
    uint16_t statut;
    double forfait;
  } valeurs[] = {{Date(2020, 1, 1), vod::VOD_OK, 19.06},
                 {Date(2019, 12, 31), vod::VOD_OK, 18.5},
                 {Date(2015, 6, 30), vod::VOD_OK, 0},
                 {Date(2009, 12, 31), vod::VOD_ERR_HISTORIQUE, 0}};
  for (const auto& c : valeurs) {
    HistoriqueValeurModificateur* h = nullptr;
    EXPECT_EQ(g->rechercherHistoriqueValeurModificateurs(c.date, &h, &n), c.statut) << c.date.lireValeur();
    // A flat amount of 0 is a legitimate result (30 June 2015), distinct from the last date where
    // no row applies. Only the status separates them, so the amount is compared only on success.
    if (c.statut == vod::VOD_OK) {
      EXPECT_DOUBLE_EQ(h->forfait, c.forfait);
    }
  }
  std::vector<ModificateurCompatible*> compatibles;
  // This method takes no date and gives back every compatible code of the modifier, whether or not
  // it still applies. The caller has to filter with enVigueur, as the two checks below do around
  // 31 December 2019.
  ASSERT_EQ(f.codesCompatibles(&n, compatibles), vod::VOD_OK);
  ASSERT_EQ(compatibles.size(), 2u);
  EXPECT_TRUE(compatibles[1]->enVigueur(Date(2019, 12, 31)));
  EXPECT_FALSE(compatibles[1]->enVigueur(Date(2020, 1, 1)));

  // t003/t061/t004: rule 1's grid 1 coefficient; grid 2 without history; rule 3's first grid 1.
  const auto& regle1 = n.ligne<RegleTarifaire>(3, 0);
  RegleGrille* rg = nullptr;
  ASSERT_EQ(regle1.rechercherGrille(1, &rg, &n), vod::VOD_OK);
  HistoriqueRegleTarifaire* hr = nullptr;
  EXPECT_EQ(rg->rechercherHistoRegleTarifaire(Date(2015, 7, 1), &hr, &n), vod::VOD_OK);
  EXPECT_EQ(rg->rechercherHistoRegleTarifaire(Date(2009, 12, 31), &hr, &n), vod::VOD_ERR_HISTORIQUE);
  ASSERT_EQ(regle1.rechercherGrille(2, &rg, &n), vod::VOD_OK);
  // Here the grid is found but has no history, while further down it is the grid itself that is
  // missing. Both answer VOD_ERR_HISTORIQUE, from different methods.
  EXPECT_EQ(rg->rechercherHistoRegleTarifaire(Date(2020, 1, 1), &hr, &n), vod::VOD_ERR_HISTORIQUE);
  {
    TraceCapturee trace;
    EXPECT_EQ(regle1.rechercherGrille(3, &rg, &n), vod::VOD_ERR_HISTORIQUE);
    // The message is what distinguishes an unknown grid from a date without history, the status
    // being the same.
    EXPECT_TRUE(trace.contient("ERREUR : pas de grille correspondante"));
  }
  ASSERT_EQ(n.ligne<RegleTarifaire>(3, 2).rechercherGrille(1, &rg, &n), vod::VOD_OK);
  ASSERT_EQ(rg->rechercherHistoRegleTarifaire(Date(2020, 1, 1), &hr, &n), vod::VOD_OK);
  EXPECT_DOUBLE_EQ(hr->coefficient, 0.75);  // regle3_g1, not regle1_g1

  // The period rows of tables 10, 13, 18, 44, 59: the first holding the date, most recent first.
  EXPECT_TRUE(n.ligne<Seuil>(10, 0).enVigueur(Date(2015, 7, 1)));
  // Rows 0 and 1 meet without overlap: 30 June 2015 is outside the first and inside the second. As
  // the most recent comes first, taking the first row in force gives the right one.
  EXPECT_FALSE(n.ligne<Seuil>(10, 0).enVigueur(Date(2015, 6, 30)));
  EXPECT_TRUE(n.ligne<Seuil>(10, 1).enVigueur(Date(2015, 6, 30)));
  EXPECT_DOUBLE_EQ(n.ligne<ReductionNonConventionne>(13, 1).coefficient, 0.8);
  EXPECT_EQ(n.ligne<NombreModificateurTarifant>(18, 0).nombreModificateursTarifants, 4);
  EXPECT_EQ(n.ligne<NombreModificateurTransmissible>(44, 1).nombreModificateursTransmissibles, 1);
  EXPECT_EQ(n.ligne<NombreActeAssociation>(59, 0).nombreActesAssociation, 3);
}

// This overload also returns an index. It is counted from the start of table 62 and not from the
// modifier's first grid, and it is set on failure as well.
TEST(LignesReferentiel, grids_of_a_modifier_give_the_first_of_a_number_and_its_index) {
  TablesLues n(octets_norme());
  const auto& f = n.ligne<Modificateur>(22, 1);
  ModificaGrille* g = nullptr;
  unsigned long index = 0;
  ASSERT_EQ(f.rechercherGrille(2, &g, index, &n), vod::VOD_OK);  // t062: F has grid 2 twice
  // The first grid of F has another number, so the first grid 2 is one row further. The duplicate
  // after it must not be chosen.
  EXPECT_EQ(index, f.positionPremiereGrille + 1u);
  // The index and the pointer must designate the same row, since a caller may go back to the table
  // with the index alone.
  EXPECT_EQ(g, n.table(62)->ligne(index));
  EXPECT_EQ(g->nombreHistoriquesValeur, 1);
  // Grids number 3 at position 10, none of the number asked: 0xD003 and index 13.
  Modificateur m;
  // The block covers rows 10, 11 and 12 of a table of 13 rows, so it ends exactly at the last one
  // and is within reach.
  m.positionPremiereGrille = 10;
  m.nombreGrilles = 3;
  // The table is built in memory with 13 rows of 6 bytes, the size of a row of table 62, so that
  // the block and its numbers do not depend on the norm.
  Table t62("062", 13, 0, Table::MODE_REFERENCE, 13 * 6);
  // With every row numbered 1, asking for 7 makes the search run through the whole block without a
  // match.
  for (uint64_t i = 0; i < 13; ++i) dynamic_cast<ModificaGrille*>(t62.ligne(i))->codeGrille = 1;
  // A minimal source of tables: it knows only table 62 and answers null for the others, which is
  // enough because the search of a grid asks for no other table.
  struct Source : SourceTables {
    const Table* t;
    const Table* table(unsigned short id) const override { return id == 62 ? t : nullptr; }
  } source;
  source.t = &t62;
  g = nullptr;
  EXPECT_EQ(m.rechercherGrille(7, &g, index, &source), vod::VOD_ERR_HISTORIQUE);
  // After a failed search the index is the position just past the block, 10 + 3 = 13. Here it is
  // also the number of rows, so it must not be used to reach a row before the status has been
  // checked.
  EXPECT_EQ(index, 13u);
  EXPECT_EQ(g, nullptr);
}

TEST(LignesReferentiel, holidays_and_coding_obligations) {
  TablesLues n(octets_norme());
  // t011/t012: national holidays (fund "0  "), the 2005 entries valid through 31/12/2005.
  const auto& national = n.ligne<JourFerieCaisse>(11, 0);
  // The fund code is held on three characters and padded with blanks, so the comparison has to
  // include the two trailing ones.
  ASSERT_EQ(national.codeCaisse.texte(), "0  ");
  std::vector<JourFerieListe*> jours;
  ASSERT_EQ(national.joursFeries(&n, jours), vod::VOD_OK);
  // joursFeries gives the whole block, and the period of validity is applied here. An entry in
  // force may carry no date, in which case it is shown as "unset" instead of a day that does not
  // exist.
  auto feries = [&](const Date& d) {
    std::vector<std::string> r;
    for (const JourFerieListe* j : jours)
      if (j->enVigueur(d)) r.push_back(j->jourFerie.estRenseigne() ? j->jourFerie.lireValeur() : "unset");
    return r;
  };
  EXPECT_EQ(feries(Date(2005, 12, 31)), (std::vector<std::string>{"01/01/2005", "25/12/2005"}));
  // One day later the 2005 entries are gone, which shows that the end date is the last valid day.
  // The second entry is in force although its own date is not given.
  EXPECT_EQ(feries(Date(2006, 1, 1)), (std::vector<std::string>{"01/01/2006", "unset"}));
  // `jours` still holds the national entries at this point, so an empty result also proves that
  // the list is cleared when the count is 0.
  EXPECT_EQ(n.ligne<JourFerieCaisse>(11, 2).joursFeries(&n, jours), vod::VOD_OK);
  EXPECT_TRUE(jours.empty());

  // t016/t017: nature ACO holds "01", "1 " and "00".
  const auto& aco = n.ligne<ObligationCodage>(16, 0);
  // The codes are compared on two characters: "1" is padded to "1 " and is a different speciality
  // from "01", with its own date. "123" cannot fit in two characters and is refused with
  // VOD_ERR_TABLE, whereas "02" is well formed and simply absent.
  struct Cas {
    const char* specialite;
    uint16_t statut;
    const char* date;
  } cas[] = {{"1", vod::VOD_OK, "01/01/2006"},
             {"01", vod::VOD_OK, "31/03/2005"},
             {"00", vod::VOD_OK, "01/01/2007"},
             {"02", vod::VOD_ERR_ABSENT, nullptr},
             {"123", vod::VOD_ERR_TABLE, nullptr}};
  for (const Cas& c : cas) {
    DateObligationCodage* d = nullptr;
    TraceCapturee trace;
    EXPECT_EQ(aco.rechercherDateObligationCodage(Code(c.specialite), &d, &n), c.statut) << c.specialite;
    if (c.date != nullptr) {
      EXPECT_STREQ(d->dateObligation.lireValeur(), c.date);
    } else {
      EXPECT_EQ(d, nullptr);
    }
    // The return code is traced on success as well as on failure, so the line is expected for each
    // case.
    EXPECT_TRUE(trace.contient("Code retour ObligationCodage::rechercherDateObligationCodage : 0x")) << trace.texte();
  }
  TraceCapturee trace;
  DateObligationCodage* d = nullptr;
  // The third nature has no speciality at all. The status is the same as for an unknown code, but
  // the message says that the list itself is empty.
  EXPECT_EQ(n.ligne<ObligationCodage>(16, 2).rechercherDateObligationCodage(Code("01"), &d, &n), vod::VOD_ERR_ABSENT);
  EXPECT_TRUE(trace.contient("ERREUR : Pas de code specialite pour cette nature de prestation"));
}

TEST(LignesReferentiel, two_forcing_indicators_combine_by_exception_first_then_by_priority) {
  TablesLues n(octets_norme());
  // The combination the queries make: the exception rows of the new indicator (t056/t057) decide
  // first; else the greater priority (t054) wins, the indicator present on a tie.
  auto priorite = [&](char c) {
    // The table is searched in sequence by its letter, so the order of its rows has no influence
    // on the priority found.
    for (uint64_t i = 0; i < n.table(54)->nombreLignes(); ++i)
      if (n.ligne<PrioriteIndicateurForcage>(54, i).indicateurForcage == c)
        return n.ligne<PrioriteIndicateurForcage>(54, i).priorite;
    // An indicator without priority is a fault of the fixture. The exception ends the test with a
    // failure instead of letting an invented priority decide the result.
    throw std::runtime_error("no priority");
  };
  // The order of the arguments matters: exceptions are looked up under the new indicator only, so
  // A over B and B over A can follow different rules. The first pair is settled by an exception,
  // the second by priority.
  auto combiner = [&](char nouveau, char present) {
    for (uint64_t i = 0; i < n.table(56)->nombreLignes(); ++i) {
      const auto& e = n.ligne<ExceptionPrioriteIndicateur>(56, i);
      if (e.indicateur != nouveau) continue;
      ValeurException* v = nullptr;
      // A pair that is not an exception is no error here: the search goes on and the priorities
      // decide in the end.
      if (e.rechercherCombinaisonException(Code(present), &v, &n) == vod::VOD_OK) return v->indicateurRetourne;
    }
    // The comparison is strict, so equal priorities keep the indicator already present. For B over
    // A, 2 > 1 gives B; for E over F the tie gives F.
    return priorite(nouveau) > priorite(present) ? nouveau : present;
  };
  struct Cas {
    char nouveau, present, resultat;
  } cas[] = {{'A', 'B', 'A'},   // exception, against the priorities
             {'B', 'A', 'B'},   // priority 2 over 1
             {'E', 'F', 'F'},   // tie: the indicator present stays
             {'F', 'E', 'E'},   // exception of F
             {'A', 'N', 'A'},   // A has exceptions, none for N: priority
             {'N', 'A', 'A'}};
  for (const Cas& c : cas) EXPECT_EQ(combiner(c.nouveau, c.present), c.resultat) << c.nouveau << c.present;

  TraceCapturee trace;
  ValeurException* v = nullptr;
  // The first row has a count of 0, so there is nothing to search. The answer is the one given
  // when no exception matches, and a caller needs no special treatment for it.
  EXPECT_EQ(n.ligne<ExceptionPrioriteIndicateur>(56, 0).rechercherCombinaisonException(Code('A'), &v, &n),
            vod::VOD_ERR_ABSENT);  // a count of 0
  EXPECT_EQ(v, nullptr);
  EXPECT_TRUE(trace.contient("ERREUR : La combinaison des deux indicateurs n'est pas une exception \xE0 la regle de priorite"));
  EXPECT_TRUE(trace.contient("Code retour de ExceptionPrioriteIndicateur::rechercherCombinaisonException : 0xD002"));
}

// The control depends on two deferred tables. The steps follow the order of loading: neither
// loaded, then the keywords alone, then both. The same wrong row is accepted as "not done" first
// and refused only at the end.
TEST(LignesReferentiel, keywords_are_checked_only_once_both_their_tables_are_loaded) {
  const std::string norme = octets_norme();
  TablesLues n(norme);
  const Table* t29 = n.table(29);
  {
    TraceCapturee trace;
    // VOD_OK means here that nothing was found wrong, not that the rows were checked. Only the
    // trace tells that the control was put off.
    EXPECT_EQ(controlerMotsCles(n.table(58), t29, n.table(30)), vod::VOD_OK);
    // The literal is cut before the last letter because a hexadecimal escape takes as many
    // hexadecimal digits as follow it, and "e" is one of them.
    EXPECT_TRUE(trace.contient("non fait car table Mots Cl\xE9s non charg\xE9" "e"));
  }
  charger(n, 58, norme);
  // A keyword whose synonyms run past table 29: still not checked while table 30 is deferred.
  auto& dent = dynamic_cast<MotCle&>(*n.table(58)->ligne(0));
  // The count alone exceeds the rows of table 29, so the block runs past its end whatever its
  // position. The row is changed inside the loaded table, which is how the control comes to see
  // it.
  dent.nombreSynonymes = static_cast<uint16_t>(t29->nombreLignes() + 1);
  {
    TraceCapturee trace;
    // Table 29 is loaded and would be enough to find the error, yet the whole control waits for
    // table 30. Nothing is checked by halves.
    EXPECT_EQ(controlerMotsCles(n.table(58), t29, n.table(30)), vod::VOD_OK);
    EXPECT_TRUE(trace.contient("non fait car table Actes Index\xE9s non charg\xE9" "e"));
  }
  charger(n, 30, norme);
  {
    TraceCapturee trace;
    // Nothing changed in the row since the call before: loading table 30 is what turns the answer
    // from VOD_OK into an error.
    EXPECT_EQ(controlerMotsCles(n.table(58), t29, n.table(30)), vod::VOD_ERR_LECTURE);
    EXPECT_TRUE(trace.contient("Mot Cle dent :"));
    EXPECT_TRUE(trace.contient("Position + nombre de synonymes d\xE9passe le nombre de lignes de la table Synonymes"));
  }
  // The row is put back within the table, so the control passes and the lookups further down work
  // on a valid table.
  dent.nombreSynonymes = 2;
  EXPECT_EQ(controlerMotsCles(n.table(58), t29, n.table(30)), vod::VOD_OK);
  // The edges: synonyms 0 pass wherever they point; indexed acts ending at the last row pass.
  const uint32_t acteLignes = static_cast<uint32_t>(n.table(30)->nombreLignes());
  MotCle m;
  // With a count of 0 the position of the synonyms is ignored, even at four billion. The checks
  // that follow then depend on the indexed acts alone.
  m.positionPremierSynonyme = 4000000000u;
  m.positionPremierActeIndexe = 1;
  // 1 + (n - 1) = n is accepted. Two lines below, the count n makes n + 1, which is refused.
  m.nombreActesIndexes = static_cast<uint16_t>(acteLignes - 1);
  EXPECT_EQ(m.controlerLigne(t29, n.table(30)), vod::VOD_OK);
  m.nombreActesIndexes = static_cast<uint16_t>(acteLignes);
  EXPECT_EQ(m.controlerLigne(t29, n.table(30)), vod::VOD_ERR_LECTURE);
  // 4294967295 + 2 is 4294967297. Kept on 32 bits the sum would be 1, and the block would pass as
  // if it lay at the start of the table.
  m.positionPremierActeIndexe = 0xFFFFFFFFu;  // the sum is not cut to 32 bits
  m.nombreActesIndexes = 2;
  EXPECT_EQ(m.controlerLigne(t29, n.table(30)), vod::VOD_ERR_LECTURE);

  // t058/t029/t030: "lésion" has one synonym and two acts.
  const auto& lesion = n.ligne<MotCle>(58, 1);
  EXPECT_EQ(lesion.motCleCanonique.value_or(""), "LESION");
  std::vector<Synonyme*> synonymes;
  // Both lists are filled from the position and count of the keyword, through tables 29 and 30.
  // The second is available only because table 30 was loaded above.
  ASSERT_EQ(lesion.synonymes(&n, synonymes), vod::VOD_OK);
  ASSERT_EQ(synonymes.size(), 1u);
  EXPECT_EQ(synonymes[0]->motCleSynonyme.value_or(""), "BLESSURE");
  std::vector<ActeIndexe*> actes;
  ASSERT_EQ(lesion.actesIndexes(&n, actes), vod::VOD_OK);
  ASSERT_EQ(actes.size(), 2u);
  // An act code is held on 13 characters: seven for the code itself and six blanks.
  EXPECT_EQ(actes[1]->codeActe.texte(), "BACA008      ");
}

// A block is never followed past the rows its table holds: every lookup answers 0xDFFE.
TEST(LignesReferentiel, lookups_refuse_blocks_out_of_reach) {
  TablesLues n(octets_norme());
  const Date d(2020, 1, 1);
  // 60000 fits in the 16 bits of a position and lies beyond the rows of the tables used here, so a
  // row with this position is out of reach as soon as its count is at least 1.
  const auto hors = static_cast<uint16_t>(60000);
  struct Cas {
    const char* nom;
    std::function<uint16_t()> lookup;
  };
  ClasseSpecialite classe;
  classe.positionPremierHistorique = hors, classe.nombreHistoriques = 2;
  HistoriqueClasseSpecialite hClasse;
  // This block is only half outside: its first row is the last of table 9 and its second does not
  // exist. The lookup must refuse it whole and not return the one row it could reach.
  hClasse.positionPremiereSpecialite = static_cast<uint16_t>(n.table(9)->nombreLignes() - 1), hClasse.nombreSpecialites = 2;
  Specialite specialite;
  specialite.positionPremierHistorique = hors, specialite.nombreHistoriques = 1;
  ConceptCCAM conceptCcam;
  conceptCcam.positionPremierHistorique = hors, conceptCcam.nombreHistoriques = 1;
  HistoriqueConceptCCAM hConcept;
  hConcept.positionPremiereValeur = hors, hConcept.nombreValeurs = 1;
  JourFerieCaisse caisse;
  caisse.positionPremierJourFerie = hors, caisse.nombreJoursFeries = 1;
  ObligationCodage obligation;
  obligation.positionPremiereSpecialite = hors, obligation.nombreSpecialites = 1;
  ExceptionPrioriteIndicateur exception;
  exception.positionPremiereException = hors, exception.nombreExceptions = 1;
  // The five blocks are all put out of reach, since each lookup of a modifier follows only one of
  // them and has to detect the fault by itself.
  Modificateur modificateur;
  modificateur.positionPremierHistoriqueAge = hors, modificateur.nombreHistoriquesAge = 1;
  modificateur.positionPremierCodeCompatible = hors, modificateur.nombreCodesCompatibles = 1;
  modificateur.positionPremierHistoriqueCoherence = hors, modificateur.nombreHistoriquesCoherence = 1;
  modificateur.positionPremiereGrille = hors, modificateur.nombreGrilles = 1;
  modificateur.positionPremierHistoriqueOC = hors, modificateur.nombreHistoriquesOC = 1;
  ModificaGrille grilleModificateur;
  grilleModificateur.positionPremierHistoriqueValeur = hors, grilleModificateur.nombreHistoriquesValeur = 1;
  RegleTarifaire regle;
  regle.positionPremiereGrille = hors, regle.nombreGrilles = 1;
  RegleGrille grilleRegle;
  grilleRegle.positionPremierHistorique = hors, grilleRegle.nombreHistoriques = 1;
  MotCle mot;
  mot.positionPremierSynonyme = hors, mot.nombreSynonymes = 1;
  mot.nombreActesIndexes = 1;  // table 30 is deferred: none of its rows can be reached
  ServiceDebrayable service;
  service.positionPremiereRegle = hors, service.nombreRegles = 1;
  ReferenceRegleEnErreur enErreur;
  enErreur.positionPremiereRegle = hors, enErreur.nombreRegles = 1;
  DescriptifSuperGroupe superGroupe;
  superGroupe.positionPremierFils = hors, superGroupe.nombreFils = 1;
  DescriptifGroupe groupe;
  groupe.positionPremierChamp = hors, groupe.nombreChamps = 1;
  DescriptifChamp champ;
  champ.positionPremiereValeur = hors, champ.nombreValeurs = 1;
  AssociationNonPrevue association;
  association.positionPremiereGrille = hors, association.nombreGrilles = 1;
  AssoGrille assoGrille;
  assoGrille.positionPremierHistorique = hors, assoGrille.nombreHistoriques = 1;
  ConTarifaire contexte;
  contexte.positionPremiereGrille = hors, contexte.nombreGrilles = 1;

  // The pointers start at null so that a row wrongly given back by a refused lookup can be noticed
  // at the end.
  HistoriqueClasseSpecialite* h8 = nullptr;
  HistoriqueSpecialite* h6 = nullptr;
  HistoriqueConceptCCAM* h20 = nullptr;
  DateObligationCodage* d17 = nullptr;
  ValeurException* v57 = nullptr;
  HistoriqueAgeModificateur* h23 = nullptr;
  HistoriqueCoherenceModificateur* h25 = nullptr;
  HistoriqueModificateurOC* h27 = nullptr;
  HistoriqueValeurModificateur* h26 = nullptr;
  ModificaGrille* g62 = nullptr;
  RegleGrille* g61 = nullptr;
  HistoriqueRegleTarifaire* h4 = nullptr;
  AssoGrille* g60 = nullptr;
  HistoriqueAssociationNonPrevue* h2 = nullptr;
  HistoGrilleTar* h66 = nullptr;
  std::vector<SpecialiteDansClasse*> l9;
  std::vector<ValeurConceptCCAM*> l21;
  std::vector<JourFerieListe*> l12;
  std::vector<ModificateurCompatible*> l24;
  std::vector<Synonyme*> l29;
  std::vector<ActeIndexe*> l30;
  std::vector<ReferenceRegleEntrainantDebrayage*> l46;
  std::vector<ReferenceRegleNonVerifiable*> l48;
  std::vector<FilsSuperGroupe*> l53;
  std::vector<DescriptifChamp*> l51;
  std::vector<ValeurAutorisee*> l52;
  unsigned long index = 0;
  // The name of a case is the number of the table that the lookup reads, printed when it fails.
  // The calls are stored as functions so that each runs inside its own trace capture.
  const Cas cas[] = {
      {"8", [&] { return classe.chercherHistoriqueClasseSpecialite(d, &h8, &n); }},
      {"9", [&] { return hClasse.specialites(&n, l9); }},
      {"6", [&] { return specialite.chercherHistoriqueSpecialite(d, &h6, &n); }},
      {"20", [&] { return conceptCcam.rechercherHistoriqueConceptCCAM(d, &h20, &n); }},
      {"21", [&] { return hConcept.valeurs(&n, l21); }},
      {"12", [&] { return caisse.joursFeries(&n, l12); }},
      {"17", [&] { return obligation.rechercherDateObligationCodage(Code("01"), &d17, &n); }},
      {"57", [&] { return exception.rechercherCombinaisonException(Code('A'), &v57, &n); }},
      {"23", [&] { return modificateur.rechercherHistoriqueAgeModificateur(d, &h23, &n); }},
      {"24", [&] { return modificateur.codesCompatibles(&n, l24); }},
      {"25", [&] { return modificateur.rechercherHistoriqueCoherenceModificateurs(d, &h25, &n); }},
      {"27", [&] { return modificateur.rechercherHistoriqueModificateursOC(d, &h27, &n); }},
      {"62", [&] { return modificateur.rechercherGrille(1, &g62, index, &n); }},
      {"26", [&] { return grilleModificateur.rechercherHistoriqueValeurModificateurs(d, &h26, &n); }},
      {"61", [&] { return regle.rechercherGrille(1, &g61, &n); }},
      {"4", [&] { return grilleRegle.rechercherHistoRegleTarifaire(d, &h4, &n); }},
      {"29", [&] { return mot.synonymes(&n, l29); }},
      {"30", [&] { return mot.actesIndexes(&n, l30); }},
      {"46", [&] { return service.regles(&n, l46); }},
      {"48", [&] { return enErreur.regles(&n, l48); }},
      {"53", [&] { return superGroupe.fils(&n, l53); }},
      {"51", [&] { return groupe.champs(&n, l51); }},
      {"52", [&] { return champ.valeursAutorisees(&n, l52); }},
      {"60", [&] { return association.rechercherGrille(1, &g60, &n); }},
      {"2", [&] { return assoGrille.rechercherHistoriqueAssociationNP(d, &h2, &n); }},
      {"66", [&] { return contexte.rechercherGrilleTarifaire(d, &h66, &n); }},
  };
  for (const Cas& c : cas) {
    TraceCapturee trace;
    // VOD_ERR_TABLE separates a damaged block from an ordinary absence: a date without history
    // gives VOD_ERR_HISTORIQUE and an unknown code VOD_ERR_ABSENT. A caller may go on after those
    // two, but here the data itself is inconsistent.
    EXPECT_EQ(c.lookup(), vod::VOD_ERR_TABLE) << c.nom;
    EXPECT_TRUE(trace.contient("sort de la table")) << c.nom;
  }
  // Nothing was given back.
  for (const void* p : {static_cast<const void*>(h8), static_cast<const void*>(h6), static_cast<const void*>(h20),
                        static_cast<const void*>(d17), static_cast<const void*>(v57), static_cast<const void*>(h23),
                        static_cast<const void*>(g62), static_cast<const void*>(h2), static_cast<const void*>(h66)})
    EXPECT_EQ(p, nullptr);
  // The list of table 9 is the telling one, as one of its two rows was within reach: it must be
  // empty, not partly filled.
  EXPECT_TRUE(l9.empty() && l30.empty() && l52.empty());
  // No referential at all: the same answer, never a null dereference.
  EXPECT_EQ(classe.chercherHistoriqueClasseSpecialite(d, &h8, nullptr), vod::VOD_ERR_TABLE);
}

}  // namespace
