// The referential's load from the test norm: the reference file with its CRC, header, versions,
// tables and controls, the modifications file, the deferred tables and acts; then the faults the
// builder writes on purpose, each giving its own status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "lignes_acces.h"
#include "lignes_modifications.h"
#include "niveau_acte.h"
#include "norme_test.h"
#include "referentiel.h"
#include "referentiel_test.h"

namespace {

namespace fs = std::filesystem;
using vod::test::TraceCapturee;
using namespace vod::test::referentiel;

// Runs one Referentiel through its whole life: load, dump, then the late load of tables 58, 30 and
// 31 in that order. The later checks rely on the state left by the earlier ones, so the order of
// the blocks matters.
TEST(Referentiel, loads_the_whole_norm_and_its_modifications_and_defers_three_tables) {
  Dossiers d;
  d.ecrireReference(norme());
  d.ecrireModifications(modifications());
  TraceCapturee trace;
  Referentiel r;
  ASSERT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), vod::VOD_OK)
      << trace.texte();
  EXPECT_EQ(r.nombreTables(), 67);
  unsigned tables = 0;
  // Walks every identifier, so that a hole shows up as a null table. Only loaded or deferred
  // tables are counted, and identifiers 15 and 28 must be among the holes.
  for (unsigned short id = 0; id < Referentiel::NOMBRE_TABLES; ++id) {
    if (r.table(id) == nullptr) continue;
    ++tables;
    const bool differee = id == 30 || id == 31 || id == 58;
    EXPECT_EQ(r.table(id)->etatTable(), differee ? Table::DIFFEREE : Table::CHARGEE) << id;
    EXPECT_NE(id, 15);
    EXPECT_NE(id, 28);
  }
  EXPECT_EQ(tables, 67u);
  // The header: versions from the reference file, the rest from the modifications file.
  EXPECT_EQ(r.entete().version, "1000");
  EXPECT_EQ(r.entete().versionBaseCCAM, "06100");
  EXPECT_EQ(r.entete().revision, 8u);
  EXPECT_EQ(r.entete().commentaire.value_or(""), "Modifications de la norme d'essai");
  EXPECT_STREQ(r.entete().dateDerniereModification.lireValeur(), "10/03/2024");
  // The modification rows are read and applied: two threshold versions in front of the two delivered.
  const unsigned long lignes[] = {2, 1, 1, 1, 2, 1, 1, 1, 2};
  // The array is indexed from table 35: entry 0 is table 35, entry 4 is table 39 and entry 8 is
  // table 43, the three that hold two rows.
  for (unsigned short id = 35; id <= 43; ++id) EXPECT_EQ(r.table(id)->nombreLignes(), lignes[id - 35]) << id;
  // The cast to a reference throws std::bad_cast if the row is of another type, so a wrong row
  // class fails the test instead of giving a null pointer.
  const auto& ajout = dynamic_cast<const ModificationNouveauCodeRegroupement&>(*r.table(43)->ligne(0));
  EXPECT_EQ(ajout.nouveauLibelle.value_or(""), "Code ajout\xE9");
  EXPECT_EQ(r.table(10)->nombreLignes(), 4u);
  // The controls ran in order; the two of deferred tables passed unchecked.
  const std::string t = trace.texte();
  // The literal is split after \xE9 because a hex escape takes in all the hex digits that follow
  // it, and the next letter, e, is one of them.
  EXPECT_NE(t.find("controlerTableArborescence non fait car table Arborescence non charg\xE9" "e"),
            std::string::npos);
  EXPECT_NE(t.find("controlerTableMotsCles non fait car table Mots Cl\xE9s non charg\xE9" "e"), std::string::npos);
  // Compares the positions of the first occurrences in the trace. If the left text is missing,
  // find gives npos, the largest position, and the check fails.
  EXPECT_LT(t.find("Referentiel::controlerTableAssociationsNP, controle"),
            t.find("Referentiel::controlerTableModificaGrille, controle"));
  EXPECT_LT(t.find("Code retour de Referentiel::controlerTables : 0x0000"),
            t.find("Referentiel::chargerModifications"));

  // The dump: the header, 67 tables, the three deferred ones without rows, no act yet.
  {
    // The capture also holds the trace of the load, so its length is noted here and only what the
    // dump adds is searched below.
    const std::size_t avant = trace.texte().size();
    r.dump(vod::MODULE_LECTURE);
    const std::string texte = trace.texte().substr(avant);
    std::size_t n = 0;
    // Restarting at p + 1 moves past the title just found, so each one is counted once.
    for (std::size_t p = texte.find("TABLE D'INDICE"); p != std::string::npos; p = texte.find("TABLE D'INDICE", p + 1))
      ++n;
    EXPECT_EQ(n, 67u);
    EXPECT_NE(texte.find("Nombre de tables en memoire : 67"), std::string::npos);
    EXPECT_NE(texte.find("Version du Referentiel  : \"1000\""), std::string::npos);
    EXPECT_NE(texte.find("Aucune donnee de type acte en memoire"), std::string::npos);
  }

  // Deferred tables load when asked: the keyword control runs once 58 and 30 are both in.
  EXPECT_EQ(r.chargerTable(58), vod::VOD_OK);
  EXPECT_TRUE(trace.contient("controlerTableMotsCles non fait car table Actes Index\xE9s non charg\xE9" "e"));
  // Table 58 is already in, so this load completes the pair and lets the keyword control run. In
  // the opposite order, the control would run at the load of 58 and the message checked above
  // would name another table.
  EXPECT_EQ(r.chargerTable(30), vod::VOD_OK);
  EXPECT_EQ(r.chargerTable(31), vod::VOD_OK);
  for (unsigned short id : {30, 31, 58}) {
    EXPECT_EQ(r.table(id)->etatTable(), Table::CHARGEE);
    EXPECT_GT(r.table(id)->nombreLignes(), 0u);
  }
  EXPECT_TRUE(trace.contient("MotCle::controlerLigne"));
  EXPECT_TRUE(trace.contient("Code retour de Referentiel::controlerTableArborescence : 0x0000"));
}

