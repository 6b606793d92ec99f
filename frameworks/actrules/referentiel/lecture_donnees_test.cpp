// The read view over the test norm: the read counter, the act lookup with its lazy load, the
// queries of acts, tariffs and reference lists against the norm's sources and an independent
// python3 oracle, the modification counter, and the checks that keep every lookup inside its
// table when a run or position is out of reach.
#include "lecture_donnees.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "lignes_acces.h"
#include "niveau_acte.h"
#include "norme_test.h"
#include "referentiel.h"
#include "referentiel_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using vod::test::TraceCapturee;
using namespace vod::test::referentiel;

// The norm's sources with `avant` replaced by `apres` in the source `fichier` (the main source or
// an included one): a faulty or richer norm made from the sources with one line changed.
std::string normeChangee(const std::string& principal, const std::string& fichier, const std::string& avant,
                         const std::string& apres) {
  // The builder works from text sources in this folder, so a changed norm is made by editing text
  // before the build rather than by patching bytes in the finished file. That keeps whatever the
  // builder derives from the text in step with the changed line.
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
  // One reader serves the main source and each source it includes. Only the file whose name equals
  // `fichier` is edited, so `fichier` must be spelled as the builder asks for it. Two sources may
  // hold the same text and only the named one changes.
  auto lire = [&](const std::string& nom) {
    std::string t = thelvane::test::lire_fichier(dossier + nom);
    if (nom == fichier) {
      // The search stops at the first occurrence and only that one is replaced. A caller must
      // therefore pass enough of the line in `avant` to point at the row it means.
      const std::size_t p = t.find(avant);
      // Without this stop, a source whose wording had moved on would be built unchanged, and the
      // test would go on to compare answers from the ordinary norm.
      if (p == std::string::npos) throw std::runtime_error("line to change not found in " + nom);
      t.replace(p, avant.size(), apres);
    }
    return t;
  };
  // The main source goes through `lire` by hand, since the builder receives it as text, and the
  // included ones go through the same lambda as a callback. Both paths thus apply the change.
  const vodbin::Octets o = vodbin::construire(lire(principal), {}, lire);
  // The copy is made from an iterator range, so its length comes from the byte count. Building the
  // string from a character pointer would stop at the first zero byte of the binary image.
  return std::string(o.begin(), o.end());
}

// A referential loaded from the norm (and a modifications file when given).
struct Norme {
  // The folders are declared before the referential, so they are built first and destroyed last.
  // The order matters because the referential goes back to its files after the load, for act
  // records and for deferred tables.
  Dossiers d;
  Referentiel r;
  // With no modifications text, no modifications file is written, yet its path is still handed to
  // the load, which accepts that. The default norm thus answers as it stands, and only the tests
  // that pass `modifs` see user changes.
  explicit Norme(const std::string& reference = norme(), const std::string& modifs = std::string()) {
    d.ecrireReference(reference);
    if (!modifs.empty()) d.ecrireModifications(modifs);
    const uint16_t s = r.chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000");
    // A constructor cannot use the ASSERT macros, which return from the enclosing function. The
    // exception ends the test at once instead, so no query runs on a half-loaded referential.
    if (s != vod::VOD_OK) throw std::runtime_error("the norm does not load");
  }
};

// The width is fixed at four upper-case digits, so a status always compares as the same text: 0
// gives "0x0000". With the terminating zero that is seven characters, which fit in the buffer of
// eight.
std::string hex(uint16_t s) {
  char t[8];
  std::snprintf(t, sizeof t, "0x%04X", s);
  return t;
}
std::string texte(const Texte& t) { return t.lireValeur(); }
// Elements are joined without any marker for empty ones, so a last empty code shows as a trailing
// comma: the values O, N and an empty one print as "[O,N,]".
std::string liste(const ListeCodes& l) {
  std::string s;
  for (uint16_t i = 0; i < l.lireNombreElements(); ++i) s += (i ? "," : "") + std::string(l[i].lireValeur());
  return "[" + s + "]";
}
// Zero padding gives eight characters for ordinary years, in the same form that `jour` takes. An
// empty date prints as 00000000 and `Date(1, 1, 1)`, used below as a marker, prints as 00010101.
std::string date(const Date& d) {
  unsigned short a;
  unsigned char m, j;
  d.lireValeur(a, m, j);
  char t[16];
  std::snprintf(t, sizeof t, "%04u%02u%02u", a, m, j);
  return t;
}
std::string dates(const TypeListe<Date>& l) {
  std::string s;
  for (uint16_t i = 0; i < l.lireNombreElements(); ++i) s += (i ? "," : "") + date(l[i]);
  return "[" + s + "]";
}
// The first number is the years and the second the days. A limit of five years prints as "5,0" and
// one of thirty days as "0,30", so a mix-up of the two units shows in the text.
std::string periode(const Periode& p) {
  unsigned short a, j;
  p.lireValeur(a, j);
  return std::to_string(a) + "," + std::to_string(j);
}
// Amounts and coefficients are compared as text with six decimals, so 220.5 is expected as
// "220.500000". This avoids exact comparison of doubles and gives the form that the python3 oracle
// is matched against, line by line.
std::string reel(double v) {
  char t[32];
  std::snprintf(t, sizeof t, "%.6f", v);
  return t;
}
// "0xSSSS" and, on success, the value.
std::string reponse(uint16_t s, const std::string& valeur) { return s == 0 ? hex(s) + " " + valeur : hex(s); }

Date jour(const char* t) { return Date(t); }

// ---- the read counter ----

TEST(LectureDonnees, the_read_counter_refuses_without_referential_or_while_a_writer_holds_it) {
  Norme n;
  TraceCapturee trace;
  {
    // A view can be built over no referential at all. The absence is reported by the lock, as a
    // status and a trace, and not by the constructor.
    LectureDonnees sans(nullptr);
    EXPECT_EQ(sans.verrouillerLecture(), 0xDF00);
    // The literals are cut after some \xE9 escapes because a hexadecimal escape takes every
    // hexadecimal digit that follows it. Written in one piece, the "f" after the first é would be
    // read as part of the character code. Before a blank or an "m" no cut is needed.
    EXPECT_TRUE(trace.contient("R\xE9" "f\xE9" "rentiel non charg\xE9 en m\xE9moire"));
  }
  // The load leaves no reader and no writer counted, so the counts below start from zero.
  EXPECT_EQ(n.r.compteurLecture, 0);
  EXPECT_EQ(n.r.compteurEcriture, 0);

  // A writer is simulated by setting the shared counter by hand. No second thread is needed,
  // because the lock decides on this counter.
  n.r.compteurEcriture = 1;
  LectureDonnees bloque(&n.r);
  EXPECT_EQ(bloque.verrouillerLecture(), 0xDF01);
  EXPECT_TRUE(trace.contient("R\xE9" "f\xE9" "rentiel en cours de modification (1 \xE9" "crivain)"));
  // A refused lock must not count a reader. The refused caller has nothing to release, and a
  // reader left behind would keep the count above zero for good.
  EXPECT_EQ(n.r.compteurLecture, 0);
  EXPECT_EQ(n.r.compteurEcriture, 1);
  n.r.compteurEcriture = 0;

  // Two views share the counters of one referential, since the state lives there and not in the
  // view. The reader count goes 0, 2, 1, 0 as the two locks are taken and then released one by
  // one.
  LectureDonnees a(&n.r), b(&n.r);
  EXPECT_EQ(a.verrouillerLecture(), 0);
  EXPECT_EQ(b.verrouillerLecture(), 0);
  EXPECT_EQ(n.r.compteurLecture, 2);
  EXPECT_EQ(a.libererAcces(), 0);
  EXPECT_EQ(n.r.compteurLecture, 1);
  EXPECT_EQ(b.libererAcces(), 0);
  EXPECT_EQ(n.r.compteurLecture, 0);
  // A release without its lock does not wrap the counter round.
  EXPECT_EQ(b.libererAcces(), 0);
  EXPECT_EQ(n.r.compteurLecture, 0);
}

// ---- acts ----

