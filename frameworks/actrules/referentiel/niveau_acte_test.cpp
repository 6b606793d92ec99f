// Act records and their histories, read from the test norm (fixtures/vod/norme): the expected
// values are those its sources state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "constructeur_vod.h"
#include "lignes_acces.h"
#include "niveau_acte.h"
#include "norme_test.h"

namespace {

using namespace vod::test;

// The bytes of the act record of `code` in the norm (up to the next record, or the end).
struct RecordNorme {
  std::string octets;  // whole file
  // Half-open range: `debut` is the record's first byte and `fin` is one past its last, so the
  // length is `fin - debut`.
  uint32_t debut = 0, fin = 0;
};

// Needs two passes: the first finds where the record starts, the second narrows its end, starting
// from the file size. Index lines need not follow the order of the data. A code missing from the
// index leaves `debut` at 0, which callers can test.
RecordNorme record(const TablesLues& tables, const std::string& octets, const std::string& code) {
  RecordNorme r{octets, 0, static_cast<uint32_t>(octets.size())};
  const Table* index = tables.table(0);
  for (uint64_t i = 0; i < index->nombreLignes(); ++i) {
    const auto& ligne = tables.ligne<Index>(0, i);
    if (ligne.codeActe == Fixe<13>(code.c_str())) r.debut = ligne.positionDonnees;
  }
  // The end is the smallest position above `debut`. With positions 500, 900 and 700 in a file of
  // 1000 bytes, the record at 500 ends at 700, and the one at 900 keeps the file size as its end.
  for (uint64_t i = 0; i < index->nombreLignes(); ++i) {
    const uint32_t p = tables.ligne<Index>(0, i).positionDonnees;
    if (p > r.debut && p < r.fin) r.fin = p;
  }
  return r;
}

// Gives back the act whatever the status, so the pointer is never null and a failed read is known
// only from `statut`. The file, header and reader are local: they live just for the call.
std::unique_ptr<NiveauActe> lire(const std::string& octets, uint32_t position, uint16_t& statut) {
  Fichier f = lecture(octets);
  EnteteReferentiel e;
  Lecteur l(e, f.get());
  // The act is read from the reader's current position, so the seek must come before
  // `lireNiveauActe`.
  std::fseek(f.get(), position, SEEK_SET);
  auto acte = std::make_unique<NiveauActe>();
  statut = acte->lireNiveauActe(&l);
  return acte;
}

// A failed read is recorded with EXPECT, since ASSERT needs a function returning void; the caller
// still receives the partly read act.
std::unique_ptr<NiveauActe> acteNorme(const std::string& code) {
  const std::string octets = octets_norme();
  TablesLues tables(octets);
  const RecordNorme r = record(tables, octets, code);
  uint16_t statut = 0;
  auto acte = lire(octets, r.debut, statut);
  EXPECT_EQ(statut, vod::VOD_OK) << code;
  return acte;
}

// Arguments run year, month, day, the reverse of the dates written as 01/07/2015 in the comments.
Date jour(unsigned short a, unsigned char m, unsigned char j) { return Date(a, m, j); }

TEST(NiveauActe, norm_act_reads_and_writes_back_the_same_bytes_and_its_copy_outlives_it) {
  const std::string octets = octets_norme();
  TablesLues tables(octets);
  const RecordNorme r = record(tables, octets, "AAFA001");
  // Zero would mean the code is not in the index, and the read would then start at the head of the
  // file.
  ASSERT_GT(r.debut, 0u);
  uint16_t statut = 0;
  std::unique_ptr<NiveauActe> acte = lire(octets, r.debut, statut);
  ASSERT_EQ(statut, vod::VOD_OK);

  // As actes.txt states it.
  EXPECT_EQ(acte->codeStructure.texte(), "AAFA001      ");
  EXPECT_EQ(acte->libelleCourt.value_or(""), "Exerese de lesion cerebrale");
  EXPECT_FALSE(acte->notes.has_value());  // written empty: absent
  EXPECT_EQ(acte->codeMenu, 111u);
  // ASSERT rather than EXPECT where an index follows: a short vector stops the test before it is
  // read out of bounds.
  ASSERT_EQ(acte->naturesAssurances.size(), 2u);
  EXPECT_EQ(acte->naturesAssurances[1].code.texte(), "30");
  EXPECT_EQ(acte->nombreHistoriques(), 3);
  ASSERT_EQ(acte->activites.size(), 2u);
  EXPECT_EQ(acte->activites[0].codeActivite, '1');
  EXPECT_EQ(acte->activites[1].codeActivite, '4');
  EXPECT_EQ(acte->activites[0].nombreHistoriques(), 3);
  ASSERT_EQ(acte->activites[0].phases.size(), 3u);
  for (const NiveauPhase& p : acte->activites[0].phases) EXPECT_EQ(p.nombreHistoriques(), 3);
  EXPECT_EQ(acte->activites[0].phases[0].histoNiveauPhase->grillesPU.size(), 2u);
  EXPECT_DOUBLE_EQ(acte->activites[0].phases[0].histoNiveauPhase->grillesPU[1].prixUnitaire, 220.5);
  // `at` throws on an empty list, so a missing entry fails the test instead of reading outside the
  // vector.
  EXPECT_EQ(acte->histoNiveauActe->forfaitsCMU.at(0).codeForfaitCMU.texte(), "CMU");

  // Taken from the file, not from the act, so it remains a valid reference once the act is
  // released below.
  const std::string attendu = octets.substr(r.debut, r.fin - r.debut);
  EXPECT_EQ(ecrit([&](Ecrivain& e) { return acte->ecrireNiveauActe(&e); }, statut), attendu);
  EXPECT_EQ(statut, vod::VOD_OK);

  // A deep copy: the source released, the copy holds the whole tree and writes the same bytes.
  auto copie = std::make_unique<NiveauActe>(*acte);
  // Built empty and then assigned, so that assignment is exercised apart from the copy
  // construction above.
  NiveauActe affectee;
  affectee = *acte;
  // Released before the copies are used: any pointer still shared with the source would now
  // dangle.
  acte.reset();
  EXPECT_EQ(copie->activites[0].phases[2].nombreHistoriques(), 3);
  EXPECT_EQ(ecrit([&](Ecrivain& e) { return copie->ecrireNiveauActe(&e); }, statut), attendu);
  EXPECT_EQ(ecrit([&](Ecrivain& e) { return affectee.ecrireNiveauActe(&e); }, statut), attendu);
  // An assignment that cleared its target before copying would lose the whole chain here.
  affectee = affectee;  // itself: unchanged
  EXPECT_EQ(affectee.nombreHistoriques(), 3);
}

TEST(NiveauActe, the_history_in_force_is_the_newest_started_on_or_before_the_date) {
  std::unique_ptr<NiveauActe> acte = acteNorme("AAFA001");
  ASSERT_TRUE(acte);
  NiveauActivite* activite = &acte->activites[0];
  NiveauPhase* phase = &activite->phases[0];
  // The three levels carry effects 01/01/2020, 01/07/2015 and 01/01/2010 (actes.txt).
  struct Cas {
    // The cases sit on the boundaries: the day before an effect date gives the older history, the
    // day itself gives the new one, and a date before the oldest effect gives none. For 30/06/2015
    // the 2015 history has not started, so 2010 answers.
    Date reference;
    uint16_t statut;
    Date effet;
  } cas[] = {{jour(2015, 6, 30), vod::VOD_OK, jour(2010, 1, 1)},
             {jour(2015, 7, 1), vod::VOD_OK, jour(2015, 7, 1)},
             {jour(2009, 12, 31), vod::VOD_ERR_HISTORIQUE, Date()},
             {jour(2030, 1, 1), vod::VOD_OK, jour(2020, 1, 1)},
             {jour(2010, 1, 1), vod::VOD_OK, jour(2010, 1, 1)}};
  for (const Cas& c : cas) {
    HistoriqueNiveauActe* ha = nullptr;
    HistoriqueNiveauActivite* hv = nullptr;
    HistoriqueNiveauPhase* hp = nullptr;
    const std::string quand = c.reference.lireValeur();
    ASSERT_EQ(acte->chercherHistorique(&ha, c.reference), c.statut) << quand;
    ASSERT_EQ(activite->chercherHistorique(&hv, c.reference), c.statut) << quand;
    ASSERT_EQ(phase->chercherHistorique(&hp, c.reference), c.statut) << quand;
    // On failure the three pointers are still null, so the loop must move on before the dates are
    // read through them.
    if (c.statut != vod::VOD_OK) {
      EXPECT_EQ(ha, nullptr);  // nothing stored
      continue;
    }
    // Equality is stated with `<` alone: when neither date is before the other, they are the same
    // day.
    EXPECT_FALSE(ha->dateEffet < c.effet || c.effet < ha->dateEffet) << quand;
    EXPECT_FALSE(hv->dateEffet < c.effet || c.effet < hv->dateEffet) << quand;
    EXPECT_FALSE(hp->dateEffet < c.effet || c.effet < hp->dateEffet) << quand;
  }
  // In force in 2017: the 2015 phase price of actes.txt.
  HistoriqueNiveauPhase* hp = nullptr;
  // 03/03/2017 falls between the effects of 01/07/2015 and 01/01/2020, so the middle history of
  // the chain answers.
  ASSERT_EQ(phase->chercherHistorique(&hp, jour(2017, 3, 3)), vod::VOD_OK);
  EXPECT_DOUBLE_EQ(hp->prixUnitaire, 180);
}

TEST(NiveauActe, finds_activities_and_phases_by_halving_their_codes) {
  std::unique_ptr<NiveauActe> acte = acteNorme("HBGD035");  // activities 1, 4, 5
  ASSERT_TRUE(acte);
  struct Cas {
    // The cases take the middle, first and last of the codes 1, 4, 5, then one code below and one
    // above them. `indice` counts only when the code is found.
    char code;
    uint16_t statut;
    std::size_t indice;
  } cas[] = {{'4', vod::VOD_OK, 1}, {'1', vod::VOD_OK, 0}, {'5', vod::VOD_OK, 2},
             {'0', vod::VOD_ERR_ABSENT, 0}, {'9', vod::VOD_ERR_ABSENT, 0}};
  for (const Cas& c : cas) {
    NiveauActivite* a = nullptr;
    EXPECT_EQ(acte->chercherActivite(c.code, &a), c.statut) << c.code;
    // Compares addresses: the result must be the act's own element, not a copy, and the pointer
    // must stay null when the code is absent.
    EXPECT_EQ(a, c.statut == vod::VOD_OK ? &acte->activites[c.indice] : nullptr) << c.code;
  }
  NiveauPhase* p = nullptr;
  EXPECT_EQ(acte->activites[0].chercherNiveauPhase('0', &p), vod::VOD_OK);
  EXPECT_EQ(p, &acte->activites[0].phases[0]);
  // Cleared because it still points to the phase found above, which would hide whether the failed
  // search stores anything.
  p = nullptr;
  EXPECT_EQ(acte->activites[1].chercherNiveauPhase('0', &p), vod::VOD_ERR_ABSENT);  // no phase
  EXPECT_EQ(p, nullptr);
}

TEST(NiveauActe, a_new_version_goes_in_front_while_a_copy_stays_apart) {
  std::unique_ptr<NiveauActe> acte = acteNorme("AAFA001");
  ASSERT_TRUE(acte);
  NiveauPhase& phase = acte->activites[0].phases[0];
  // Kept as a raw pointer to check that the old head is still the same object after it moves to
  // second place.
  HistoriqueNiveauPhase* ancienne = phase.histoNiveauPhase.get();
  HistoriqueNiveauPhase* nouvelle = nullptr;
  ASSERT_EQ(phase.nouvelleVersion(&nouvelle), vod::VOD_OK);
  EXPECT_EQ(phase.nombreHistoriques(), 4);
  EXPECT_EQ(phase.histoNiveauPhase.get(), nouvelle);
  EXPECT_EQ(nouvelle->histoPhaseSuivant(), ancienne);
  EXPECT_DOUBLE_EQ(nouvelle->prixUnitaire, ancienne->prixUnitaire);
  EXPECT_EQ(nouvelle->grillesPU.size(), ancienne->grillesPU.size());
  // Until this line the new head carries the same date of effect as the history it was copied
  // from.
  nouvelle->dateEffet = Date(2024, 3, 1);
  nouvelle->prixUnitaire = 210;
  HistoriqueNiveauPhase* h = nullptr;
  ASSERT_EQ(phase.chercherHistorique(&h, Date(2024, 3, 1)), vod::VOD_OK);
  EXPECT_DOUBLE_EQ(h->prixUnitaire, 210);
  // 29/02/2024 is the eve of the new effect date, so the search passes over the new head and
  // returns the former one, with its price of 202.66.
  ASSERT_EQ(phase.chercherHistorique(&h, Date(2024, 2, 29)), vod::VOD_OK);
  EXPECT_DOUBLE_EQ(h->prixUnitaire, 202.66);

  // Copying a history copies its values, never its place in a chain.
  HistoriqueNiveauPhase copie(*ancienne);
  // `ancienne` does have a successor, the chain having held three histories before the new
  // version, so null shows that the link was not copied.
  EXPECT_EQ(copie.histoPhaseSuivant(), nullptr);
  HistoriqueNiveauActivite* va = nullptr;
  ASSERT_EQ(acte->activites[0].nouvelleVersion(&va), vod::VOD_OK);
  EXPECT_EQ(acte->activites[0].nombreHistoriques(), 4);
  NiveauActe vide;
  // With no history to copy, the status comes back without anything being stored, which is why a
  // null argument will do here.
  EXPECT_EQ(vide.nouvelleVersion(nullptr), vod::VOD_ERR_HISTORIQUE);
  // An empty phase history: no price, overseas increases at 1.
  HistoriqueNiveauPhase neuve;
  EXPECT_EQ(neuve.prixUnitaire, 0);
  EXPECT_EQ(neuve.majorationDOM4, 1.0);
}

// A one-act file from a nested source; gives the status of reading the act and the trace.
uint16_t lireSource(const std::string& corps, std::string& trace) {
  // A one-line index whose `A:X` gives the position of the block labelled X. The index code X need
  // not match the code inside the act.
  const vodbin::Octets o = vodbin::construire("TABLE 000\nLIGNE F13:\"X\" A:X\nACTE X\n" + corps);
  const std::string octets(o.begin(), o.end());
  TablesLues tables(octets);
  // Must exist before the read, so that the messages written during it are captured.
  TraceCapturee capture;
  uint16_t statut = 0;
  lire(octets, tables.ligne<Index>(0, 0).positionDonnees, statut);
  trace = capture.texte();
  return statut;
}

// The source of a small valid act, with `remplacer` swapped in for one of its lines.
std::string acteValide(const std::string& remplacer = "", const std::string& par = "") {
  std::string s =
      "  F13:\"ZZZZ001\"\n  V:\"c\" V:\"l\" C:\"0\" V: V: C:\" \" L:1\n  J:20100101 J:00000000 C:\"N\"\n"
      "  LISTE natures\n    - F2:\"10\"\n"
      "  LISTE historiques\n    - J:20100101 C:\"1\" C:\"N\"\n      LISTE exo\n        - C:\"0\"\n"
      "      LISTE p\n      LISTE i\n      LISTE cmu\n        - F3:\"CMU\" J:20100101 J:00000000\n"
      "  LISTE activites\n    - C:\"1\"\n      LISTE a\n      LISTE r\n      LISTE e\n"
      "      LISTE historiques\n        - J:20100101 F2:\"  \" F3:\"ADC\"\n          LISTE m\n"
      "          LISTE classes\n            - F2:\"01\"\n          LISTE assos\n"
      "      LISTE phases\n        - C:\"0\" F2:\"  \" S:0 S:0\n          LISTE dents\n"
      "          LISTE historiques\n            - J:20100101 D:1 D:0 D:1 D:1 D:1 D:1\n"
      "              LISTE grilles\n";
  if (!remplacer.empty()) {
    // Only the first match is replaced, so a pattern must be long enough to single out its line.
    // The exo line is matched with its line end, which keeps it apart from the phase line that
    // also starts with `C:"0"`.
    const std::size_t p = s.find(remplacer);
    // Without this stop, a mistyped pattern would leave the act valid and its case would test
    // something else.
    if (p == std::string::npos) throw std::runtime_error("no line " + remplacer);
    s.replace(p, remplacer.size(), par);
  }
  return s;
}

TEST(NiveauActe, refuses_each_bad_field_with_its_message) {
  struct Cas {
    // A null `message` marks an act that must be accepted. Among the dates, 00000000 passes as an
    // end date but not as the start of a CMU entry, and 20100231 is refused since February has no
    // 31st.
    const char* remplacer;
    const char* par;
    const char* message;
  } cas[] = {
      {"", "", nullptr},
      {"F13:\"ZZZZ001\"", "F13:\"             \"", nullptr},  // blank structure code passes
      {"F13:\"ZZZZ001\"", "F13:\"ZZzZ001\"", "0x0x"},
      {"V:\"c\" V:\"l\"", "V: V:\"l\"", "libelle court non renseigne"},
      {"J:20100101 J:00000000 C:\"N\"", "J:20100101 J:20100231 C:\"N\"", "date de fin du code incorrecte"},
      {"J:20100101 J:00000000 C:\"N\"", "J:20100101 J:00000000 C:\"n\"", "Code Frais de deplacement incorrect"},
      {"  LISTE natures\n    - F2:\"10\"\n", "  LISTE natures\n", "Nature d'assurance obligatoire"},
      {"C:\"1\" C:\"N\"", "C:\"1\" C:\"o\"", "Code entente prealable incorrect"},
      {"        - C:\"0\"\n", "", "Code Exo TM obligatoire"},
      {"F3:\"CMU\" J:20100101", "F3:\"CMU\" J:00000000", "date debut validite forfait CMU incorrecte"},
      {"F2:\"  \" F3:\"ADC\"", "F2:\"  \" F3:\"   \"", "Code regroupement incorrect"},
      {"            - F2:\"01\"\n", "", "Classe specialite executant obligatoire"},
};
  for (const Cas& c : cas) {
    std::string trace;
    const uint16_t statut = lireSource(acteValide(c.remplacer, c.par), trace);
    if (c.message == nullptr) {
      EXPECT_EQ(statut, vod::VOD_OK) << c.par;
      continue;
    }
    EXPECT_EQ(statut, vod::VOD_ERR_LECTURE) << c.par;
    // Both messages are expected: the one naming the field and the general one for the failed
    // read.
    EXPECT_NE(trace.find(c.message), std::string::npos) << c.message << "\n" << trace;
    EXPECT_NE(trace.find("ERREUR : erreur de lecture des donnees dans le fichier"), std::string::npos);
  }
}

TEST(NiveauActe, a_count_larger_than_the_file_is_refused_before_any_allocation) {
  // 65535 natures, activities, histories or teeth in a record of a few hundred bytes.
  const std::string valide = acteValide();
  vodbin::Octets o = vodbin::construire("TABLE 000\nLIGNE F13:\"X\" A:X\nACTE X\n" + valide);
  std::string octets(o.begin(), o.end());
  TablesLues tables(octets);
  const uint32_t debut = tables.ligne<Index>(0, 0).positionDonnees;
  // The count of natures follows the fixed part: 13 + "c\0" + "l\0" + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 1.
  const std::size_t natures = debut + 13 + 2 + 2 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 1;
  // The count is two bytes, high byte first, and the valid act has one nature. Checking for 0 then
  // 1 proves the offset before the bytes are overwritten.
  ASSERT_EQ(octets[natures], 0);
  ASSERT_EQ(octets[natures + 1], 1);
  // FF FF makes 65535 natures of 2 bytes each, or 131070 bytes, far more than the file holds.
  octets[natures] = '\xFF';
  octets[natures + 1] = '\xFF';
  TraceCapturee capture;
  uint16_t statut = 0;
  lire(octets, debut, statut);
  EXPECT_EQ(statut, vod::VOD_ERR_LECTURE);
  EXPECT_TRUE(capture.contient("le nombre d'elements depasse les donnees du fichier"));
  // A record cut anywhere fails cleanly with a status.
  for (std::size_t fin = debut; fin < o.size(); fin += 7) {
    // Cut from `o`, which still has the valid count, so the missing bytes are the only cause of
    // failure. The first cut leaves no byte of the record.
    const std::string coupe(o.begin(), o.begin() + static_cast<long>(fin));
    lire(coupe, debut, statut);
    EXPECT_NE(statut, vod::VOD_OK) << fin;
  }
}

}  // namespace