// Shows that an act is kept by its index row: the same pointer comes back once the file has gone.
// No modifications file is written here, and the load still succeeds.
TEST(Referentiel, an_act_loads_at_its_first_need_and_once) {
  Dossiers d;
  d.ecrireReference(norme());
  Referentiel r;
  ASSERT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), vod::VOD_OK);
  // Both references point to rows held by the tables of r, so they are valid only as long as r
  // keeps those rows. The first act is loaded through index, while autre stays untouched until the
  // file has been removed.
  auto& index = dynamic_cast<Index&>(*r.table(0)->ligne(0));
  auto& autre = dynamic_cast<Index&>(*r.table(0)->ligne(1));
  NiveauActe* premier = nullptr;
  ASSERT_EQ(r.acteDeLIndex(index, &premier), vod::VOD_OK);
  ASSERT_NE(premier, nullptr);
  EXPECT_EQ(premier->activites.size(), 2u);  // AAFA001: activities 1 and 4
  {
    // The capture lives only in this block and starts after the act was loaded, so the text found
    // comes from the dump.
    TraceCapturee trace;
    r.dump(vod::MODULE_LECTURE);
    EXPECT_TRUE(trace.contient("ACTE D'INDICE 0:"));
  }
  // The file gone, the act comes from its index row; another act needs the file.
  fs::remove(d.reference() + "/table_v2.vod");
  // Starts as null, so equality with premier proves that the call filled it in with the act
  // already in memory.
  NiveauActe* second = nullptr;
  EXPECT_EQ(r.acteDeLIndex(index, &second), vod::VOD_OK);
  EXPECT_EQ(second, premier);
  EXPECT_EQ(r.acteDeLIndex(autre, &second), vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  // The failed load must leave the row without an act, so that it isn't taken for one already
  // loaded.
  EXPECT_FALSE(autre.donneesActe);
  // An act position outside the file is refused before anything is read.
  NiveauActe hors;
  // The file is written again so that it can be opened. Otherwise the call would fail on the
  // missing file and say nothing about the position.
  d.ecrireReference(norme());
  EXPECT_EQ(r.chargerActe(0xFFFFFFF0u, hors, "AAFA001      "), vod::VOD_ERR_LECTURE);
}