TEST(LectureDonnees, an_act_is_read_from_the_file_at_its_first_lookup_only_and_again_after_a_failure) {
  Norme n;
  LectureDonnees l(&n.r);
  ASSERT_EQ(l.verrouillerLecture(), 0);
  // The flag starts at the opposite of the expected answer, so the false read below shows that the
  // query wrote it and did not merely leave it alone. Asking whether an act is loaded does not
  // load it: the first read is counted only after `chercherActe`.
  Booleen charge('O');
  EXPECT_EQ(l.rechercherChargementActe(Code("AAFA001"), charge), 0);
  EXPECT_FALSE(charge.lireValeur());

  NiveauActe* premier = nullptr;
  NiveauActe* second = nullptr;
  EXPECT_EQ(l.chercherActe(Code("AAFA001"), &premier), 0);
  EXPECT_EQ(n.r.lecturesActes, 1u);
  EXPECT_EQ(l.chercherActe(Code("AAFA001"), &second), 0);
  EXPECT_EQ(n.r.lecturesActes, 1u);
  // Both lookups give the same address, so the act is held by the referential and lent to the
  // caller. A caller must not delete it, and what one caller changes in it the next one sees.
  EXPECT_EQ(premier, second);
  EXPECT_EQ(l.rechercherChargementActe(Code("AAFA001"), charge), 0);
  EXPECT_TRUE(charge.lireValeur());

  // The file gone: the load fails, the row stays without act, a later lookup reads again.
  const std::string fichier = n.d.reference() + "/table_v2.vod";
  // Renaming the file makes the next open fail while everything already in memory stays usable.
  // BACA008 is still found in the index, and it is the read of its record that fails.
  fs::rename(fichier, fichier + ".ailleurs");
  NiveauActe* autre = nullptr;
  EXPECT_EQ(l.chercherActe(Code("BACA008"), &autre), vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  EXPECT_EQ(l.rechercherChargementActe(Code("BACA008"), charge), 0);
  EXPECT_FALSE(charge.lireValeur());
  // A deferred table likewise: its failed load is the query's status, the table stays deferred.
  TypeListe<Texte> mots;
  EXPECT_EQ(l.rechercherMotsCles(mots), vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  // A failed load must leave the table in its deferred state. Were it marked as loaded, the retry
  // below would find an empty table and answer without any keywords.
  EXPECT_EQ(n.r.table(58)->etatTable(), Table::DIFFEREE);
  // The file must be back under its own name before the retries, which are expected to succeed
  // with no new load of the referential.
  fs::rename(fichier + ".ailleurs", fichier);
  EXPECT_EQ(l.rechercherMotsCles(mots), 0);
  EXPECT_EQ(mots.lireNombreElements(), 3);
  EXPECT_EQ(l.chercherActe(Code("BACA008"), &autre), 0);
  // The three reads are AAFA001 once, BACA008 when the file was gone, and BACA008 again once it
  // was back. An attempt counts even when it fails, so this counter measures tries and not loaded
  // acts.
  EXPECT_EQ(n.r.lecturesActes, 3u);
  ASSERT_NE(autre, nullptr);
  // The record holds its code padded with blanks to 13 characters: seven for BACA008 and six
  // blanks.
  EXPECT_EQ(autre->codeStructure.texte(), "BACA008      ");

  // An act whose record is being read is refused, not read twice.
  TraceCapturee trace;
  // Rows are counted from zero, so row 2 is the third code in the index after AAFA001 and BACA008.
  // The assertion on its code ties the test to that order before the flag is touched.
  auto* ligne = dynamic_cast<Index*>(n.r.table(0)->ligne(2));
  ASSERT_EQ(ligne->codeActe.texte(), "HBGD035      ");
  // The flag is set by hand to stand for another thread caught in the middle of the read. The
  // lookup must then neither wait nor start a second read, and it answers with the status that a
  // reader gets while a writer is active.
  ligne->chargementEnCours = true;
  EXPECT_EQ(l.chercherActe(Code("HBGD035"), &autre), 0xDF01);
  EXPECT_TRUE(trace.contient("Acte HBGD035 en cours de chargement par un autre thread"));
  EXPECT_EQ(l.rechercherChargementActe(Code("HBGD035"), charge), 0);
  // For an act being read, this query already answers true while `chercherActe` refuses it. A true
  // answer therefore does not promise that the act can be used yet.
  EXPECT_TRUE(charge.lireValeur());
  EXPECT_EQ(n.r.lecturesActes, 3u);
  // Nothing else clears a flag that was set by hand, and the act would stay refused for as long as
  // the referential lives.
  ligne->chargementEnCours = false;
  l.libererAcces();
}

TEST(LectureDonnees, act_codes_are_searched_blank_padded_and_refused_past_thirteen_characters) {
  Norme n;
  LectureDonnees l(&n.r);
  TraceCapturee trace;
  Index* ligne = nullptr;
  NiveauActe* acte = nullptr;
  unsigned long position = 0;
  // This search returns the index row only. It does not load the act, which is why the count of
  // reads is still zero after two successful searches.
  EXPECT_EQ(l.chercherActeDansIndex(Code("AAFA001"), &ligne), 0);
  EXPECT_EQ(l.chercherActeDansIndex(Code("AAFA001      "), &ligne), 0);  // exactly 13
  // The length is tested with its trailing blanks. This code is AAFA001 followed by seven blanks,
  // 14 characters, and is refused although it would match once trimmed.
  EXPECT_EQ(l.chercherActe(Code("AAFA001       "), &acte), vod::VOD_ERR_TABLE);  // 14, before any search
  EXPECT_TRUE(trace.contient("La taille du code excede la taille attendue pour le buffer"));
  EXPECT_EQ(n.r.lecturesActes, 0u);
  EXPECT_EQ(l.chercherActe(Code("AAFA002"), &acte), vod::VOD_ERR_ABSENT);
  EXPECT_TRUE(trace.contient("code acte non trouve dans la table d'Index"));
  EXPECT_TRUE(l.rechercherExistenceActe(Code("YYYY010")));
  EXPECT_FALSE(l.rechercherExistenceActe(Code("AAFA002")));
  // A query that returns a bool has no status to carry a refusal, so a code that is too long comes
  // out as false, just like an absent one.
  EXPECT_FALSE(l.rechercherExistenceActe(Code("AAFA001AAFA001")));
  // The position of the record is the one the file's index row holds.
  EXPECT_EQ(l.rechercherPositionActe(Code("NZFA010"), position), 0);
  // NZFA010 is the fifth code of the index, hence row 4. The expected value is taken from the
  // loaded row instead of being written out, so the test does not depend on where the builder puts
  // the record.
  EXPECT_EQ(position, dynamic_cast<Index*>(n.r.table(0)->ligne(4))->positionDonnees);

  ListeCodes codes;
  // The second argument is a prefix: the empty one matches every act, "B" matches BACA008 alone,
  // and a full 13-character code matches itself. Codes come back in index order and without their
  // padding. The same list is reused throughout, so each call must empty it first.
  EXPECT_EQ(l.rechercherCodesActes(codes, ""), 0);
  EXPECT_EQ(liste(codes), "[AAFA001,BACA008,HBGD035,LAQK003,NZFA010,YYYY010,ZBAA001,ZBAA002,ZBAA003,ZBAA004,ZBAA005,ZBAA006,ZBAA007,ZBAA008]");
  EXPECT_EQ(l.rechercherCodesActes(codes, "B"), 0);
  EXPECT_EQ(liste(codes), "[BACA008]");
  EXPECT_EQ(l.rechercherCodesActes(codes, "AAFA001      "), 0);
  EXPECT_EQ(liste(codes), "[AAFA001]");
  // A prefix longer than a code can match nothing, and the answer is success with an empty list.
  // `chercherActe` refuses the same 14 characters with an error, so the two must not be expected
  // to agree on long input.
  EXPECT_EQ(l.rechercherCodesActes(codes, "AAFA001       "), 0);
  EXPECT_EQ(liste(codes), "[]");

  // An index without rows (its load refused by the controls, the tables kept): every act is
  // absent.
  Dossiers vide;
  vodbin::Defauts sansIndex;
  sansIndex.vider = {"000"};
  vide.ecrireReference(norme(sansIndex));
  // `Norme` cannot serve here, since its constructor throws on any status other than VOD_OK and
  // this load is meant to be refused. The referential is built by hand to reach the tables that
  // such a load leaves behind.
  Referentiel r;
  EXPECT_NE(r.chargerReferentiel(vide.reference().c_str(), vide.modifications().c_str(), "0304", "1000"), 0);
  // The lookups below are only meaningful if table 0 exists and has no rows. With nothing to
  // search, the last row has no valid position, and the lookup has to answer absent before it
  // touches one.
  ASSERT_NE(r.table(0), nullptr);
  ASSERT_EQ(r.table(0)->nombreLignes(), 0u);
  LectureDonnees lv(&r);
  EXPECT_EQ(lv.chercherActe(Code("AAFA001"), &acte), vod::VOD_ERR_ABSENT);
  EXPECT_FALSE(lv.rechercherExistenceActe(Code("AAFA001")));
  EXPECT_EQ(lv.rechercherCodesActes(codes, ""), 0);
  EXPECT_EQ(liste(codes), "[]");
}

// ---- the queries, as one table against the norm's sources ----

struct Cas {
  const char* nom;
  // Each query turns its status and its outputs into one text, so a single comparison checks both,
  // and queries with very different signatures fit in the same table.
  std::function<std::string(LectureDonnees&)> requete;
  std::string attendu;
};

void verifier(LectureDonnees& l, const std::vector<Cas>& cas) {
  // EXPECT lets the remaining cases run after a mismatch, and the case name tells which one it
  // was, since the line number is the same for all.
  for (const Cas& c : cas) EXPECT_EQ(c.requete(l), c.attendu) << c.nom;
}

TEST(LectureDonnees, queries_of_acts_activities_and_phases) {
  Norme n;
  LectureDonnees l(&n.r);
  ASSERT_EQ(l.verrouillerLecture(), 0);
  // The cases below use these keys to show how they are compared. Activity "19" answers like "1",
  // so only its first character counts, while an act code of 14 characters is refused outright.
  // The associated act AAFA001 is found without its padding.
  const Code aafa("AAFA001"), bac("BACA008"), hbg("HBGD035"), a1("1"), a4("4"), p0("0"), p1("1"), p2("2");
  // The list goes in with an old element and is printed whatever the status. An expected text such
  // as "0xD002 []" therefore proves that the query empties its output even when it fails.
  auto codes = [](std::function<uint16_t(ListeCodes&)> q) {
    ListeCodes c;
    c.ajouterElement(Code("VIEUX"));  // emptied at entry
    const uint16_t s = q(c);
    return hex(s) + " " + liste(c);
  };
  // The code also goes in with an old value and is always printed. "0xD002 VIEUX" shows that a
  // failed association rule leaves the caller's code untouched, so the caller must test the status
  // before using it.
  auto code = [](std::function<uint16_t(Code&)> q) {
    Code c("VIEUX");
    const uint16_t s = q(c);
    return hex(s) + " " + c.lireValeur();
  };
  // The text goes through `reponse`, which drops the value on failure. These cases say nothing
  // about what the output holds after an error.
  auto txt = [](std::function<uint16_t(Texte&)> q) {
    Texte t;
    const uint16_t s = q(t);
    return reponse(s, texte(t));
  };
  // In the expected texts, 0xD002 goes with a key or position that is not found, 0xD003 with no
  // history that applies at the date, and 0xDFFE with input that is refused. An empty field, an
  // activity without phases or an open end date is a success with an empty value, not an absence.
  const std::vector<Cas> cas = {
      {"activities", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActivites(hbg, c); }); },
       "0x0000 [1,4,5]"},
      {"natures", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherNaturesAssurance(aafa, c); }); },
       "0x0000 [10,30]"},
      {"activities of an absent act", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActivites(Code("ZZZZ999"), c); }); },
       "0xD002 []"},
      {"structure", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherCodeStructure(bac, c); }); },
       "0x0000 BACA008"},
      {"short label", [&](LectureDonnees& x) { return txt([&](Texte& t) { return x.rechercherLibelleCourt(bac, t); }); },
       "0x0000 Suture de plaie de paupiere"},
      {"notes", [&](LectureDonnees& x) { return txt([&](Texte& t) { return x.rechercherNotesActe(bac, t); }); },
       "0x0000 Facturation : une fois par oeil"},
      {"empty conditions", [&](LectureDonnees& x) { return txt([&](Texte& t) { return x.rechercherConditionsGenerales(bac, t); }); },
       "0x0000 "},
      {"blank sex gives the empty code", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherSexeCompatible(aafa, c); }); },
       "0x0000 "},
      {"sex", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherSexeCompatible(Code("YYYY010"), c); }); },
       "0x0000 F"},
      {"travel", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherFraisDeplacement(Code("NZFA010"), c); }); },
       "0x0000 O"},
      {"menu", [&](LectureDonnees& x) { unsigned long m = 0; const uint16_t s = x.rechercherCodeMenu(aafa, m); return reponse(s, std::to_string(m)); },
       "0x0000 111"},
      {"end date", [&](LectureDonnees& x) { Date d; const uint16_t s = x.rechercherDateFin(Code("LAQK003"), d); return reponse(s, date(d)); },
       "0x0000 20191231"},
      {"open end date", [&](LectureDonnees& x) { Date d(1, 1, 1); const uint16_t s = x.rechercherDateFin(aafa, d); return reponse(s, date(d)); },
       "0x0000 00000000"},
      {"incompatible acts", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesIncompatibles(aafa, jour("20200101"), c); }); },
       "0x0000 [BACA008]"},
      {"no history before every history", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesIncompatibles(aafa, jour("20091231"), c); }); },
       "0xD003 []"},
      {"procedures", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherProcedures(aafa, jour("20250101"), c); }); },
       "0x0000 [AAFA002]"},
      {"TM exonerations of the 2015 history", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherCodesExonerationTM(aafa, jour("20191231"), c); }); },
       "0x0000 [0]"},
      {"CMU flat rates, one started", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesForfaitCMU(aafa, jour("20200615"), c); }); },
       "0x0000 [CMU]"},
      {"CMU flat rates, both on the second's start", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesForfaitCMU(aafa, jour("20210101"), c); }); },
       "0x0000 [CMU,CM2]"},
      {"CMU flat rates, on the second's end", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesForfaitCMU(aafa, jour("20221231"), c); }); },
       "0x0000 [CMU,CM2]"},
      {"CMU flat rates, the open one stays", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesForfaitCMU(aafa, jour("20230101"), c); }); },
       "0x0000 [CMU]"},
      {"admission", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherAdmissionRemboursement(aafa, jour("20120101"), c); }); },
       "0x0000 2"},
      {"prior agreement O", [&](LectureDonnees& x) { Booleen b; const uint16_t s = x.rechercherEntentePrealable(aafa, jour("20150701"), b); return reponse(s, b.lireValeur() ? "O" : "N"); },
       "0x0000 O"},
      {"prior agreement N", [&](LectureDonnees& x) { Booleen b('O'); const uint16_t s = x.rechercherEntentePrealable(aafa, jour("20200101"), b); return reponse(s, b.lireValeur() ? "O" : "N"); },
       "0x0000 N"},
      {"phases", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherPhasesDeTraitement(aafa, a1, c); }); },
       "0x0000 [0,1,2]"},
      {"an activity without phase", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherPhasesDeTraitement(hbg, a4, c); }); },
       "0x0000 []"},
      {"activity by its first character", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherPhasesDeTraitement(aafa, Code("19"), c); }); },
       "0x0000 [0,1,2]"},
      {"absent activity", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherPhasesDeTraitement(aafa, Code("5"), c); }); },
       "0xD002 []"},
      {"radiology", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherAgrementsRadio(aafa, a1, c); }); },
       "0x0000 [R1]"},
      {"RMO", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherRMO(aafa, a1, c); }); },
       "0x0000 [R0001]"},
      {"extensions", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherCodesExtensionDocumentaire(aafa, a1, c); }); },
       "0x0000 [E]"},
      {"blank medical category", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherCategorieMedicale(aafa, a1, jour("20100101"), c); }); },
       "0x0000 "},
      {"grouping code", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherCodeRegroupement(aafa, a1, jour("20120101"), c); }); },
       "0x0000 ATM"},
      {"specialty classes", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherClassesSpecialitesExecutant(aafa, a1, jour("20200101"), c); }); },
       "0x0000 [01,02]"},
      {"applicable modifiers", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherModificateursApplicables(aafa, a1, jour("20200101"), c); }); },
       "0x0000 [J,K]"},
      {"compatible acts", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherActesCompatibles(bac, a1, jour("20200101"), c); }); },
       "0x0000 [AAFA001]"},
      {"association rule, key without its blanks", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherRegleAssociation(bac, a1, aafa, c, jour("20200101")); }); },
       "0x0000 1"},
      {"association rule, absent act", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherRegleAssociation(bac, a1, hbg, c, jour("20200101")); }); },
       "0xD002 VIEUX"},
      {"association rule, associated code too long", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherRegleAssociation(bac, a1, Code("AAFA001AAFA001"), c, jour("20200101")); }); },
       "0xDFFE VIEUX"},
      {"teeth", [&](LectureDonnees& x) { return code([&](Code& c) { return x.rechercherNombreDents(aafa, a1, p2, c); }); },
       "0x0000 02"},
      {"phase minimum age in years", [&](LectureDonnees& x) { Periode p(9, 9); const uint16_t s = x.rechercherAgeMinimal(aafa, a1, p1, p); return reponse(s, periode(p)); },
       "0x0000 18,0"},
      {"phase maximum age in years", [&](LectureDonnees& x) { Periode p(9, 9); const uint16_t s = x.rechercherAgeMaximal(aafa, a1, p1, p); return reponse(s, periode(p)); },
       "0x0000 120,0"},
      {"phase maximum age 0", [&](LectureDonnees& x) { Periode p(9, 9); const uint16_t s = x.rechercherAgeMaximal(aafa, a1, p2, p); return reponse(s, periode(p)); },
       "0x0000 0,0"},
      {"absent phase", [&](LectureDonnees& x) { Periode p; return hex(x.rechercherAgeMaximal(aafa, a1, Code("7"), p)); }, "0xD002"},
      {"incompatible teeth", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherDentsIncompatibles(aafa, a1, p2, c); }); },
       "0x0000 [11,12]"},
  };
  // The flat rate cases pin both ends of a period as included. CMU stands alone on 20200615, CM2
  // joins it on 20210101, its first day, both still apply on 20221231, its last day, and CMU is
  // alone again on 20230101. A strict comparison at either end would lose a day.
  verifier(l, cas);
  l.libererAcces();
}

TEST(LectureDonnees, tariff_and_modifier_queries) {
  Norme n;
  // No lock is taken in this test and the queries still succeed. Holding the read lock is the
  // caller's duty, and a query does not test for it.
  LectureDonnees l(&n.r);
  const Code aafa("AAFA001"), a1("1"), p0("0");
  // The value is taken by reference and read inside the lambda, when the query in the first
  // argument has already run. The order in which arguments are evaluated is not fixed, so a value
  // taken by copy could be read before the query had filled it.
  auto montant = [](uint16_t s, const Flottant& v) { return reponse(s, reel(v.lireValeur())); };
  // Grid 65537 checks the width of the comparison: cut to 16 bits it becomes 1 and would look like
  // grid 1. DOM positions run from 1 to 4, so 0 and 5 are absent. Position 9 before every history
  // gives 0xD003 and not 0xD002, which shows that the history is looked up before the position is
  // judged.
  const std::vector<Cas> cas = {
      {"unit price of grid 2", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20200101"), m), m); },
       "0x0000 220.500000"},
      {"no price for the grid", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20191231"), m), m); },
       "0xD002"},
      {"a grid no stored number reaches", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherPrixUnitaire(aafa, a1, p0, Nombre(65537), jour("20200101"), m), m); },
       "0xD002"},
      {"DOM position 0", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherMajorationDOM(aafa, a1, p0, 0, jour("20200101"), c), c); },
       "0xD002"},
      {"DOM position 5", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherMajorationDOM(aafa, a1, p0, 5, jour("20200101"), c), c); },
       "0xD002"},
      {"DOM position 4", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherMajorationDOM(aafa, a1, p0, 4, jour("20120101"), c), c); },
       "0x0000 1.200000"},
      {"DOM history first", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherMajorationDOM(aafa, a1, p0, 9, jour("20091231"), c), c); },
       "0xD003"},
      {"modifier age in years", [&](LectureDonnees& x) { Periode p; const uint16_t s = x.rechercherAgeMaximumModificateur(Code("E"), jour("20200101"), p); return reponse(s, periode(p)); },
       "0x0000 5,0"},
      {"modifier age in days", [&](LectureDonnees& x) { Periode p; const uint16_t s = x.rechercherAgeMaximumModificateur(Code("F"), jour("20150101"), p); return reponse(s, periode(p)); },
       "0x0000 0,30"},
      {"modifier without age history", [&](LectureDonnees& x) { Periode p(3, 3); const uint16_t s = x.rechercherAgeMinimumModificateur(Code("J"), jour("20200101"), p); return reponse(s, periode(p)); },
       "0x0000 0,0"},
      {"modifier age before its history", [&](LectureDonnees& x) { Periode p(3, 3); const uint16_t s = x.rechercherAgeMinimumModificateur(Code("F"), jour("20000101"), p); return reponse(s, periode(p)); },
       "0x0000 0,0"},
      {"absent modifier age", [&](LectureDonnees& x) { Periode p; return hex(x.rechercherAgeMinimumModificateur(Code("A"), jour("20200101"), p)); }, "0xD002"},
      {"modifier flat amount", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherForfaitModificateur(Code("F"), jour("20160101"), Nombre(1), m), m); },
       "0x0000 18.500000"},
      {"modifier grid without history", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherTauxModificateur(Code("E"), jour("20160101"), Nombre(1), c), c); },
       "0xD003"},
      {"modifier existence", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceModificateur(Code("F"), jour("20160101"), Nombre(2)) ? "vrai" : "faux"); }, "vrai"},
      {"modifier existence without grid", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceModificateur(Code("J"), jour("20160101"), Nombre(2)) ? "vrai" : "faux"); }, "faux"},
      {"coherence flag", [&](LectureDonnees& x) { Booleen b; const uint16_t s = x.rechercherTopControleCoherence(Code("E"), jour("20160101"), b); return reponse(s, b.lireValeur() ? "O" : "N"); },
       "0x0000 O"},
      {"multiple presence flag", [&](LectureDonnees& x) { Booleen b('O'); const uint16_t s = x.rechercherTopPresenceMultiple(Code("E"), jour("20160101"), b); return reponse(s, b.lireValeur() ? "O" : "N"); },
       "0x0000 N"},
      {"OC code by date", [&](LectureDonnees& x) { Code c; const uint16_t s = x.rechercherModificateurOC(Code("U"), jour("20200101"), c); return reponse(s, c.lireValeur()); },
       "0x0000 V"},
      {"no OC history", [&](LectureDonnees& x) { Code c("X"); const uint16_t s = x.rechercherModificateurOC(Code("J"), jour("20200101"), c); return reponse(s, c.lireValeur()); },
       "0x0000 "},
      {"compatible modifiers by their dates", [&](LectureDonnees& x) { ListeCodes c; const uint16_t s = x.rechercherModificateursCompatibles(Code("F"), jour("20200101"), c); return reponse(s, liste(c)); },
       "0x0000 [E]"},
      {"modifiers of grid 1", [&](LectureDonnees& x) { ListeCodes c; const uint16_t s = x.rechercherModificateurs(jour("20200101"), c, Nombre(1)); return reponse(s, liste(c)); },
       "0x0000 [F,J,K,U,Z]"},
      {"modifiers of a grid none has", [&](LectureDonnees& x) { ListeCodes c; const uint16_t s = x.rechercherModificateurs(jour("20200101"), c, Nombre(7)); return reponse(s, liste(c)); },
       "0x0000 []"},
      {"pricing modifiers", [&](LectureDonnees& x) { Nombre v; const uint16_t s = x.rechercherNombreModificateursTarifants(jour("20150630"), v); return reponse(s, std::to_string(v.lireValeur())); },
       "0x0000 3"},
      {"transmissible modifiers before every row", [&](LectureDonnees& x) { Nombre v; return hex(x.rechercherNombreModificateursTransmissibles(jour("20091231"), v)); }, "0xD003"},
      {"acts per association", [&](LectureDonnees& x) { Nombre v; const uint16_t s = x.rechercherNombreActeAssociation(jour("20200101"), v); return reponse(s, std::to_string(v.lireValeur())); },
       "0x0000 3"},
      {"association position", [&](LectureDonnees& x) { unsigned long p = 9; const uint16_t s = x.chercherAssociationNP(Code("3"), p); return reponse(s, std::to_string(p)); },
       "0x0000 2"},
      {"association overlapping periods: the first wins", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherCoefficientAssociationNonPrevue(Code("3"), jour("20160101"), Nombre(1), c), c); },
       "0x0000 0.000000"},
      {"association grid without history", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceAssociationNP(Code("2"), jour("20160101"), Nombre(2)) ? "vrai" : "faux"); }, "faux"},
      {"association codes of grid 2", [&](LectureDonnees& x) { ListeCodes c; const uint16_t s = x.rechercherCodesAssociationsNonPrevues(jour("20160101"), Nombre(2), c); return reponse(s, liste(c)); },
       "0x0000 [1]"},
      {"rule grid 1 of rule 3: the first row", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherCoefficientRegle(Code("3"), jour("20160101"), Nombre(1), c), c); },
       "0x0000 0.750000"},
      {"grid of a context pair", [&](LectureDonnees& x) { Nombre g; Texte a, b; const uint16_t s = x.rechercherUneGrilleTarifaire(Nombre(1), Nombre(1), jour("20120101"), g, a, b); return reponse(s, std::to_string(g.lireValeur()) + "|" + texte(a) + "|" + texte(b)); },
       "0x0000 3|Grille 3|Grille historique"},
      {"a context pair without grid", [&](LectureDonnees& x) { Nombre g; Texte a, b; return hex(x.rechercherUneGrilleTarifaire(Nombre(2), Nombre(2), jour("20120101"), g, a, b)); }, "0xD002"},
      {"threshold position 0", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherSeuilExoTM(0, jour("20160101"), m), m); }, "0xDFFE"},
      {"threshold position 5 before every row", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherSeuilExoTM(5, jour("20091231"), m), m); }, "0xD003"},
      {"threshold Guyane", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherSeuilExoTM(4, jour("20150630"), m), m); }, "0x0000 73.500000"},
      {"non-contracted flat amount", [&](LectureDonnees& x) { Montant m; return montant(x.rechercherForfaitNonConventionnes(jour("20120101"), m), m); }, "0x0000 1.500000"},
      {"non-contracted rate before every row", [&](LectureDonnees& x) { Coefficient c; return montant(x.rechercherTauxNonConventionnes(jour("20000101"), c), c); }, "0xD003"},
  };
  // A modifier that exists but has no age limit at the date gives success and "0,0", which
  // overwrites the 3,3 put in beforehand. Only a modifier that does not exist gives 0xD002. A
  // caller therefore has to read a zero period as no limit, and not as an age of zero.
  verifier(l, cas);

  // Every grid: three parallel lists in table order, texts within their fields.
  TypeListe<Nombre> grilles;
  TypeListe<Texte> libelles, definitions;
  // The three lists are filled together and matched by index: element 1 of each describes grid 2.
  // The assertions on status and size come first because the elements are then read by position.
  ASSERT_EQ(l.rechercherGrillesTarifaires(grilles, libelles, definitions), 0);
  ASSERT_EQ(grilles.lireNombreElements(), 3);
  EXPECT_EQ(grilles[1].lireValeur(), 2);
  EXPECT_EQ(texte(libelles[1]), "Grille 2");
  EXPECT_EQ(texte(definitions[1]), "M\xE9" "decins du secteur 2 non adh\xE9rents");

  // An unrecognised age unit (a code the load lets through) is refused, the output left as it was.
  Norme blanc(normeChangee("table_v2.txt", "t023_histo_ages_modificateurs.txt", "C:\"A\" S:5", "C:\"X\" S:5"));
  LectureDonnees lb(&blanc.r);
  TraceCapturee trace;
  // The period starts at a value the norm does not give for E, so "7,7" afterwards shows that
  // neither years nor days were written before the refusal.
  Periode p(7, 7);
  EXPECT_EQ(lb.rechercherAgeMaximumModificateur(Code("E"), jour("20200101"), p), vod::VOD_ERR_TABLE);
  EXPECT_EQ(periode(p), "7,7");
  EXPECT_TRUE(trace.contient("unite de temps de l'age maximum inconnue : X"));
  // A label filling its 100 characters never runs into the definition.
  const std::string cent(100, 'L');
  // The label takes up its whole 100-character field, which leaves no blank or zero to mark its
  // end. The query must stop at the field's width, otherwise the text would carry on into what is
  // stored next.
  Norme plein(normeChangee("table_v2.txt", "t067_infos_grilles.txt", "F100:\"Grille 1\"", "F100:\"" + cent + "\""));
  LectureDonnees lp(&plein.r);
  Nombre g;
  Texte a, b;
  ASSERT_EQ(lp.rechercherUneGrilleTarifaire(Nombre(1), Nombre(1), jour("20200101"), g, a, b), 0);
  EXPECT_EQ(texte(a), cent);
}