// The file with the data-size field of each table `ids` set to `taille`, its CRC put right.
std::string tailleDonnees(std::string octets, std::vector<std::string> ids, uint32_t taille) {
  // The tables begin just after the first CR LF 0x1A sequence. Each has an 11-byte header, with
  // its identifier in bytes 0 to 2 and its data size in bytes 7 to 10, high byte first.
  std::size_t p = octets.find("\r\n\x1A") + 3;
  std::vector<std::size_t> champs;
  while (p + 11 <= octets.size()) {
    const std::string id = octets.substr(p, 3);
    // The byte goes through uint8_t before it is widened. Where char is signed, 0x80 would
    // otherwise become 0xFFFFFF80 and spoil the size put together below.
    const auto u = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(octets[i])); };
    const uint32_t lue = u(p + 7) << 24 | u(p + 8) << 16 | u(p + 9) << 8 | u(p + 10);
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) champs.push_back(p + 7);
    // Steps over the header and the rows using the size found in the file, not the new one: with a
    // size of 20, the next header is 31 bytes further on.
    p += 11 + lue;
    // Table 000 is the last one of the reference file, and the act records after it have no table
    // header. A file without table 000 is walked until fewer than 11 bytes remain.
    if (id == "000") break;
  }
  // Fails if a requested table was not met or was met twice, since the test would then run on a
  // file without the intended change.
  EXPECT_EQ(champs.size(), ids.size());
  for (std::size_t c : champs)
    for (int k = 0; k < 4; ++k) octets[c + k] = static_cast<char>(taille >> (24 - 8 * k));
  // The sizes have changed, so the CRC is computed again and written as four uppercase hex digits
  // over the first four bytes. Without this the load would stop at the CRC and never reach the
  // tables. The buffer has a fifth place for the terminator of snprintf.
  const uint16_t crc = vodbin::crc_fichier(vodbin::Octets(octets.begin(), octets.end()));
  char texte[5];
  std::snprintf(texte, sizeof texte, "%04X", crc);
  octets.replace(0, 4, texte);
  return octets;
}

TEST(Referentiel, the_data_size_of_a_table_read_now_is_not_compared_with_its_rows) {
  // The data size serves only to skip a table's rows: a table read at the load reads its rows
  // whatever its data size says, in either file.
  const uint32_t tailles[] = {0, 1};
  // Neither 0 nor 1 can be the true size of the tables changed below, all of which hold rows.
  for (const uint32_t taille : tailles) {
    SCOPED_TRACE(taille);
    Dossiers d;
    d.ecrireReference(tailleDonnees(norme(), {"022", "012", "000"}, taille));
    d.ecrireModifications(tailleDonnees(modifications(), {"039", "043"}, taille));
    // Loaded from the unchanged files, this one supplies the expected row counts, so the test
    // holds no numbers that would have to follow the fixtures.
    Referentiel attendu;
    Dossiers normal;
    normal.ecrireReference(norme());
    normal.ecrireModifications(modifications());
    ASSERT_EQ(attendu.chargerReferentiel(normal.reference().c_str(), normal.modifications().c_str(), "0304", "1000"),
              vod::VOD_OK);
    Referentiel r;
    ASSERT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), vod::VOD_OK);
    // These are the five tables whose sizes were changed: 0, 12 and 22 in the reference file, 39
    // and 43 in the modifications file.
    for (unsigned short id : {0, 12, 22, 39, 43}) {
      EXPECT_GT(r.table(id)->nombreLignes(), 0u) << id;
      EXPECT_EQ(r.table(id)->nombreLignes(), attendu.table(id)->nombreLignes()) << id;
    }
  }
}

// A slash is added only when the folder is not empty and does not already end with one. An empty
// folder gives the bare file name, not a path from the root.
TEST(Referentiel, names_files_with_one_slash) {
  std::string chemin;
  for (const auto& [dossier, attendu] : std::vector<std::pair<const char*, const char*>>{
           {"/a/b", "/a/b/table_v2.vod"}, {"/a/b/", "/a/b/table_v2.vod"}, {"", "table_v2.vod"}, {"/", "/table_v2.vod"}}) {
    EXPECT_TRUE(Referentiel::nomCompletFichier(dossier, "table_v2.vod", chemin));
    EXPECT_EQ(chemin, attendu);
  }
}

// One damaged or altered reference file, with the status its load must return. A null message
// means that the trace is not searched.
struct CasReference {
  const char* nom;
  vodbin::Defauts defauts;
  uint16_t statut;
  const char* message;  // in the trace
};