TEST(LectureDonnees, reference_list_queries) {
  Norme n;
  LectureDonnees l(&n.r);
  // The list starts with a date that no case expects, so "[]" shows that it was emptied. An
  // unknown fund and a fund code that is too long both end as success with no holidays, so a
  // caller cannot tell a mistyped fund from one without local holidays.
  auto joursFeries = [](std::function<uint16_t(TypeListe<Date>&)> q) {
    TypeListe<Date> d;
    d.ajouterElement(Date(1, 1, 1));
    const uint16_t s = q(d);
    return hex(s) + " " + dates(d);
  };
  auto codes = [](std::function<uint16_t(ListeCodes&)> q) {
    ListeCodes c;
    c.ajouterElement(Code("VIEUX"));
    const uint16_t s = q(c);
    return hex(s) + " " + liste(c);
  };
  // The lookup tries the speciality first and then the row of speciality 00: for ACO, "01" gives
  // 20050331, while "05" has no row of its own and gives 20070101. The too long "015" falls back
  // in the same way. When the nature has no rows at all, the status is still 0 and the marker date
  // is replaced by an empty one.
  auto dateObligation = [](LectureDonnees& x, const char* nature, const char* specialite) {
    Date d(1, 1, 1);
    const uint16_t s = x.rechercherDateObligationCodage(Code(nature), Code(specialite), d);
    return hex(s) + " " + date(d);
  };
  // The result is format, type, minimum, a dash, maximum, then the allowed values in brackets.
  // Thus "AC0-1[O,N,]" is a field with bounds 0 and 1 and three values, the last one empty. Fields
  // count from 0 within their group, so position 2 is already outside a group of two fields.
  auto champ = [](LectureDonnees& x, unsigned short g, unsigned short c) {
    Code format("X"), type("X");
    Nombre mini, maxi;
    ListeCodes valeurs;
    const uint16_t s = x.rechercherDescriptifChamp(g, c, format, type, mini, maxi, valeurs);
    return reponse(s, std::string(format.lireValeur()) + type.lireValeur() + std::to_string(mini.lireValeur()) + "-" +
                          std::to_string(maxi.lireValeur()) + liste(valeurs));
  };
  // The marker separates two outcomes that look alike. A family without labels is a success that
  // clears the text, whereas a code missing from a family that has labels fails with 0xD002 and
  // leaves the text as it was.
  auto libelleCode = [](LectureDonnees& x, unsigned short numero, const char* code) {
    Texte t("VIEUX");
    const uint16_t s = x.rechercherLibelleCode(numero, Code(code), t);
    return hex(s) + " " + texte(t);
  };
  // Order matters here, since `p` is the indicator already present. B outranks A, as the pair B
  // then A gives B, yet A then B gives A because the exceptions are consulted before the
  // priorities. E and F rank equally, and then the present one, F, is kept.
  auto combinaison = [](LectureDonnees& x, const char* i, const char* p) {
    Code c("?");
    const uint16_t s = x.rechercherValeurCombinaisonIndicateurs(Code(i), Code(p), c);
    return hex(s) + " " + c.lireValeur();
  };
  // The flag is both input and output: the query may set it but does not clear it. ZZZ is no flat
  // rate and still answers true when the flag was true on entry, so a caller can go through
  // several codes with one flag and must set it to false before the first.
  auto cmu = [](LectureDonnees& x, const char* code, bool avant) {
    Booleen b(avant ? 'O' : 'N');
    const uint16_t s = x.rechercherForfaitCMU(Code(code), b);
    return hex(s) + " " + (b.lireValeur() ? "vrai" : "faux");
  };
  // Positions of groups, super-groups, children and fields start at 0, so the count itself is the
  // first position out of range, and two cases read the count from the view to test exactly that
  // one. Concept and code numbers start at 1 instead: 0 is refused, and so are 23 for concepts and
  // 10 for codes.
  const std::vector<Cas> cas = {
      {"national holidays of 2005", [&](LectureDonnees& x) { return joursFeries([&](TypeListe<Date>& d) { return x.rechercherJoursFeriesNationaux(jour("20050601"), d); }); },
       "0x0000 [20050101,20051225]"},
      {"national holidays: an ended row out, an open one in", [&](LectureDonnees& x) { return joursFeries([&](TypeListe<Date>& d) { return x.rechercherJoursFeriesNationaux(jour("20070101"), d); }); },
       "0x0000 [00000000]"},
      {"holidays of fund 971 only", [&](LectureDonnees& x) { return joursFeries([&](TypeListe<Date>& d) { return x.rechercherJoursFeriesCaisse(Code("971"), jour("20060101"), d); }); },
       "0x0000 [20050527]"},
      {"holidays of an unknown fund", [&](LectureDonnees& x) { return joursFeries([&](TypeListe<Date>& d) { return x.rechercherJoursFeriesCaisse(Code("999"), jour("20060101"), d); }); },
       "0x0000 []"},
      {"holidays of a fund code too long", [&](LectureDonnees& x) { return joursFeries([&](TypeListe<Date>& d) { return x.rechercherJoursFeriesCaisse(Code("9710"), jour("20060101"), d); }); },
       "0x0000 []"},
      {"obligation of the speciality", [&](LectureDonnees& x) { return dateObligation(x, "ACO", "01"); }, "0x0000 20050331"},
      {"obligation of a one-character speciality", [&](LectureDonnees& x) { return dateObligation(x, "ACO", "1"); }, "0x0000 20060101"},
      {"obligation falls back on 00", [&](LectureDonnees& x) { return dateObligation(x, "ACO", "05"); }, "0x0000 20070101"},
      {"obligation, speciality too long, on 00", [&](LectureDonnees& x) { return dateObligation(x, "ADE", "015"); }, "0x0000 20050331"},
      {"obligation of a nature without rows", [&](LectureDonnees& x) { return dateObligation(x, "ATM", "01"); }, "0x0000 00000000"},
      {"obligation of an unknown nature", [&](LectureDonnees& x) { return dateObligation(x, "XYZ", "01"); }, "0x0000 00000000"},
      {"obligation of a nature too long", [&](LectureDonnees& x) { return dateObligation(x, "ACOX", "01"); }, "0x0000 00000000"},
      {"nature exists", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceNaturePrestation(Code("ATM")) ? "vrai" : "faux"); }, "vrai"},
      {"nature too long", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceNaturePrestation(Code("ATMX")) ? "vrai" : "faux"); }, "faux"},
      {"speciality class by date", [&](LectureDonnees& x) { Code c; const uint16_t s = x.rechercherRegroupementSpecialites(Code("01"), jour("20200101"), c); return reponse(s, c.lireValeur()); },
       "0x0000 1A"},
      {"speciality class before its history", [&](LectureDonnees& x) { Code c; return hex(x.rechercherRegroupementSpecialites(Code("22"), jour("20100101"), c)); }, "0xD003"},
      {"speciality code too long", [&](LectureDonnees& x) { Code c; return hex(x.rechercherRegroupementSpecialites(Code("012"), jour("20100101"), c)); }, "0xDFFE"},
      {"class 09: the first applicable row wins", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherSpecialitesDansClasse(Code("09"), jour("20120101"), c); }); },
       "0x0000 [01,22]"},
      {"a blank speciality stops the list", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherSpecialitesDansClasse(Code("1B"), jour("20120101"), c); }); },
       "0xDFFE [12]"},
      {"super-group out of range", [&](LectureDonnees& x) { unsigned short n = 0; x.rechercherNombreSuperGroupes(n); Nombre num; Texte nom; Code f; unsigned short fils = 0; return hex(x.rechercherDescriptifSuperGroupe(n, num, nom, f, fils)); }, "0xD002"},
      {"super-group", [&](LectureDonnees& x) { Nombre num; Texte nom; Code f("X"); unsigned short fils = 0; const uint16_t s = x.rechercherDescriptifSuperGroupe(1, num, nom, f, fils); return reponse(s, std::to_string(num.lireValeur()) + texte(nom) + "[" + f.lireValeur() + "]" + std::to_string(fils)); },
       "0x0000 2Facture[]2"},
      {"child out of range", [&](LectureDonnees& x) { unsigned short a, b; Nombre mi, ma; return hex(x.rechercherDescriptifFils(0, 2, a, b, mi, ma)); }, "0xD002"},
      {"child super-group", [&](LectureDonnees& x) { unsigned short a = 9, b = 9; Nombre mi, ma; const uint16_t s = x.rechercherDescriptifFils(1, 0, a, b, mi, ma); return reponse(s, std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(mi.lireValeur()) + "/" + std::to_string(ma.lireValeur())); },
       "0x0000 0/65535/1/99"},
      {"group out of range", [&](LectureDonnees& x) { unsigned short n = 0; x.rechercherNombreGroupes(n); Nombre num; unsigned short c; return hex(x.rechercherDescriptifGroupe(n, num, c)); }, "0xD002"},
      {"field position equal to the number of fields", [&](LectureDonnees& x) { return champ(x, 1, 2); }, "0xD002"},
      {"last field with its values, one empty", [&](LectureDonnees& x) { return champ(x, 1, 1); }, "0x0000 AC0-1[O,N,]"},
      {"field without values", [&](LectureDonnees& x) { return champ(x, 0, 0); }, "0x0000 AC7-7[]"},
      {"a group without field", [&](LectureDonnees& x) { return champ(x, 2, 0); }, "0xD002"},
      {"concept values by date", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherValeursConcept(1, jour("20200101"), c); }); },
       "0x0000 [ACO,ADE,ATM]"},
      {"concept without history", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherValeursConcept(3, jour("20200101"), c); }); },
       "0x0000 []"},
      {"concept before its history", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherValeursConcept(2, jour("20150630"), c); }); },
       "0x0000 []"},
      {"concept number 0", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherValeursConcept(0, jour("20200101"), c); }); },
       "0xD002 []"},
      {"concept number past the table", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherValeursConcept(23, jour("20200101"), c); }); },
       "0xD002 []"},
      {"code number 0", [&](LectureDonnees& x) { return libelleCode(x, 0, "ADC"); }, "0xD002 VIEUX"},
      {"code number past the table", [&](LectureDonnees& x) { return libelleCode(x, 10, "ADC"); }, "0xD002 VIEUX"},
      {"code label", [&](LectureDonnees& x) { return libelleCode(x, 9, "DEN"); }, "0x0000 Actes dentaires"},
      {"first code label", [&](LectureDonnees& x) { return libelleCode(x, 9, "ADA"); }, "0x0000 Anesth\xE9sie"},
      {"code family without labels", [&](LectureDonnees& x) { return libelleCode(x, 6, "X"); }, "0x0000 "},
      {"code absent from its family", [&](LectureDonnees& x) { return libelleCode(x, 9, "ZZZ"); }, "0xD002 VIEUX"},
      {"indicators: the exception", [&](LectureDonnees& x) { return combinaison(x, "A", "B"); }, "0x0000 A"},
      {"indicators: equal priorities give the present one", [&](LectureDonnees& x) { return combinaison(x, "E", "F"); }, "0x0000 F"},
      {"indicators: the higher priority", [&](LectureDonnees& x) { return combinaison(x, "B", "A"); }, "0x0000 B"},
      {"indicators: an unknown present one", [&](LectureDonnees& x) { return combinaison(x, "B", "Q"); }, "0xD002 ?"},
      {"rule information", [&](LectureDonnees& x) { Texte a, b; Code t, r, f("X"); const uint16_t s = x.rechercherInformationsRegle(Code("ASSO00002"), a, b, t, r, f); return reponse(s, texte(b) + "|" + t.lireValeur() + "|" + r.lireValeur() + "|" + f.lireValeur()); },
       "0x0000 Retirer un acte|B|RGASSO02|"},
      {"rule identifier too long", [&](LectureDonnees& x) { Texte a, b; Code t, r, f; return hex(x.rechercherInformationsRegle(Code("ASSO000011"), a, b, t, r, f)); }, "0xDFFE"},
      {"CdC reference", [&](LectureDonnees& x) { Code c; const uint16_t s = x.rechercherReferenceCdC(Code("MODIF0002"), c); return reponse(s, c.lireValeur()); }, "0x0000 RGMODIF02"},
      {"rules of a service", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherReglesEntrainantDebrayage(Texte("COHERENCE"), c); }); },
       "0x0000 [MODIF0001,MODIF0002]"},
      {"rules of an unknown service", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherReglesEntrainantDebrayage(Texte("AUTRE"), c); }); },
       "0x0000 []"},
      {"rules no longer verifiable", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherReglesNonVerifiables(Code("MODIF0001"), c); }); },
       "0x0000 [MODIF0002,TARIF0001]"},
      {"grouping codes of 2020", [&](LectureDonnees& x) { return codes([&](ListeCodes& c) { return x.rechercherCodesRegroupement(jour("20200101"), c); }); },
       "0x0000 [ADC,ATM,ADA,ADI,DEN]"},
      {"grouping code without date", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceCodeRegroupement(Code("ADE"), Date()) ? "vrai" : "faux"); }, "vrai"},
      {"grouping code ended", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceCodeRegroupement(Code("ADE"), jour("20150101")) ? "vrai" : "faux"); }, "faux"},
      {"grouping code too long", [&](LectureDonnees& x) { return std::string(x.rechercherExistenceCodeRegroupement(Code("ADEX"), Date()) ? "vrai" : "faux"); }, "faux"},
      {"CMU flat rate", [&](LectureDonnees& x) { return cmu(x, "CMUX", false); }, "0x0000 vrai"},
      {"CMU flat rate, short code", [&](LectureDonnees& x) { return cmu(x, "CM", false); }, "0x0000 faux"},
      {"CMU flat rate already found", [&](LectureDonnees& x) { return cmu(x, "ZZZ", true); }, "0x0000 vrai"},
  };
  // A speciality list may come back partly filled. For class 1B the query stops at a blank
  // speciality and returns 0xDFFE, with 12 already in the list. A caller that ignored the status
  // would take that partial list for the whole class.
  verifier(l, cas);

  // Keywords and menus: deferred tables loaded on their first need.
  EXPECT_EQ(n.r.table(58)->etatTable(), Table::DIFFEREE);
  TypeListe<Texte> mots;
  ASSERT_EQ(l.rechercherMotsCles(mots), 0);
  ASSERT_EQ(mots.lireNombreElements(), 3);
  EXPECT_EQ(texte(mots[1]), "l\xE9sion");
  // `mots` still holds the three keywords here and must end with the two synonyms alone. The next
  // call, for a word without synonyms, is a success that leaves the list empty.
  ASSERT_EQ(l.rechercherSynonymes(Texte("DENT"), mots), 0);
  EXPECT_EQ(mots.lireNombreElements(), 2);
  EXPECT_EQ(l.rechercherSynonymes(Texte("RADIOGRAPHIE"), mots), 0);
  EXPECT_EQ(mots.lireNombreElements(), 0);
  ListeCodes actes;
  // The word is searched in capitals and without its accent, although the keyword list above shows
  // it as "lésion". The spelling that is displayed is not the one to search with.
  EXPECT_EQ(l.rechercherActesIndexes(Texte("LESION"), 2, actes), 0);
  EXPECT_EQ(liste(actes), "[AAFA001]");
  EXPECT_EQ(l.rechercherActesIndexes(Texte("LESION"), 4, actes), 0);
  EXPECT_EQ(liste(actes), "[]");
  EXPECT_EQ(l.rechercherActesIndexes(Texte("OS"), 0xFFFFFFFF, actes), vod::VOD_ERR_ABSENT);
  EXPECT_EQ(n.r.table(30)->etatTable(), Table::CHARGEE);
  unsigned long pere = 0;
  Texte titre, notes("x");
  // Menu 111 is the one that AAFA001 carries in the act queries, so the code read from an act can
  // be followed up to its parent, here 11.
  EXPECT_EQ(l.rechercherMenuPere(111, pere), 0);
  EXPECT_EQ(pere, 11u);
  EXPECT_EQ(l.rechercherTitreMenu(112, titre), 0);
  EXPECT_EQ(texte(titre), "Paupi\xE8re");
  EXPECT_EQ(l.rechercherNotesMenu(121, notes), 0);
  // Empty notes are a success and overwrite the "x" put in beforehand. Only an unknown menu, such
  // as 999 below, is reported as absent.
  EXPECT_EQ(texte(notes), "");
  EXPECT_EQ(l.rechercherMenuPere(999, pere), vod::VOD_ERR_ABSENT);

  // Header readers.
  Code version;
  Nombre revision;
  Date modification;
  EXPECT_EQ(l.lireVersionBaseCCAM(version), 0);
  // The value is a character pointer, so the STREQ form is needed to compare the characters.
  // EXPECT_EQ would compare addresses.
  EXPECT_STREQ(version.lireValeur(), "06100");
  EXPECT_EQ(l.lireVariante(version), 0);
  EXPECT_STREQ(version.lireValeur(), "NORME00001");
  EXPECT_EQ(l.lireNumeroRevisionReferentiel(revision), 0);
  EXPECT_EQ(revision.lireValeur(), 7);
  EXPECT_EQ(l.lireDateModification(modification), 0);
}

// ---- user modifications ----

TEST(LectureDonnees, the_modification_counter_counts_once_per_query_and_restarts_when_switched) {
  // The norm's modifications, with a second row of modifier F grid 1 and one for grid 2.
  const std::string modifs =
      normeChangee("modrefv2.txt", "modrefv2.txt", "LIGNE C:\"F\" S:1 J:20210101 D:19.06 D:1",
                   "LIGNE C:\"F\" S:1 J:20210101 D:19.06 D:1\nLIGNE C:\"F\" S:2 J:20210601 D:20 D:1\n"
                   "LIGNE C:\"F\" S:1 J:20220101 D:21 D:1");
  // The changed source keeps its first row and adds two, in this order: F grid 1 from 20210101 at
  // 19.06, F grid 2 from 20210601 at 20, and F grid 1 from 20220101 at 21. The counts and the
  // effect dates below depend on these rows and on their order.
  Norme n(norme(), modifs);
  LectureDonnees l(&n.r);
  const Code aafa("AAFA001"), a1("1"), p0("0"), p1("1");
  Nombre compteur;
  Montant m;
  Coefficient c;
  Code code;
  // The counter is read through an output parameter, and reading it does not reset it. That lets
  // the loop below take it before and after each query.
  auto compte = [&]() {
    l.lireVerificationModification(compteur);
    return compteur.lireValeur();
  };
  // Switched off: nothing counted.
  EXPECT_EQ(l.rechercherForfaitModificateur(Code("F"), jour("20230101"), Nombre(1), m), 0);
  EXPECT_EQ(compte(), 0);

  l.activerVerificationModification(true);
  struct Requete {
    const char* nom;
    std::function<uint16_t()> q;
    uint16_t statut;
    // This is the number the counter must gain from the query, 0 or 1. It is independent of
    // `statut`: a query can fail and count, or succeed and count nothing.
    int64_t ajout;
  };
  // A query counts when a modification row matches its key and took effect by the date asked.
  // Three rows of F apply on 20230101 and give one count, not three. The grid plays no part, so
  // grid 3 of the unit price counts although it ends as absent. The effect date itself counts,
  // 20210101, and the day before does not.
  const std::vector<Requete> requetes = {
      {"modifier: three rows of F, one count", [&] { return l.rechercherForfaitModificateur(Code("F"), jour("20230101"), Nombre(1), m); }, 0, 1},
      {"modifier rate, another grid: the grid is not compared", [&] { return l.rechercherTauxModificateur(Code("F"), jour("20230101"), Nombre(2), c); }, 0, 1},
      {"modifier before every effect", [&] { return l.rechercherForfaitModificateur(Code("F"), jour("20201231"), Nombre(1), m); }, 0, 0},
      {"unit price on the effect date", [&] { return l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(1), jour("20210101"), m); }, 0, 1},
      {"unit price of a grid the history lacks still counts", [&] { return l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(3), jour("20230101"), m); }, vod::VOD_ERR_ABSENT, 1},
      {"unit price the day before", [&] { return l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(1), jour("20201231"), m); }, 0, 0},
      {"DOM of the modified position", [&] { return l.rechercherMajorationDOM(aafa, a1, p0, 2, jour("20210101"), c); }, 0, 1},
      {"DOM of another position", [&] { return l.rechercherMajorationDOM(aafa, a1, p0, 3, jour("20210101"), c); }, 0, 0},
      {"supplement", [&] { return l.rechercherSupplementCharges(Code("HBGD035"), a1, Code(" "), jour("20210101"), m); }, vod::VOD_ERR_ABSENT, 0},
      {"supplement of the modified phase", [&] { return l.rechercherSupplementCharges(Code("HBGD035"), a1, p0, jour("20210101"), m); }, 0, 1},
      {"association coefficient", [&] { return l.rechercherCoefficientAssociationNonPrevue(Code("2"), jour("20210101"), Nombre(1), c); }, 0, 1},
      {"threshold", [&] { return l.rechercherSeuilExoTM(4, jour("20220101"), m); }, 0, 1},
      {"threshold of an unmodified position", [&] { return l.rechercherSeuilExoTM(2, jour("20220101"), m); }, 0, 0},
      {"non-contracted: any row", [&] { return l.rechercherTauxNonConventionnes(jour("20210101"), c); }, 0, 1},
      {"grouping code", [&] { return l.rechercherCodeRegroupement(Code("BACA008"), a1, jour("20210101"), code); }, 0, 1},
      {"grouping code of another activity", [&] { return l.rechercherCodeRegroupement(Code("BACA008"), Code("4"), jour("20210101"), code); }, 0, 0},
      {"a query that checks nothing", [&] { Periode p; return l.rechercherAgeMaximumModificateur(Code("F"), jour("20230101"), p); }, 0, 0},
  };
  for (const Requete& r : requetes) {
    // The gain is measured case by case instead of being compared with a running total. A wrong
    // count in one case then does not spoil those after it, and cases can be added or moved
    // freely.
    const int64_t avant = compte();
    EXPECT_EQ(r.q(), r.statut) << r.nom;
    EXPECT_EQ(compte() - avant, r.ajout) << r.nom;
  }
  // The counter has to be above zero at this point, otherwise the zero read after the switch would
  // not show that switching resets it.
  EXPECT_GT(compte(), 0);
  l.activerVerificationModification(false);
  EXPECT_EQ(compte(), 0);
  EXPECT_EQ(l.rechercherForfaitModificateur(Code("F"), jour("20230101"), Nombre(1), m), 0);
  EXPECT_EQ(compte(), 0);

  // Effect dates: the last row in table order whose effect is not after the date.
  Date effet(1, 1, 1);
  EXPECT_EQ(l.rechercherDateModificationModificateur(Code("F"), jour("20230101"), Nombre(1), effet), 0);
  EXPECT_EQ(date(effet), "20220101");
  // On 20211231 the grid 2 row of 20210601 lies later in the table and is already in effect, yet
  // the answer is 20210101, the grid 1 row. Unlike the counter, this query does compare the grid.
  EXPECT_EQ(l.rechercherDateModificationModificateur(Code("F"), jour("20211231"), Nombre(1), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationModificateur(Code("F"), jour("20201231"), Nombre(1), effet), 0);
  EXPECT_EQ(date(effet), "00000000");
  // The unit price query takes no grid, so its answer is the last applicable change for the act,
  // activity and phase, whichever grid it touched.
  EXPECT_EQ(l.rechercherDateModificationPrixUnitaire(aafa, a1, p0, jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20220301");
  EXPECT_EQ(l.rechercherDateModificationMajorationDOM(aafa, a1, p0, 2, jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationSeuilExoTM(1, jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationNonConventionnes(jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationCoefficientAssociationNP(Code("2"), jour("20230101"), Nombre(1), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationCodeRegroupement(Code("BACA008"), a1, jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  EXPECT_EQ(l.rechercherDateModificationSupplementCharges(Code("HBGD035"), a1, p0, jour("20230101"), effet), 0);
  EXPECT_EQ(date(effet), "20210101");
  // The marker is put back because the calls above have written to `effet`. It must survive the
  // refused call, which shows that the length of the code is tested before the output is cleared.
  effet = Date(1, 1, 1);
  EXPECT_EQ(l.rechercherDateModificationPrixUnitaire(Code("AAFA001AAFA001"), a1, p1, jour("20230101"), effet),
            vod::VOD_ERR_TABLE);
  EXPECT_EQ(date(effet), "00010101");
  // Grouping codes the user added.
  EXPECT_EQ(l.rechercherDateCreationCodeRegroupement(Code("ZZ2"), effet), 0);
  EXPECT_EQ(date(effet), "20210615");
  EXPECT_EQ(l.rechercherDateCreationCodeRegroupement(Code("ADC"), effet), 0);
  EXPECT_EQ(date(effet), "00000000");
  EXPECT_EQ(l.rechercherDateCreationCodeRegroupement(Code("ZZ22"), effet), vod::VOD_ERR_TABLE);
}

// ---- the independent oracle ----

TEST(LectureDonnees, two_hundred_random_tariff_queries_agree_with_the_python_oracle) {
  Norme n;
  LectureDonnees l(&n.r);
  ASSERT_EQ(l.verrouillerLecture(), 0);
  // Beside the real acts, the draw holds an absent one, the empty code written as "-" and a code
  // of 14 characters. The failures are thus compared with the oracle as well as the values.
  const std::vector<std::string> actes = {"AAFA001", "BACA008", "HBGD035", "LAQK003", "NZFA010",
                                          "YYYY010", "ZZZZ999", "-",       "AAFA001AAFA001"};
  const std::vector<std::string> activites = {"1", "4", "5", "2", "-"};
  const std::vector<std::string> phases = {"0", "1", "2", "3"};
  // Most of these dates are the edges met in the cases above, such as 20091231 before every
  // history and 20100101 just after it, or 20191231 and 20200101 on either side of a price change.
  // Comparisons that are one day off show up there first.
  const std::vector<std::string> dates = {"20000101", "20091231", "20100101", "20150630",
                                          "20150701", "20191231", "20200101", "20250101"};
  const std::vector<std::string> modificateurs = {"E", "F", "J", "K", "U", "Z", "A", "-"};
  const std::vector<std::string> associations = {"1", "2", "3", "4"};
  const std::vector<std::string> regles = {"1", "2", "3", "9"};
  const std::vector<std::string> genres = {"prix", "supplement", "dom", "forfait", "taux", "agemin", "agemax",
                                           "agephasemin", "agephasemax", "asso", "regle", "seuil", "forfaitnc",
                                           "tauxnc"};
  // The seed is fixed and the standard defines the numbers of this generator exactly, so the same
  // 200 requests come out on every platform. The library distributions are not defined that
  // closely, hence the plain modulo in the two helpers below.
  std::mt19937 alea(48);
  auto un = [&](const std::vector<std::string>& v) { return v[alea() % v.size()]; };
  // Both bounds are included: `entier(0, 5)` takes a remainder from a division by 6, which is 0 to
  // 5, and adds 0.
  auto entier = [&](int a, int b) { return a + static_cast<int>(alea() % static_cast<unsigned>(b - a + 1)); };
  // The empty code is written as "-" in the request line, where words are separated by blanks and
  // an empty word would disappear and shift those after it.
  auto code = [](const std::string& s) { return s == "-" ? Code() : Code(s.c_str()); };
  // Inside the loop the name `jour` is taken by the drawn date string and hides the function, so
  // the conversion to a date needs a name of its own.
  auto d = [](const std::string& s) { return Date(s.c_str()); };

  std::string requetes, attendues;
  for (int i = 0; i < 200; ++i) {
    // Kinds are taken in turn and not drawn, so each one is covered. With 14 kinds and 200
    // requests, the first four are asked 15 times and the others 14 times.
    const std::string g = genres[static_cast<std::size_t>(i) % genres.size()];
    // Act, activity, phase, date, grid and position are drawn on every turn, used or not. Adding,
    // removing or reordering a draw changes all the requests after it, and with them the count of
    // successes tested at the end.
    const std::string acte = un(actes), act = un(activites), ph = un(phases), jour = un(dates);
    const int grille = entier(1, 3), position = entier(0, 5);
    std::ostringstream q;
    uint16_t s = 0;
    std::string v;
    Montant m;
    Coefficient c;
    Periode p;
    if (g == "prix") {
      // The word order on the line is a contract with the oracle script and varies by kind: here
      // the grid comes before the date, while for modifiers, associations and rules the date comes
      // first. The call below must be given the same drawn values as the line.
      q << g << " " << acte << " " << act << " " << ph << " " << grille << " " << jour;
      s = l.rechercherPrixUnitaire(code(acte), code(act), code(ph), Nombre(grille), d(jour), m);
      v = reel(m.lireValeur());
    } else if (g == "supplement") {
      q << g << " " << acte << " " << act << " " << ph << " " << jour;
      s = l.rechercherSupplementCharges(code(acte), code(act), code(ph), d(jour), m);
      v = reel(m.lireValeur());
    } else if (g == "dom") {
      q << g << " " << acte << " " << act << " " << ph << " " << position << " " << jour;
      // The position is drawn from 0 to 5, so 0 and 5 fall outside the four DOM positions and test
      // the refusal on both sides.
      s = l.rechercherMajorationDOM(code(acte), code(act), code(ph), static_cast<unsigned short>(position), d(jour), c);
      v = reel(c.lireValeur());
    } else if (g == "forfait" || g == "taux") {
      const std::string mo = un(modificateurs);
      q << g << " " << mo << " " << jour << " " << grille;
      if (g == "forfait") {
        s = l.rechercherForfaitModificateur(code(mo), d(jour), Nombre(grille), m);
        v = reel(m.lireValeur());
      } else {
        s = l.rechercherTauxModificateur(code(mo), d(jour), Nombre(grille), c);
        v = reel(c.lireValeur());
      }
    } else if (g == "agemin" || g == "agemax") {
      const std::string mo = un(modificateurs);
      q << g << " " << mo << " " << jour;
      s = g == "agemin" ? l.rechercherAgeMinimumModificateur(code(mo), d(jour), p)
                        : l.rechercherAgeMaximumModificateur(code(mo), d(jour), p);
      v = periode(p);
    } else if (g == "agephasemin" || g == "agephasemax") {
      q << g << " " << acte << " " << act << " " << ph;
      s = g == "agephasemin" ? l.rechercherAgeMinimal(code(acte), code(act), code(ph), p)
                             : l.rechercherAgeMaximal(code(acte), code(act), code(ph), p);
      v = periode(p);
    } else if (g == "asso" || g == "regle") {
      const std::string a = un(g == "asso" ? associations : regles);
      q << g << " " << a << " " << jour << " " << grille;
      s = g == "asso" ? l.rechercherCoefficientAssociationNonPrevue(code(a), d(jour), Nombre(grille), c)
                      : l.rechercherCoefficientRegle(code(a), d(jour), Nombre(grille), c);
      v = reel(c.lireValeur());
    } else if (g == "seuil") {
      q << g << " " << position << " " << jour;
      s = l.rechercherSeuilExoTM(static_cast<unsigned short>(position), d(jour), m);
      v = reel(m.lireValeur());
    } else {
      // This branch takes whatever kind is left, now "forfaitnc" and "tauxnc". A kind added to the
      // list needs a branch of its own above, otherwise it would end up here and be asked as the
      // non-contracted rate.
      q << g << " " << jour;
      if (g == "forfaitnc") {
        s = l.rechercherForfaitNonConventionnes(d(jour), m);
        v = reel(m.lireValeur());
      } else {
        s = l.rechercherTauxNonConventionnes(d(jour), c);
        v = reel(c.lireValeur());
      }
    }
    requetes += q.str() + "\n";
    // One answer line is written for each request line, in the same order. On failure `reponse`
    // gives the status alone, so for those requests the oracle has to agree on the status only.
    attendues += reponse(s, v) + "\n";
  }
  // The lock is released before the oracle runs, because the ASSERT on its exit code returns from
  // the test and would skip a release placed after it.
  l.libererAcces();

  thelvane::test::DossierTemporaire dossier;
  const std::string fichier = dossier / "requetes.txt";
  thelvane::test::ecrire_fichier(fichier, requetes);
  std::string sortie;
  // The script gets the folder of the norm's text sources and the request file, not the binary
  // file the view reads. An error in building or loading the binary norm therefore shows as a
  // disagreement. On a non-zero exit, whatever was collected in `sortie` is printed.
  ASSERT_EQ(vod::test::python3({thelvane::test::dossier_sources() + "/frameworks/actrules/referentiel/oracle_lecture.py",
                                thelvane::test::dossier_sources() + "/fixtures/vod/norme", fichier},
                               sortie),
            0)
      << sortie;
  std::istringstream a(attendues), o(sortie), r(requetes);
  std::string la, lo, lr;
  int n200 = 0, succes = 0;
  // The loop follows the requests and not the oracle's output, so an output that is too short does
  // not end the comparison early. The request line is attached to each mismatch, which is enough
  // to replay it.
  while (std::getline(r, lr)) {
    std::getline(a, la);
    std::getline(o, lo);
    EXPECT_EQ(la, lo) << lr;
    ++n200;
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // line begins with the success status without scanning the rest.
    if (la.rfind("0x0000", 0) == 0) ++succes;
  }
  EXPECT_EQ(n200, 200);
  // The draw reaches both the values and the failures.
  EXPECT_GT(succes, 40);
  EXPECT_LT(succes, 180);
}

// ---- never a read outside a table ----

TEST(LectureDonnees, a_run_or_position_out_of_reach_is_refused_never_read) {
  // Each child table cut down after the load: every run into it now reaches past its end.
  struct Coupe {
    unsigned short table;
    const char* nom;
    // The query must need a row of the cut table beyond the first one, since row 0 is kept. Its
    // keys are chosen for that, and a key whose run lies entirely in row 0 would succeed and test
    // nothing.
    std::function<uint16_t(LectureDonnees&)> q;
  };
  // Table 62 appears twice because two different queries walk it, one from a single modifier and
  // one across all of them. Each path has its own way into the child table and so needs its own
  // bound check.
  const std::vector<Coupe> coupes = {
      {26, "modifier values", [](LectureDonnees& l) { Montant m; return l.rechercherForfaitModificateur(Code("F"), Date("20200101"), Nombre(1), m); }},
      {62, "modifier grids", [](LectureDonnees& l) { Coefficient c; return l.rechercherTauxModificateur(Code("F"), Date("20200101"), Nombre(1), c); }},
      {62, "modifiers of a grid", [](LectureDonnees& l) { ListeCodes c; return l.rechercherModificateurs(Date("20200101"), c, Nombre(1)); }},
      {23, "modifier ages", [](LectureDonnees& l) { Periode p; return l.rechercherAgeMinimumModificateur(Code("F"), Date("20200101"), p); }},
      {24, "compatible modifiers", [](LectureDonnees& l) { ListeCodes c; return l.rechercherModificateursCompatibles(Code("F"), Date("20200101"), c); }},
      {25, "coherence", [](LectureDonnees& l) { Booleen b; return l.rechercherTopControleCoherence(Code("F"), Date("20200101"), b); }},
      {27, "OC", [](LectureDonnees& l) { Code c; return l.rechercherModificateurOC(Code("U"), Date("20200101"), c); }},
      {60, "association grids", [](LectureDonnees& l) { Coefficient c; return l.rechercherCoefficientAssociationNonPrevue(Code("1"), Date("20200101"), Nombre(1), c); }},
      {2, "association histories", [](LectureDonnees& l) { ListeCodes c; return l.rechercherCodesAssociationsNonPrevues(Date("20200101"), Nombre(1), c); }},
      {4, "rule histories", [](LectureDonnees& l) { Coefficient c; return l.rechercherCoefficientRegle(Code("1"), Date("20200101"), Nombre(1), c); }},
      {66, "context grids", [](LectureDonnees& l) { Nombre g; Texte a, b; return l.rechercherUneGrilleTarifaire(Nombre(1), Nombre(1), Date("20200101"), g, a, b); }},
      {12, "holidays", [](LectureDonnees& l) { TypeListe<Date> d; return l.rechercherJoursFeriesNationaux(Date("20050601"), d); }},
      {6, "speciality histories", [](LectureDonnees& l) { Code c; return l.rechercherRegroupementSpecialites(Code("22"), Date("20090101"), c); }},
      {9, "specialities of a class", [](LectureDonnees& l) { ListeCodes c; return l.rechercherSpecialitesDansClasse(Code("1A"), Date("20200101"), c); }},
      {17, "obligation dates", [](LectureDonnees& l) { Date d; return l.rechercherDateObligationCodage(Code("ADE"), Code("01"), d); }},
      {53, "children of a super-group", [](LectureDonnees& l) { unsigned short a, b; Nombre mi, ma; return l.rechercherDescriptifFils(1, 1, a, b, mi, ma); }},
      {51, "fields of a group", [](LectureDonnees& l) { Code f, t; Nombre a, b; ListeCodes v; return l.rechercherDescriptifChamp(1, 1, f, t, a, b, v); }},
      {52, "allowed values", [](LectureDonnees& l) { Code f, t; Nombre a, b; ListeCodes v; return l.rechercherDescriptifChamp(1, 1, f, t, a, b, v); }},
      {21, "concept values", [](LectureDonnees& l) { ListeCodes v; return l.rechercherValeursConcept(1, Date("20200101"), v); }},
      {33, "code labels", [](LectureDonnees& l) { Texte t; return l.rechercherLibelleCode(9, Code("DEN"), t); }},
      {57, "indicator exceptions", [](LectureDonnees& l) { Code c; return l.rechercherValeurCombinaisonIndicateurs(Code("F"), Code("E"), c); }},
      {46, "rules of a service", [](LectureDonnees& l) { ListeCodes c; return l.rechercherReglesEntrainantDebrayage(Texte("DEPASSEMENT"), c); }},
      {48, "rules not verifiable", [](LectureDonnees& l) { ListeCodes c; return l.rechercherReglesNonVerifiables(Code("MODIF0001"), c); }},
      {29, "synonyms", [](LectureDonnees& l) { TypeListe<Texte> t; return l.rechercherSynonymes(Texte("LESION"), t); }},
  };
  for (const Coupe& c : coupes) {
    // A fresh norm is loaded for each case, since the cut damages the referential. With a shared
    // one, a later case could fail because of an earlier table and not its own.
    Norme n;
    auto& lignes = n.r.table(c.table)->lignes();
    // An empty table is left empty because resizing it to 1 would add a row instead of removing
    // some.
    lignes.resize(lignes.empty() ? 0 : 1);  // fewer rows than the table counts and its runs name
    LectureDonnees l(&n.r);
    // The status has to be the table error and not absent: a run that reaches past its table means
    // inconsistent data, which a caller must be able to tell from a key that does not exist.
    EXPECT_EQ(c.q(l), vod::VOD_ERR_TABLE) << c.nom;
  }
  // A sorted table missing rows it counts: the search stops on the hole.
  Norme n;
  n.r.table(22)->lignes().resize(1);
  LectureDonnees l(&n.r);
  unsigned long position = 0;
  // Z comes last among the modifiers, so its row lies beyond the single one kept. The search still
  // relies on the old row count, and on meeting a missing row it must report the table error
  // instead of following it or answering that Z is absent.
  EXPECT_EQ(l.chercherModificateur(Code("Z"), position), vod::VOD_ERR_TABLE);
}

}  // namespace