TEST(Referentiel, faults_of_the_reference_file_give_their_statuses) {
  // Offsets are taken from the size of the norm built without faults, so that the changed byte is
  // its last one and the cut falls ten bytes before its end.
  const std::size_t taille = norme().size();
  vodbin::Defauts dernier;
  dernier.inverser = taille - 1;
  vodbin::Defauts coupe;
  coupe.couper = taille - 10;
  vodbin::Defauts index57;
  // Table 000 ends the list of tables, so moving it to the 57th place makes the load stop before
  // it has met all 67.
  index57.deplacer = {{"000", 57}};
  vodbin::Defauts sansIndex;
  sansIndex.sans = {"000"};
  vodbin::Defauts deuxFois;
  deuxFois.doubler = {"012"};
  vodbin::Defauts ignoree;
  // None of these three identifiers has a table. They must be skipped with a warning and leave the
  // count at 67.
  ignoree.ajouter = {"015", "028", "099"};
  auto entete = [](const char* champ, const char* valeur) {
    vodbin::Defauts d;
    d.entete = {{champ, valeur}};
    return d;
  };
  // Each load below asks for software 0304 and referential 1000. The software version in the file
  // is a minimum, so 0300 and 0304 pass and 0305 fails. The referential version fails at 0999,
  // while 1A00, which sorts after 1000 as text, passes.
  const CasReference cas[] = {
      {"last byte", dernier, vod::VOD_ERR_CRC_REFERENTIEL, "different du CRC calcule"},
      {"cut", coupe, vod::VOD_ERR_CRC_REFERENTIEL, "different du CRC calcule"},
      {"000 57th", index57, vod::VOD_ERR_NOMBRE_TABLES, "ERREUR : Nombre de tables inferieur au nombre attendu"},
      // The act records that follow are then read as a table header.
      {"000 missing", sansIndex, vod::VOD_ERR_LECTURE, "ERREUR : probleme lors de la lecture de l'entete de la table"},
      {"a table twice", deuxFois, vod::VOD_ERR_LECTURE, "ERREUR : Table deja chargee"},
      {"ignored tables", ignoree, vod::VOD_OK, "WARNING : Identifiant de la table inconnu : table ignoree"},
      {"software 0305", entete("LOGICIEL", "0305"), vod::VOD_ERR_VERSION,
       "ERREUR: Version logicielle diff\xE9rente de la version minimale attendue par le progiciel"},
      {"software 0304", entete("LOGICIEL", "0304"), vod::VOD_OK, nullptr},
      {"software 0300", entete("LOGICIEL", "0300"), vod::VOD_OK, nullptr},
      {"referential 0999", entete("VERSION", "0999"), vod::VOD_ERR_VERSION,
       "ERREUR: Version du referentiel differente de la version attendue par la partie logicielle"},
      {"referential 1A00", entete("VERSION", "1A00"), vod::VOD_OK, nullptr},
      {"bad header", entete("FICHIER", "table_v3.vod"), vod::VOD_ERR_LECTURE, "ERREUR: nom de fichier incorrect"},
  };
  for (const CasReference& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case gets its own folders, trace and referential, so no table or message is carried
    // over from the case before.
    Dossiers d;
    d.ecrireReference(norme(c.defauts));
    TraceCapturee trace;
    Referentiel r;
    EXPECT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), c.statut);
    if (c.message != nullptr) {
      EXPECT_TRUE(trace.contient(c.message)) << c.message;
    }
    if (c.statut == vod::VOD_OK) {
      EXPECT_EQ(r.nombreTables(), 67);
    }
    if (c.statut == vod::VOD_ERR_CRC_REFERENTIEL) {
      EXPECT_EQ(r.entete().version, "    ");  // nothing of the header was read
      // No table header may appear in the trace, which shows that the CRC is checked before the
      // tables are read.
      EXPECT_FALSE(trace.contient("Lecteur::lireEnteteTable"));
    }
  }
  // No file at all.
  Dossiers d;
  // The folders exist but hold no file, so the expected status is the one for a file that cannot
  // be opened, not for one that cannot be read.
  Referentiel r;
  EXPECT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"),
            vod::VOD_ERR_OUVERTURE_REFERENTIEL);
}

// One fault in the norm and the control that must catch it. In differee, 0 means that the control
// runs during the main load; table 0 is never deferred, so the value is free for this use.
struct CasControle {
  const char* operation;  // the control that fails
  const char* suivante;   // the control after it, which must not run (none: the last)
  vodbin::Defauts defauts;
  const char* message = nullptr;
  unsigned short differee = 0;  // the deferred table whose load runs the control
};

vodbin::Defauts vider(const char* id) {
  vodbin::Defauts d;
  d.vider = {id};
  return d;
}
// Each name is a table identifier, a slash and the label of a group in that table, as in
// 060/asso3.
vodbin::Defauts deborder(std::vector<std::string> groupes) {
  vodbin::Defauts d;
  d.deborder = std::move(groupes);
  return d;
}

TEST(Referentiel, each_control_fails_on_its_own_fault_and_stops_the_controls) {
  // A case fills either vider or deborder with one entry, because the label built in the loop
  // reads the first entry of whichever is used. Tables 31 and 30 are deferred, so their controls
  // pass unchecked at the main load and are run by loading the table afterwards.
  const CasControle cas[] = {
      {"controlerTableArborescence", "controlerTableAssociationsNP", vider("031"), "ERREUR : table vide", 31},
      {"controlerTableAssociationsNP", "controlerTableClassesSpecialites", deborder({"060/asso3"})},
      {"controlerTableClassesSpecialites", "controlerTableCodes", deborder({"008/c09"})},
      {"controlerTableCodes", "controlerTableCodesRegroupement", deborder({"033/liste1"})},
      {"controlerTableCodesRegroupement", "controlerTableConceptsCCAM", vider("014"), "ERREUR : table vide"},
      {"controlerTableConceptsCCAM", "controlerTableHistoriquesClasseSpecialite", deborder({"020/concept1"})},
      {"controlerTableHistoriquesClasseSpecialite", "controlerTableHistoriquesConceptsCCAM", deborder({"009/c09_2010"}),
       "Ligne Historique numero"},
      {"controlerTableHistoriquesConceptsCCAM", "controlerTableIndex", deborder({"021/c1_2020"}),
       "Ligne Historique numero"},
      {"controlerTableIndex", "controlerTableInformationsRegles", vider("000"), "ERREUR : table vide"},
      {"controlerTableInformationsRegles", "controlerTableJoursFeriesCaisse", vider("034")},
      {"controlerTableJoursFeriesCaisse", "controlerTableModificateurs", deborder({"012/c971"})},
      {"controlerTableModificateurs", "controlerTableMotsCles", vider("022"),
       "ERREUR : la table Modificateurs ne doit pas etre vide"},
      {"controlerTableModificateurs", "controlerTableMotsCles", deborder({"023/F"})},
      {"controlerTableMotsCles", "controlerTableNombreModificateursTarifiants", deborder({"029/dent"}), nullptr, 30},
      {"controlerTableNombreModificateursTarifiants", "controlerTableObligationsCodage", vider("018")},
      {"controlerTableObligationsCodage", "controlerTableReductionsNC", deborder({"017/ACO"})},
      {"controlerTableReductionsNC", "controlerTableReglesTarifaires", vider("013")},
      {"controlerTableReglesTarifaires", "controlerTableSeuils", deborder({"061/regle1"})},
      {"controlerTableSeuils", "controlerTableSpecialites", vider("010")},
      {"controlerTableSpecialites", "controlerTableModificateursTransmissibles", deborder({"006/s01"})},
      {"controlerTableModificateursTransmissibles", "controlerTableActeAssociation", vider("044")},
      {"controlerTableActeAssociation", "controlerTableServicesDebrayables", vider("059")},
      {"controlerTableServicesDebrayables", "controlerTableReferencesReglesEntrainantDebrayage",
       deborder({"046/coherence"})},
      // An empty table 46 or 48 is caught by the control of the rows that point into it.
      {"controlerTableServicesDebrayables", "controlerTableReferencesReglesEntrainantDebrayage", vider("046")},
      {"controlerTableReferencesReglesEnErreur", "controlerTableReferencesReglesNonVerifiables", deborder({"048/asso"})},
      {"controlerTableReferencesReglesEnErreur", "controlerTableReferencesReglesNonVerifiables", vider("048")},
      {"controlerTableSuperGroupes", "controlerTableGroupes", deborder({"053/acte"})},
      {"controlerTableGroupes", "controlerTableChamps", deborder({"051/g1000"})},
      {"controlerTableChamps", "controlerTableValeursAutorisees", deborder({"052/aucun"})},
      {"controlerTableValeursAutorisees", "controlerTableFilsSuperGroupes", vider("052")},
      {"controlerTableFilsSuperGroupes", "controlerTablePrioriteIndicateurForcage", deborder({"050/g1000"})},
      {"controlerTableFilsSuperGroupes", "controlerTablePrioriteIndicateurForcage", vider("053")},
      {"controlerTablePrioriteIndicateurForcage", "controlerTableReferencesCdC", vider("054")},
      {"controlerTableReferencesCdC", "controlerTableExceptions", vider("055")},
      {"controlerTableExceptions", "controlerTableAssoGrille", deborder({"057/A"})},
      {"controlerTableAssoGrille", "controlerTableRegleGrille", deborder({"002/a1g1"})},
      {"controlerTableRegleGrille", "controlerTableContexteTarifaire", deborder({"004/regle1_g1"})},
      {"controlerTableContexteTarifaire", "controlerTableModificaGrille", deborder({"066/ps1bn1"})},
      {"controlerTableModificaGrille", nullptr, deborder({"026/F_g1"})},
  };
  for (const CasControle& c : cas) {
    SCOPED_TRACE(std::string(c.operation) + (c.defauts.vider.empty() ? " overrun " + c.defauts.deborder[0]
                                                                       : " empty " + c.defauts.vider[0]));
    Dossiers d;
    d.ecrireReference(norme(c.defauts));
    TraceCapturee trace;
    Referentiel r;
    const uint16_t statut = r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000");
    std::size_t debut = 0;  // the controls looked at run from here
    if (c.differee != 0) {
      ASSERT_EQ(statut, vod::VOD_OK) << trace.texte();
      // The keyword control needs tables 58 and 30 together. Without 58, loading 30 would skip the
      // control and the fault would not be seen.
      if (c.differee == 30) {
        ASSERT_EQ(r.chargerTable(58), vod::VOD_OK);
      }
      // The main load succeeded and so traced the controls that follow this one. Searching from
      // here keeps those lines from being taken for a control that ran after the failure.
      debut = trace.texte().size();
      EXPECT_EQ(r.chargerTable(c.differee), vod::VOD_ERR_LECTURE);
      EXPECT_EQ(r.table(c.differee)->etatTable(), Table::CHARGEE);  // it stays loaded
    } else {
      EXPECT_EQ(statut, vod::VOD_ERR_LECTURE);
      // A failed control ends the load before the modifications file is looked at.
      EXPECT_FALSE(trace.contient("Referentiel::chargerModifications"));
    }
    const std::string t = trace.texte().substr(debut);
    // The status alone does not tell which control failed, since they share it. The return code
    // traced under the name of the control does.
    EXPECT_NE(t.find(std::string("Code retour de Referentiel::") + c.operation + " : 0xD640"), std::string::npos);
    if (c.suivante != nullptr) {
      // The next control traces this line when it starts, so its absence shows that the sequence
      // stopped at the failure.
      EXPECT_EQ(t.find(std::string("Referentiel::") + c.suivante + ", controle"), std::string::npos);
    }
    if (c.message != nullptr) {
      EXPECT_NE(t.find(c.message), std::string::npos) << c.message;
    }
  }
}

// The counterpart of the empty tables in the previous test: here the same fault must not stop the
// load.
TEST(Referentiel, empty_optional_tables_pass_their_controls) {
  // Tables 32, 19, 8, 20, 16, 56 and 65 may be empty (their children then hold no block).
  for (const char* id : {"032", "019", "016", "056", "065"}) {
    SCOPED_TRACE(id);
    Dossiers d;
    d.ecrireReference(norme(vider(id)));
    TraceCapturee trace;
    Referentiel r;
    EXPECT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), vod::VOD_OK)
        << trace.texte().substr(0, 0);
  }
}

}  // namespace

namespace {

TEST(Referentiel, a_deferred_table_that_cannot_be_read_stays_deferred) {
  // A last row of table 030 whose mask is 0: the load does not read it, its first need does.
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
  // The last argument supplies the content of each source file named by the main one. Adding the
  // row there changes table 030 in memory and leaves the fixture on disk as it is.
  const vodbin::Octets o = vodbin::construire(
      thelvane::test::lire_fichier(dossier + "table_v2.txt"), {}, [&](const std::string& nom) {
        std::string s = thelvane::test::lire_fichier(dossier + nom);
        if (nom == "t030_actes_indexes.txt") s += "LIGNE F13:\"ZZZZ999\" L:0\n";
        return s;
      });
  vod::test::referentiel::Dossiers d;
  d.ecrireReference(std::string(o.begin(), o.end()));
  Referentiel r;
  // The load must succeed in spite of the bad row, because it skips the rows of a deferred table
  // without reading them.
  ASSERT_EQ(r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000"), vod::VOD_OK);
  EXPECT_EQ(r.chargerTable(30), vod::VOD_ERR_LECTURE);
  // The state separates two failures that return the same status: a table whose rows cannot be
  // read stays deferred, while one that is read but fails its control stays loaded.
  EXPECT_EQ(r.table(30)->etatTable(), Table::DIFFEREE);
  EXPECT_EQ(r.chargerTable(15), vod::VOD_ERR_TABLE);  // no table of that identifier
}

}  // namespace
