// The write view over the test norm: the write lock, the dating of new versions, the changes of
// tariff values and grouping codes, their cancellation and their re-application at load. A
// refused change and a cancellation are judged by the answers of the read queries, compared with
// those of a fresh load of the same files.
#include "modification_donnees.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "lignes_acces.h"
#include "lignes_historiques.h"
#include "lignes_modificateurs.h"
#include "lignes_modifications.h"
#include "lignes_tarifs.h"
#include "niveau_acte.h"
#include "norme_test.h"
#include "referentiel.h"
#include "referentiel_test.h"
#include "support_test.h"

namespace {

using vod::test::TraceCapturee;
using namespace vod::test::referentiel;

// Takes the date as eight digits, year, month, day: jour("20221231") is 31 December 2022. It is
// the same form that date() below gives back, so inputs and expected values can be written alike.
Date jour(const char* t) { return Date(t); }

// Turns a date back into eight digits so that a failed comparison shows a readable value. The zero
// padding matters: 1 January 2023 must give "20230101", not "202311", to match the literals of the
// tests.
std::string date(const Date& d) {
  unsigned short a;
  unsigned char m, j;
  d.lireValeur(a, m, j);
  char t[16];
  std::snprintf(t, sizeof t, "%04u%02u%02u", a, m, j);
  return t;
}

// A referential of the norm, from the norm's reference file and, when given, a modifications file.
struct Norme {
  // The folders are declared before the referential, so they are built first and destroyed last:
  // the files stay described by d for as long as r exists.
  Dossiers d;
  std::unique_ptr<Referentiel> r = std::make_unique<Referentiel>();
  explicit Norme(const std::string& modifs = std::string()) {
    d.ecrireReference(norme());
    if (!modifs.empty()) d.ecrireModifications(modifs);
    charger();
  }
  // Each call builds a new Referentiel and destroys the former one, so views, row references and
  // phase pointers taken before it must not be used afterwards. The files in d are left as they
  // are, which is how a test sees again, after a save, the changes it made.
  uint16_t charger() {
    r = std::make_unique<Referentiel>();
    return r->chargerReferentiel(d.reference().c_str(), d.modifications().c_str(), "0304", "1000");
  }
  Table& t(unsigned short id) { return *r->table(id); }
};

// The answers of the read queries over every modifiable value, at dates around the changes
// the tests make: two referentials that answer alike hold the same values.
std::string reponses(Referentiel& r) {
  // Reads without taking the lock, so it can be called while a test holds a write view. The
  // statuses are written beside the values: a query that starts or stops failing changes the text
  // just as a different amount does.
  LectureDonnees l(&r);
  std::ostringstream o;
  const char* dates[] = {"20120101", "20160101", "20200101", "20210101", "20211231", "20220101",
                         "20220301", "20230101", "20240101", "20300101"};
  // The query runs first, then its output is read.
  auto ecrire = [&](const char* quoi, const std::function<uint16_t()>& requete, const Flottant& v) {
    // v must be the very object that the query fills, since its value is read after the call. The
    // callers hand in a fresh or reset object, so a failing query prints the default value and not
    // what the query before it left there.
    const uint16_t s = requete();
    o << quoi << ' ' << s << ' ' << v.lireValeur() << '\n';
  };
  const char* actes[] = {"AAFA001", "BACA008", "HBGD035", "NZFA010"};
  for (const char* dj : dates) {
    const Date d = jour(dj);
    o << "@" << dj << '\n';
    for (const char* a : actes) {
      ListeCodes activites;
      l.rechercherActivites(Code(a), activites);
      for (uint16_t i = 0; i < activites.lireNombreElements(); ++i) {
        Code regroupement;
        const uint16_t s = l.rechercherCodeRegroupement(Code(a), activites[i], d, regroupement);
        o << a << activites[i].lireValeur() << " regroupement " << s << ' ' << regroupement.lireValeur() << '\n';
        ListeCodes phases;
        l.rechercherPhasesDeTraitement(Code(a), activites[i], phases);
        for (uint16_t p = 0; p < phases.lireNombreElements(); ++p) {
          Montant m;
          Coefficient c;
          // Grid 3 is asked for although the phase of AAFA001 used by the tests has no such grid:
          // its refusal status then belongs to the compared text. Resetting m first keeps the
          // price of grid 2 from showing up on the line of grid 3.
          for (long g = 1; g <= 3; ++g) {
            m = Montant();
            ecrire("prix", [&] { return l.rechercherPrixUnitaire(Code(a), activites[i], phases[p], Nombre(g), d, m); }, m);
          }
          m = Montant();
          ecrire("supplement", [&] { return l.rechercherSupplementCharges(Code(a), activites[i], phases[p], d, m); }, m);
          for (unsigned short dom = 1; dom <= 4; ++dom) {
            c = Coefficient();
            ecrire("dom", [&] { return l.rechercherMajorationDOM(Code(a), activites[i], phases[p], dom, d, c); }, c);
          }
        }
      }
    }
    // The list also holds a modifier without history on grid 1 (E), so a version wrongly created
    // there would show as a changed status.
    for (const char* mod : {"E", "F", "J", "K", "U", "Z"})
      for (long g = 1; g <= 2; ++g) {
        Montant m;
        Coefficient c;
        ecrire("forfait", [&] { return l.rechercherForfaitModificateur(Code(mod), d, Nombre(g), m); }, m);
        ecrire("taux", [&] { return l.rechercherTauxModificateur(Code(mod), d, Nombre(g), c); }, c);
      }
    for (const char* asso : {"1", "2", "3"})
      for (long g = 1; g <= 2; ++g) {
        Coefficient c;
        ecrire("asso", [&] { return l.rechercherCoefficientAssociationNonPrevue(Code(asso), d, Nombre(g), c); }, c);
      }
    for (unsigned short s = 1; s <= 4; ++s) {
      Montant m;
      ecrire("seuil", [&] { return l.rechercherSeuilExoTM(s, d, m); }, m);
    }
    Montant f;
    Coefficient c;
    ecrire("nc forfait", [&] { return l.rechercherForfaitNonConventionnes(d, f); }, f);
    ecrire("nc taux", [&] { return l.rechercherTauxNonConventionnes(d, c); }, c);
    ListeCodes codes;
    // The query fills codes and gives its status here; the list is read only by the next
    // statement, once the call is over.
    o << "codes " << l.rechercherCodesRegroupement(d, codes);
    for (uint16_t i = 0; i < codes.lireNombreElements(); ++i) o << ' ' << codes[i].lireValeur();
    o << '\n';
  }
  // The labels of the grouping codes, in the order of their list.
  const auto* rangee = dynamic_cast<const Codes*>(r.table(32)->ligne(8));
  for (uint16_t i = 0; rangee != nullptr && i < rangee->nombreValeurs; ++i) {
    // A list row holds no labels itself: it gives a start and a count in table 33, so label i of
    // the list is at start + i. A missing label or text prints "-", which keeps the text
    // comparable even for a damaged table.
    const auto* lc = dynamic_cast<const LibelleCode*>(r.table(33)->ligne(rangee->positionPremiereValeur + i));
    o << "libelle " << (lc && lc->valeur ? *lc->valeur : "-") << '=' << (lc && lc->libelle ? *lc->libelle : "-") << '\n';
  }
  return o.str();
}

// The nine tables of a saved modifications file as the independent python3 reader finds them.
std::string tablesPython(const std::string& chemin) {
  // The exit status is checked with EXPECT and not ASSERT, as ASSERT cannot be used in a function
  // that returns a value; the output is returned even after a failure. Reading the file with other
  // code means that an error shared by the C++ writer and loader would still be noticed.
  std::string sortie;
  EXPECT_EQ(vod::test::python3({vod::test::script_controles(), "tables", chemin}, sortie), 0);
  return sortie;
}

// The cast gives all row counts one unsigned type, so they compare with literals such as 3u and
// with each other without sign warnings.
unsigned long lignes(Referentiel& r, unsigned short id) { return static_cast<unsigned long>(r.table(id)->nombreLignes()); }

// ---- write lock and header ----

TEST(ModificationDonnees, the_write_lock_admits_one_writer_alone_and_keeps_readers_out) {
  // A view may be built on a null referential; it is the lock that reports it, with its own
  // status, before any value is touched.
  ModificationDonnees sans(nullptr);
  EXPECT_EQ(sans.verrouillerEcriture(), vod::VOD_REFERENTIEL_ABSENT);

  Norme n;
  TraceCapturee trace;
  LectureDonnees lecteur(n.r.get());
  ASSERT_EQ(lecteur.verrouillerLecture(), 0);
  ModificationDonnees m(n.r.get());
  EXPECT_EQ(m.verrouillerEcriture(), vod::VOD_REFERENTIEL_OCCUPE);
  // The accented letter is the single byte E9. The literal is cut in two because "c" is a
  // hexadecimal digit: written in one piece, the escape would swallow it.
  EXPECT_TRUE(trace.contient("(1 lecteurs, 0 \xE9" "crivain)"));
  // A refused lock must not leave the writer counted, otherwise the referential would stay busy
  // once the reader has gone.
  EXPECT_EQ(n.r->compteurEcriture, 0);
  lecteur.libererAcces();

  ASSERT_EQ(m.verrouillerEcriture(), 0);
  // The counters belong to the referential and not to the view, so a second view on the same
  // referential is shut out, and so is a reader, until m releases.
  ModificationDonnees autre(n.r.get());
  EXPECT_EQ(autre.verrouillerEcriture(), vod::VOD_REFERENTIEL_OCCUPE);
  EXPECT_EQ(lecteur.verrouillerLecture(), vod::VOD_REFERENTIEL_OCCUPE);
  EXPECT_EQ(m.libererAcces(), 0);
  EXPECT_EQ(n.r->compteurEcriture, 0);
  EXPECT_EQ(m.libererAcces(), 0);  // a release without the lock does not wrap the counter
  EXPECT_EQ(n.r->compteurEcriture, 0);
  // This read lock is held during the header changes that follow, while m has already given up its
  // write lock. They still return 0: taking the lock is up to the caller, the modifying methods do
  // not check it.
  EXPECT_EQ(lecteur.verrouillerLecture(), 0);

  // Comment and revision number, read back through the read view.
  EXPECT_EQ(m.modifierNumeroRevisionReferentiel(Nombre(70000)), 0);
  EXPECT_EQ(m.modifierCommentaireReferentiel(Texte("Tarifs locaux")), 0);
  Nombre revision;
  Texte commentaire;
  lecteur.lireNumeroRevisionReferentiel(revision);
  lecteur.lireCommentaireReferentiel(commentaire);
  // The revision is kept on 16 bits: 70000 - 65536 = 4464. The call still returned 0, so a number
  // above 65535 is reduced without an error.
  EXPECT_EQ(revision.lireValeur(), 4464);
  EXPECT_STREQ(commentaire.lireValeur(), "Tarifs locaux");
}

// ---- dating new versions ----

TEST(ModificationDonnees, a_table_history_change_must_fall_within_the_latest_version) {
  // The latest threshold version starts on 2015-07-01; its end is given per case.
  struct Cas {
    const char* nom;
    Date fin;
    const char* effet;
    uint16_t statut;
  };
  // The effective date must lie between the start and the end of the latest version, both days
  // included. With an end of 2020-12-31, the date 2020-12-31 is accepted and 2021-01-01 gives
  // 0xD004; without an end, only the start limits it.
  const std::vector<Cas> cas = {
      {"on the latest start", Date(), "20150701", 0},
      {"the day before the latest start", Date(), "20150630", 0xD004},
      {"open-ended: any later date", Date(), "20990101", 0},
      {"on the set end date", Date(2020, 12, 31), "20201231", 0},
      {"the day after the set end date", Date(2020, 12, 31), "20210101", 0xD004},
      {"an end with a zero month is open-ended", Date(2020, 0, 31), "20990101", 0},
  };
  for (const Cas& c : cas) {
    // A new load for each case, because an accepted change adds a version and would move the
    // window that the next case is measured against.
    Norme n;
    // The newest version is row 0 of table 10. Its end is set in memory only, before the answers
    // are taken, so that the refused cases are compared with a referential that already has this
    // end.
    dynamic_cast<Seuil&>(*n.t(10).ligne(0)).dateFin = c.fin;
    const std::string avant = reponses(*n.r);
    TraceCapturee trace;
    ModificationDonnees m(n.r.get());
    EXPECT_EQ(m.modifierSeuil(jour(c.effet), 1, Montant(150), true), c.statut) << c.nom;
    if (c.statut == 0) {
      // Two delivered versions and the new one. The new one is put in front, which moves the
      // version it follows from row 0 to row 1.
      ASSERT_EQ(lignes(*n.r, 10), 3u) << c.nom;
      const auto& nouvelle = dynamic_cast<Seuil&>(*n.t(10).ligne(0));
      const auto& ancienne = dynamic_cast<Seuil&>(*n.t(10).ligne(1));
      EXPECT_EQ(date(nouvelle.dateDebut), c.effet) << c.nom;
      // The new version takes over the end of the one it follows: with an end of 2020-12-31, both
      // the case's date fin and the new row carry it, so the period covered as a whole does not
      // grow.
      EXPECT_EQ(date(nouvelle.dateFin), date(c.fin)) << c.nom;
      // The older version is closed the day before the change. For a change on its own start,
      // 2015-07-01, it ends on 2015-06-30, before it begins, so it no longer answers for any date.
      EXPECT_EQ(date(ancienne.dateFin), date(jour(c.effet) - 1)) << c.nom;
    } else {
      // Recording was asked for, so an empty table 39 shows that the date is checked before the
      // row is written, not only before the version is made.
      EXPECT_EQ(reponses(*n.r), avant) << c.nom;
      EXPECT_EQ(lignes(*n.r, 39), 0u) << c.nom;
      EXPECT_TRUE(trace.contient("Date d'effet non inclue dans l'intervalle de validite du dernier historique"));
      EXPECT_TRUE(trace.contient("Date de debut dernier historique  : 2015/07/01")) << c.nom;
    }
  }
}

// ---- tariff values ----

TEST(ModificationDonnees, tariff_value_changes_make_a_new_version_and_record_it) {
  Norme n;
  ModificationDonnees m(n.r.get());
  LectureDonnees l(n.r.get());
  const Code aafa("AAFA001"), a1("1"), p0("0");

  // A modifier's rate: flat amount 0.0, both in the new version and in the row.
  ASSERT_EQ(m.modifierTauxModificateur(Code("F"), jour("20230101"), Coefficient(0.8), Nombre(1), true), 0);
  // With recording on, the change is also kept as a row of table 40. The row holds both values,
  // flat amount and rate, although the caller gave only the rate.
  auto& mod = dynamic_cast<ModificationModificateur&>(*n.t(40).ligne(0));
  EXPECT_EQ(mod.codeModificateur, 'F');
  EXPECT_EQ(mod.codeGrille, 1);
  EXPECT_EQ(date(mod.dateEffet), "20230101");
  EXPECT_DOUBLE_EQ(mod.nouveauForfait, 0.0);
  EXPECT_DOUBLE_EQ(mod.nouveauTaux, 0.8);
  Coefficient taux;
  Montant forfait;
  EXPECT_EQ(l.rechercherTauxModificateur(Code("F"), jour("20230101"), Nombre(1), taux), 0);
  EXPECT_DOUBLE_EQ(taux.lireValeur(), 0.8);
  // The day before the change still falls in the older version, whose flat amount is the delivered
  // 19.06. The new version has 0.0 there: a change of rate replaces the pair and does not keep the
  // former amount.
  EXPECT_EQ(l.rechercherForfaitModificateur(Code("F"), jour("20221231"), Nombre(1), forfait), 0);
  EXPECT_DOUBLE_EQ(forfait.lireValeur(), 19.06);
  // The other grid of the modifier keeps its value.
  EXPECT_EQ(l.rechercherForfaitModificateur(Code("F"), jour("20230101"), Nombre(2), forfait), 0);
  EXPECT_DOUBLE_EQ(forfait.lireValeur(), 19.06);

  // The non-contracted flat amount: rate 1.0.
  ASSERT_EQ(m.modifierForfaitNonConventionnes(jour("20230101"), Montant(5.0), true), 0);
  const auto& nc = dynamic_cast<ReductionNonConventionne&>(*n.t(13).ligne(0));
  EXPECT_DOUBLE_EQ(nc.forfait, 5.0);
  // The value not given takes its neutral default, 1.0 for a rate and 0.0 for an amount, rather
  // than the one of the previous version.
  EXPECT_DOUBLE_EQ(nc.coefficient, 1.0);
  EXPECT_DOUBLE_EQ(dynamic_cast<ModificationNonConventionne&>(*n.t(41).ligne(0)).nouveauTaux, 1.0);

  // Threshold of position 3: the three others copied, the previous version ends the day before.
  ASSERT_EQ(m.modifierSeuil(jour("20230101"), 3, Montant(101), true), 0);
  // Position 3 is the field seuilReunion. A threshold version carries all four positions, so the
  // new one starts as a copy of the latest and only this field is replaced.
  const auto& s0 = dynamic_cast<Seuil&>(*n.t(10).ligne(0));
  EXPECT_DOUBLE_EQ(s0.seuilReunion, 101);
  EXPECT_DOUBLE_EQ(s0.seuilMetropole, 120);
  EXPECT_DOUBLE_EQ(s0.seuilAntilles, 96);
  EXPECT_DOUBLE_EQ(s0.seuilGuyane, 97);
  EXPECT_EQ(date(dynamic_cast<Seuil&>(*n.t(10).ligne(1)).dateFin), "20221231");
  // Two changes on one date: both accepted, the second first, the first ending the day before.
  ASSERT_EQ(m.modifierSeuil(jour("20230101"), 1, Montant(130), true), 0);
  EXPECT_DOUBLE_EQ(dynamic_cast<Seuil&>(*n.t(10).ligne(0)).seuilMetropole, 130);
  // 101 comes from the first change of that day, not from the delivered version: each new version
  // copies the newest one, so changes on the same date add up.
  EXPECT_DOUBLE_EQ(dynamic_cast<Seuil&>(*n.t(10).ligne(0)).seuilReunion, 101);
  // The first change started on 2023-01-01 and now ends on 2022-12-31. No date falls inside it, so
  // a query for 2023-01-01 can only find the second one.
  EXPECT_EQ(date(dynamic_cast<Seuil&>(*n.t(10).ligne(1)).dateFin), "20221231");
  EXPECT_EQ(lignes(*n.r, 39), 2u);

  // Phase values: a unit price, then a second change on the same date, then one a day earlier.
  ASSERT_EQ(m.modifierPrixUnitaire(aafa, a1, p0, jour("20230101"), Nombre(2), Montant(230), true), 0);
  ASSERT_EQ(m.modifierMajorationDOM(aafa, a1, p0, jour("20230101"), 4, Coefficient(1.4), true), 0);
  // The phase's latest version now starts on 2023-01-01, so the day before is refused although it
  // is a different value that is being changed: all values of a phase share one history.
  EXPECT_EQ(m.modifierSupplementCharges(aafa, a1, p0, jour("20221231"), Montant(3), true), 0xD004);
  Montant prix;
  Coefficient dom;
  EXPECT_EQ(l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20230101"), prix), 0);
  EXPECT_DOUBLE_EQ(prix.lireValeur(), 230);
  EXPECT_EQ(l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20221231"), prix), 0);
  EXPECT_DOUBLE_EQ(prix.lireValeur(), 220.5);
  EXPECT_EQ(l.rechercherMajorationDOM(aafa, a1, p0, 4, jour("20230101"), dom), 0);
  EXPECT_DOUBLE_EQ(dom.lireValeur(), 1.4);
  EXPECT_EQ(l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20230101"), prix), 0);
  EXPECT_DOUBLE_EQ(prix.lireValeur(), 230);  // the DOM version copied the new price
  // One row for the price and one for the DOM rate; table 36 stays empty because the supplement
  // was refused.
  EXPECT_EQ(lignes(*n.r, 35), 1u);
  EXPECT_EQ(lignes(*n.r, 37), 1u);
  EXPECT_EQ(lignes(*n.r, 36), 0u);
}

TEST(ModificationDonnees, a_refused_change_leaves_values_and_tables_as_they_were) {
  Norme n;
  const std::string livre = reponses(*n.r);
  ModificationDonnees m(n.r.get());
  const Code aafa("AAFA001"), a1("1"), p0("0");
  NiveauPhase* phase = nullptr;
  // The pointer leads into the loaded act record. It can still be used after the cases because a
  // refused change does not drop the act; a cancellation would.
  ASSERT_EQ(m.chercherPhase(aafa, a1, p0, &phase), 0);
  const unsigned short versions = phase->nombreHistoriques();
  struct Cas {
    const char* nom;
    std::function<uint16_t()> f;
    uint16_t statut;
    const char* trace;
  };
  // The cases share one referential, as none may change it. Grid 65537 is chosen because it
  // becomes 1 when cut to 16 bits (65537 - 65536): an unchecked conversion would change the price
  // of grid 1 instead of answering 0xD002. The pairs with a bad position and an early date fix the
  // order of the checks: date first, 0xD004, then position, 0xDFFE.
  const std::vector<Cas> cas = {
      {"unit price of a grid the phase lacks",
       [&] { return m.modifierPrixUnitaire(aafa, a1, p0, jour("20230101"), Nombre(3), Montant(1), true); }, 0xD002,
       nullptr},
      {"unit price of a grid beyond 16 bits",
       [&] { return m.modifierPrixUnitaire(aafa, a1, p0, jour("20230101"), Nombre(65537), Montant(1), true); },
       0xD002, nullptr},
      {"unit price of an unknown act",
       [&] { return m.modifierPrixUnitaire(Code("ZZZZ999"), a1, p0, jour("20230101"), Nombre(1), Montant(1), true); },
       0xD002, nullptr},
      {"act code too long",
       [&] { return m.modifierSupplementCharges(Code("AAFA001AAFA001"), a1, p0, jour("20230101"), Montant(1), true); },
       0xDFFE, nullptr},
      {"DOM position 7 dated before the latest version: the date wins",
       [&] { return m.modifierMajorationDOM(aafa, a1, p0, jour("20191231"), 7, Coefficient(2), true); }, 0xD004,
       "Date d'effet anterieure a la date du dernier historique"},
      {"DOM position 0", [&] { return m.modifierMajorationDOM(aafa, a1, p0, jour("20230101"), 0, Coefficient(2), true); },
       0xDFFE, "ERREUR: Parametre position DOM incorrect"},
      {"threshold position 0", [&] { return m.modifierSeuil(jour("20230101"), 0, Montant(1), true); }, 0xDFFE,
       "parametre positionSeuil incorrect"},
      {"threshold position 5", [&] { return m.modifierSeuil(jour("20230101"), 5, Montant(1), true); }, 0xDFFE,
       "parametre positionSeuil incorrect"},
      {"threshold position 5 dated too early: the date wins",
       [&] { return m.modifierSeuil(jour("20100101"), 5, Montant(1), true); }, 0xD004, nullptr},
      {"modifier without that grid",
       [&] { return m.modifierForfaitModificateur(Code("F"), jour("20230101"), Montant(1), Nombre(3), true); }, 0xDFFE,
       "historique vide"},
      {"modifier grid without history",
       [&] { return m.modifierTauxModificateur(Code("E"), jour("20230101"), Coefficient(1), Nombre(1), true); },
       0xDFFE, "historique vide"},
      {"unknown modifier",
       [&] { return m.modifierTauxModificateur(Code("Q"), jour("20230101"), Coefficient(1), Nombre(1), true); },
       0xD002, nullptr},
      {"association grid without history",
       [&] { return m.modifierCoefficientAssociationNonPrevue(Code("2"), jour("20230101"), Coefficient(1), Nombre(2), true); },
       0xDFFE, "historique vide"},
      {"association before its latest start",
       [&] { return m.modifierCoefficientAssociationNonPrevue(Code("1"), jour("20191231"), Coefficient(1), Nombre(1), true); },
       0xD004, nullptr},
      {"non-contracted before the latest start",
       [&] { return m.modifierTauxNonConventionnes(jour("20150630"), Coefficient(0.5), true); }, 0xD004, nullptr},
      {"grouping code of an activity before its latest version",
       [&] { return m.modifierCodeRegroupement(aafa, a1, jour("20191231"), Code("ADA"), true); }, 0xD004, nullptr},
      {"grouping code too long",
       [&] { return m.modifierCodeRegroupement(aafa, a1, jour("20230101"), Code("ADAX"), true); }, 0xDFFE, nullptr},
  };
  for (const Cas& c : cas) {
    // One capture per case, so that a message written by an earlier case cannot satisfy a later
    // one. A null trace means that only the status is checked.
    TraceCapturee trace;
    EXPECT_EQ(c.f(), c.statut) << c.nom;
    if (c.trace != nullptr) {
      EXPECT_TRUE(trace.contient(c.trace)) << c.nom;
    }
  }
  // The answers alone could miss an extra version holding the same values as the one before it, so
  // the versions are counted too.
  EXPECT_EQ(phase->nombreHistoriques(), versions);
  // Every case asks for recording, so a row in one of these tables would mean that something was
  // written before the checks were over.
  for (unsigned short id = 35; id <= 43; ++id) EXPECT_EQ(lignes(*n.r, id), 0u) << id;
  EXPECT_EQ(reponses(*n.r), livre);

  // An empty threshold table: refused whatever the position.
  n.t(10).prendreLignes();
  // Position 1 is valid and 5 is not, yet both get the message about the empty table: emptiness is
  // tested before the position, as there is no latest version to date or copy from.
  for (unsigned short position : {1, 5}) {
    TraceCapturee trace;
    EXPECT_EQ(m.modifierSeuil(jour("20230101"), position, Montant(1), true), 0xDFFE);
    EXPECT_TRUE(trace.contient("table Seuils vide"));
  }
}

TEST(ModificationDonnees, recorded_changes_are_saved_and_reapplied_by_a_fresh_load) {
  Norme n;
  const std::string livre = reponses(*n.r);
  {
    // The view lives only in this block: charger() further down destroys the referential it points
    // to.
    ModificationDonnees m(n.r.get());
    const Code aafa("AAFA001"), a1("1"), p0("0");
    ASSERT_EQ(m.modifierPrixUnitaire(aafa, a1, p0, jour("20230101"), Nombre(1), Montant(210), true), 0);
    ASSERT_EQ(m.modifierSupplementCharges(Code("BACA008"), Code("4"), p0, jour("20220101"), Montant(7), true), 0);
    ASSERT_EQ(m.modifierCoefficientAssociationNonPrevue(Code("1"), jour("20230101"), Coefficient(0.6), Nombre(1), true), 0);
    ASSERT_EQ(m.modifierForfaitModificateur(Code("U"), jour("20230101"), Montant(30), Nombre(1), true), 0);
    ASSERT_EQ(m.modifierTauxNonConventionnes(jour("20230101"), Coefficient(0.6), true), 0);
    ASSERT_EQ(m.modifierSeuil(jour("20230101"), 2, Montant(100), true), 0);
    // The activity receives ZZ9 before the code itself is added on the next line. The change is
    // accepted, so the presence of the code in the grouping-code table is not a condition, here or
    // when the rows are applied again.
    ASSERT_EQ(m.modifierCodeRegroupement(aafa, a1, jour("20230101"), Code("ZZ9"), true), 0);
    ASSERT_EQ(m.ajouterCodeRegroupement(jour("20230101"), Code("ZZ9"), Texte("Neuf"), true), 0);
  }
  const std::string modifie = reponses(*n.r);
  // Makes sure that the changes show in the answers; without it the comparison after the reload
  // could succeed with nothing changed at all.
  EXPECT_NE(modifie, livre);
  ASSERT_EQ(n.r->sauvegarderModifications(), 0);
  ASSERT_EQ(n.charger(), 0);
  EXPECT_EQ(reponses(*n.r), modifie);

  // Before the dates of effect, the delivered values.
  LectureDonnees l(n.r.get());
  Montant prix;
  Coefficient c;
  EXPECT_EQ(l.rechercherPrixUnitaire(Code("AAFA001"), Code("1"), Code("0"), Nombre(1), jour("20221231"), prix), 0);
  // The delivered price, still answered the day before the change: the reload adds a version from
  // the recorded row and does not overwrite the delivered one.
  EXPECT_DOUBLE_EQ(prix.lireValeur(), 202.66);
  EXPECT_EQ(l.rechercherPrixUnitaire(Code("AAFA001"), Code("1"), Code("0"), Nombre(1), jour("20230101"), prix), 0);
  EXPECT_DOUBLE_EQ(prix.lireValeur(), 210);
  EXPECT_EQ(l.rechercherCoefficientAssociationNonPrevue(Code("1"), jour("20221231"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 1);
  EXPECT_EQ(l.rechercherCoefficientAssociationNonPrevue(Code("1"), jour("20230101"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 0.6);
  Texte libelle;
  // List number 9 is row 8 of table 32, as lists are numbered from 1 and rows from 0.
  EXPECT_EQ(l.rechercherLibelleCode(9, Code("ZZ9"), libelle), 0);
  EXPECT_STREQ(libelle.lireValeur(), "Neuf");
  // Re-applied without being recorded twice.
  for (unsigned short id : {35, 36, 38, 39, 40, 41, 42, 43}) EXPECT_EQ(lignes(*n.r, id), 1u) << id;
}

// ---- cancelling ----

TEST(ModificationDonnees, cancelling_gives_the_answers_of_a_load_without_the_cancelled_rows) {
  const Code aafa("AAFA001"), a1("1"), p0("0");
  // Each case is run on two referentials: one gets only the changes that stay, the other gets
  // everything and then the cancellation. Both must answer alike.
  struct Cas {
    const char* nom;
    std::function<void(ModificationDonnees&)> garder;   // changes that stay
    std::function<void(ModificationDonnees&)> annuler;  // changes cancelled next
    std::function<uint16_t(ModificationDonnees&)> annulation;
    bool gardeDansAnnuler = false;  // the kept changes are made among the cancelled ones
  };
  // ASSERT needs a function returning void, hence this lambda. It leaves only the lambda on
  // failure: the test goes on, with the failure noted.
  auto ok = [](uint16_t s) { ASSERT_EQ(s, 0); };
  // Within one history the changes are made in rising date order, as an earlier date than the
  // latest version would be refused. The kept change therefore comes first where it shares a
  // history with the cancelled ones.
  const std::vector<Cas> cas = {
      {"unit prices of two grids", [&](ModificationDonnees& m) { ok(m.modifierSupplementCharges(aafa, a1, p0, jour("20210101"), Montant(3), true)); },
       [&](ModificationDonnees& m) {
         // The two prices are on different grids and dates, and the cancellation names no grid:
         // both must go, while the earlier supplement on the same phase stays.
         ok(m.modifierPrixUnitaire(aafa, a1, p0, jour("20220101"), Nombre(1), Montant(1), true));
         ok(m.modifierPrixUnitaire(aafa, a1, p0, jour("20230101"), Nombre(2), Montant(2), true));
       },
       [&](ModificationDonnees& m) { return m.annulerModificationsPrixUnitaire(aafa, a1, p0); }},
      {"DOM of one position", [&](ModificationDonnees& m) { ok(m.modifierMajorationDOM(aafa, a1, p0, jour("20210101"), 1, Coefficient(2), true)); },
       [&](ModificationDonnees& m) { ok(m.modifierMajorationDOM(aafa, a1, p0, jour("20220101"), 3, Coefficient(3), true)); },
       [&](ModificationDonnees& m) { return m.annulerModificationsMajorationDOM(aafa, a1, p0, 3); }},
      {"thresholds at positions 1, 2, 1; cancelling position 1",
       [&](ModificationDonnees& m) { ok(m.modifierSeuil(jour("20210101"), 2, Montant(80), true)); },
       [&](ModificationDonnees& m) {
         // Recorded in the order 1 (D1), 2 (D2), 1 (D3): the kept row is made in the middle.
         ok(m.modifierSeuil(jour("20200101"), 1, Montant(125), true));
         // This version copied 125 at position 1 from the change before it. Once the changes of
         // position 1 are cancelled, it must show the delivered 120 there and still 80 at position
         // 2, so removing the two other versions is not enough: the kept row has to be applied
         // again on the delivered values.
         ok(m.modifierSeuil(jour("20210101"), 2, Montant(80), true));
         ok(m.modifierSeuil(jour("20220101"), 1, Montant(130), true));
       },
       [&](ModificationDonnees& m) { return m.annulerModificationsSeuilExoTM(1); }, true},
      {"a modifier with two rows on one grid",
       [&](ModificationDonnees& m) { ok(m.modifierForfaitModificateur(Code("U"), jour("20210101"), Montant(26), Nombre(1), true)); },
       [&](ModificationDonnees& m) {
         // Two changes on grid 1 and one on grid 2, so the number of versions to remove differs
         // from grid to grid. The row of modifier U, in the same table, must survive.
         ok(m.modifierForfaitModificateur(Code("F"), jour("20210101"), Montant(20), Nombre(1), true));
         ok(m.modifierTauxModificateur(Code("F"), jour("20220101"), Coefficient(0.9), Nombre(1), true));
         ok(m.modifierForfaitModificateur(Code("F"), jour("20220101"), Montant(21), Nombre(2), true));
       },
       [&](ModificationDonnees& m) { return m.annulerModificationsValeurModificateur(Code("F")); }},
      {"association coefficients of two grids",
       [&](ModificationDonnees& m) { ok(m.modifierCoefficientAssociationNonPrevue(Code("2"), jour("20210101"), Coefficient(0.4), Nombre(1), true)); },
       [&](ModificationDonnees& m) {
         // The two grids of association 1 have separate histories, each with one version to
         // remove; the row of association 2 must stay.
         ok(m.modifierCoefficientAssociationNonPrevue(Code("1"), jour("20210101"), Coefficient(0.9), Nombre(1), true));
         ok(m.modifierCoefficientAssociationNonPrevue(Code("1"), jour("20220101"), Coefficient(0.8), Nombre(2), true));
       },
       [&](ModificationDonnees& m) { return m.annulerModificationsCoefficientAssociationNonPrevue(Code("1")); }},
      {"every non-contracted change", [](ModificationDonnees&) {},
       [&](ModificationDonnees& m) {
         // This cancellation takes no key: it removes every row of table 41, so nothing is kept
         // and the expected referential is the delivered one.
         ok(m.modifierTauxNonConventionnes(jour("20210101"), Coefficient(0.6), true));
         ok(m.modifierForfaitNonConventionnes(jour("20220101"), Montant(2), true));
       },
       [&](ModificationDonnees& m) { return m.annulerModificationsValeurNonConventionnes(); }},
      {"an activity's grouping code", [](ModificationDonnees&) {},
       [&](ModificationDonnees& m) { ok(m.modifierCodeRegroupement(aafa, a1, jour("20220101"), Code("ATM"), true)); },
       [&](ModificationDonnees& m) { return m.annulerModificationsCodeRegroupement(aafa, a1); }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Norme attendu;
    {
      ModificationDonnees m(attendu.r.get());
      c.garder(m);
    }
    Norme n;
    ModificationDonnees m(n.r.get());
    // When the kept change is already among those of annuler, making it here as well would record
    // it twice, and out of its place in the order.
    if (!c.gardeDansAnnuler) c.garder(m);
    c.annuler(m);
    // The changes must be visible before they are cancelled, otherwise a cancellation that does
    // nothing would pass.
    ASSERT_NE(reponses(*n.r), reponses(*attendu.r));
    ASSERT_EQ(c.annulation(m), 0);
    EXPECT_EQ(reponses(*n.r), reponses(*attendu.r));
    // Saved and loaded again: still the same.
    ASSERT_EQ(n.r->sauvegarderModifications(), 0);
    // The save and reload check the modification tables as well as the values: a cancelled row
    // left in its table would be applied again here. The reload destroys the referential of m,
    // hence the new view used below.
    ASSERT_EQ(n.charger(), 0);
    EXPECT_EQ(reponses(*n.r), reponses(*attendu.r));
    for (unsigned short id = 35; id <= 43; ++id) EXPECT_EQ(lignes(*n.r, id), lignes(*attendu.r, id)) << id;
    // Nothing left to cancel.
    ModificationDonnees encore(n.r.get());
    // Rows of other keys do not count: after the DOM case, table 37 still holds the row of
    // position 1, yet cancelling position 3 answers 0xD005.
    EXPECT_EQ(c.annulation(encore), 0xD005);
  }
}

TEST(ModificationDonnees, a_cancellation_that_cannot_be_carried_out_changes_nothing) {
  Norme n;
  ModificationDonnees m(n.r.get());
  const Code aafa("AAFA001"), a1("1"), p0("0");
  const std::string livre = reponses(*n.r);
  // Empty tables: nothing to cancel.
  EXPECT_EQ(m.annulerModificationsPrixUnitaire(aafa, a1, p0), 0xD005);
  EXPECT_EQ(m.annulerModificationsSupplementCharges(aafa, a1, p0), 0xD005);
  EXPECT_EQ(m.annulerModificationsMajorationDOM(aafa, a1, p0, 1), 0xD005);
  EXPECT_EQ(m.annulerModificationsSeuilExoTM(1), 0xD005);
  EXPECT_EQ(m.annulerModificationsValeurModificateur(Code("F")), 0xD005);
  EXPECT_EQ(m.annulerModificationsCoefficientAssociationNonPrevue(Code("1")), 0xD005);
  {
    TraceCapturee trace;
    EXPECT_EQ(m.annulerModificationsValeurNonConventionnes(), 0xD005);
    EXPECT_TRUE(trace.contient("Table de modification vide : donnee non modifiee"));
  }
  EXPECT_EQ(m.annulerNouveauxCodesRegroupement(), 0xD005);
  EXPECT_EQ(m.annulerModificationsCodeRegroupement(aafa, a1), 0xD005);

  // A table 38 row naming a grid the association does not have: the grid look-up's status, the
  // row stays, the histories are untouched, even those a valid row before it would remove.
  ASSERT_EQ(m.modifierCoefficientAssociationNonPrevue(Code("1"), jour("20210101"), Coefficient(0.9), Nombre(1), true), 0);
  const std::string modifie = reponses(*n.r);
  // The row is put straight into the table, since a change naming an unknown grid is refused
  // before it is recorded. It comes after the valid row, so a cancellation working row by row
  // would have removed a version before meeting it.
  auto inconnue = std::make_unique<ModificationRegleAssociationNonPrevue>();
  inconnue->codeAssociation = '1';
  inconnue->codeGrille = 9;
  inconnue->dateEffet = jour("20210101");
  n.t(38).ajouterLigne(std::move(inconnue));
  EXPECT_EQ(m.annulerModificationsCoefficientAssociationNonPrevue(Code("1")), vod::VOD_ERR_HISTORIQUE);
  EXPECT_EQ(lignes(*n.r, 38), 2u);
  EXPECT_EQ(reponses(*n.r), modifie);

  // Removing as many versions as the list holds, or more: refused, the list unchanged.
  for (unsigned short nombre : {2, 3}) {
    // The tables hold two versions each. Removing two would leave none, and later changes need a
    // latest version to date and copy from, so at least one must remain.
    EXPECT_EQ(m.supprimerDerniersHistoriquesSeuilExoTM(nombre), 0xDFFE) << nombre;
    EXPECT_EQ(m.supprimerDerniersHistoriquesValeursNonConventionnes(nombre), 0xDFFE) << nombre;
  }
  EXPECT_EQ(lignes(*n.r, 10), 2u);
  EXPECT_EQ(lignes(*n.r, 13), 2u);
  // More rows of table 39 than threshold versions beyond the delivered ones: refused as a whole.
  for (int i = 0; i < 2; ++i) {
    // These rows have no version of their own: table 10 still holds its two delivered ones.
    // Undoing two rows would mean removing two versions out of two, which the rule above refuses.
    auto s = std::make_unique<ModificationSeuil>();
    s->positionSeuil = 1;
    s->dateEffet = jour("20210101");
    n.t(39).ajouterLigne(std::move(s));
  }
  EXPECT_EQ(m.annulerModificationsSeuilExoTM(1), 0xDFFE);
  EXPECT_EQ(lignes(*n.r, 39), 2u);
  EXPECT_EQ(reponses(*n.r), modifie);

  // A grid entry of a single version: it goes, and no other entry's version takes its end date.
  auto seule = std::make_unique<ModificationModificateur>();
  seule->codeModificateur = 'J';
  seule->codeGrille = 1;
  seule->dateEffet = jour("20210101");
  n.t(40).ajouterLigne(std::move(seule));
  // J's single version, followed in table 26 by K's, given an end that K's must not take.
  const auto& j = dynamic_cast<Modificateur&>(*n.t(22).ligne(2));
  ASSERT_EQ(j.codeModificateur, 'J');
  // The path from a modifier to its values: its row in table 22 gives the first grid entry in
  // table 62, and that entry gives the start and number of its versions in table 26. The versions
  // of all modifiers stand one after another there, so the row after J's belongs to another
  // modifier.
  const auto& grille = dynamic_cast<ModificaGrille&>(*n.t(62).ligne(j.positionPremiereGrille));
  ASSERT_EQ(grille.nombreHistoriquesValeur, 1);
  dynamic_cast<HistoriqueValeurModificateur&>(*n.t(26).ligne(grille.positionPremierHistoriqueValeur)).dateFin =
      jour("20291231");
  ASSERT_DOUBLE_EQ(dynamic_cast<HistoriqueValeurModificateur&>(*n.t(26).ligne(grille.positionPremierHistoriqueValeur + 1)).coefficient, 1.5);
  EXPECT_EQ(m.annulerModificationsValeurModificateur(Code("J")), 0);
  LectureDonnees l(n.r.get());
  Coefficient c;
  // 2030-01-01 is the day after the end given to J's version. Had K's version taken over that end,
  // this query would find no version valid on that date.
  EXPECT_EQ(l.rechercherTauxModificateur(Code("K"), jour("20300101"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 1.5);
}

TEST(ModificationDonnees, cancelling_drops_the_act_which_reloads_with_the_rows_left) {
  Norme n;
  ModificationDonnees m(n.r.get());
  const Code aafa("AAFA001"), a1("1"), p0("0");
  // The price is changed first, so the version made by the later supplement copies the price 1.
  // Cancelling the price must therefore also correct the supplement's version.
  ASSERT_EQ(m.modifierPrixUnitaire(aafa, a1, p0, jour("20220101"), Nombre(1), Montant(1), true), 0);
  ASSERT_EQ(m.modifierSupplementCharges(aafa, a1, p0, jour("20230101"), Montant(9), true), 0);
  ASSERT_EQ(m.annulerModificationsPrixUnitaire(aafa, a1, p0), 0);
  Booleen charge;
  ASSERT_EQ(m.rechercherChargementActe(aafa, charge), 0);
  // The cancellation does not repair the versions in memory: it drops the act, and the next query
  // reads it again and applies the rows that are left. Phase pointers taken before a cancellation
  // are no longer valid.
  EXPECT_FALSE(charge.lireValeur());
  Montant v;
  EXPECT_EQ(m.rechercherPrixUnitaire(aafa, a1, p0, Nombre(1), jour("20230101"), v), 0);
  // The delivered price on the supplement's own date: the version was rebuilt from the delivered
  // one and no longer carries the cancelled 1.
  EXPECT_DOUBLE_EQ(v.lireValeur(), 202.66);
  EXPECT_EQ(m.rechercherSupplementCharges(aafa, a1, p0, jour("20230101"), v), 0);
  EXPECT_DOUBLE_EQ(v.lireValeur(), 9);
}

// ---- grouping codes ----

TEST(ModificationDonnees, a_new_grouping_code_takes_its_place_in_both_tables_and_shifts_later_lists) {
  Norme n;
  // One more list after the last one, to see it move.
  auto dixieme = std::make_unique<Codes>();
  // An empty list that starts just past the last label. Each label inserted before it must move
  // its start by one, so it should go on matching the number of rows of table 33.
  dixieme->positionPremiereValeur = static_cast<uint16_t>(lignes(*n.r, 33));
  n.t(32).ajouterLigne(std::move(dixieme));
  const auto& rangee = dynamic_cast<Codes&>(*n.t(32).ligne(8));
  // Copied now because rangee refers to the live row, whose count grows with each added code.
  const uint16_t premiere = rangee.positionPremiereValeur, nombre = rangee.nombreValeurs;
  ModificationDonnees m(n.r.get());
  struct Cas {
    const char* code;
    uint16_t place;  // in the list, from 0
  };
  // Between the first and second; after every code; equal to an existing one (after it).
  for (const Cas& c : {Cas{"ADB", 1}, Cas{"ZZA", 7}, Cas{"ADC", 3}}) {
    // The places hold at the time of each insertion. ADB goes to 1 and pushes ADC from 2 to 3 rows
    // down the list, that is to index 2; ZZA then goes to the end, index 7, as there are seven
    // codes by now; the second ADC lands at 3, right after the existing one.
    ASSERT_EQ(m.ajouterCodeRegroupement(jour("20230101"), Code(c.code), Texte("Nouveau"), true), 0) << c.code;
    const auto& l = dynamic_cast<LibelleCode&>(*n.t(33).ligne(premiere + c.place));
    EXPECT_EQ(*l.valeur, c.code);
    EXPECT_EQ(*l.libelle, "Nouveau");
  }
  EXPECT_EQ(rangee.nombreValeurs, nombre + 3);
  // The lists after the grouping codes (the norm's lists 10 and 11, then the one added here) moved.
  EXPECT_EQ(dynamic_cast<Codes&>(*n.t(32).ligne(9)).positionPremiereValeur, premiere + nombre + 3);
  EXPECT_EQ(dynamic_cast<Codes&>(*n.t(32).ligne(lignes(*n.r, 32) - 1)).positionPremiereValeur, lignes(*n.r, 33));
  // Table 14 stays in code order, a repeated code after the existing one.
  std::string codes;
  for (unsigned long i = 0; i < lignes(*n.r, 14); ++i) {
    // A star marks the codes that start on 2023-01-01, the ones added here, which tells the new
    // ADC from the delivered one. The date is tested for being set before it is read.
    const auto& cr = dynamic_cast<CodeRegroupement&>(*n.t(14).ligne(i));
    codes += cr.codeRegroupement.texte() + (cr.dateDebut.estRenseigne() && date(cr.dateDebut) == "20230101" ? "*" : "") + " ";
  }
  EXPECT_NE(codes.find("ADC ADC* "), std::string::npos) << codes;
  EXPECT_NE(codes.find("ZZA*"), std::string::npos) << codes;
  LectureDonnees l(n.r.get());
  EXPECT_TRUE(l.rechercherExistenceCodeRegroupement(Code("ADB"), jour("20230101")));
  EXPECT_FALSE(l.rechercherExistenceCodeRegroupement(Code("ADB"), jour("20221231")));

  // An empty grouping-code list: the label goes right after list 8.
  Norme vide;
  auto& r8 = dynamic_cast<Codes&>(*vide.t(32).ligne(8));
  // The labels are removed before the count is set to 0, because the count gives the end of the
  // range to remove.
  vide.t(33).retirerLignes(r8.positionPremiereValeur, r8.positionPremiereValeur + r8.nombreValeurs);
  r8.nombreValeurs = 0;
  const auto& r7 = dynamic_cast<Codes&>(*vide.t(32).ligne(7));
  ModificationDonnees mv(vide.r.get());
  ASSERT_EQ(mv.ajouterCodeRegroupement(jour("20230101"), Code("ADB"), Texte("Seul"), false), 0);
  // With no label left to compare with, the place comes from the list before it: its start plus
  // its count is the first row past its labels.
  EXPECT_EQ(*dynamic_cast<LibelleCode&>(*vide.t(33).ligne(r7.positionPremiereValeur + r7.nombreValeurs)).valeur, "ADB");
  EXPECT_EQ(r8.nombreValeurs, 1);
  // The code was added without recording, so it is in the tables but would not come back after a
  // save and reload.
  EXPECT_EQ(lignes(*vide.r, 43), 0u);

  // A table of lists without the grouping-code list: refused, nothing changed.
  Norme courte;
  auto huit = courte.t(32).prendreLignes();
  // Keeps rows 0 to 7 and so drops row 8, the list of the grouping codes.
  huit.resize(8);
  courte.t(32).remplacerLignes(std::move(huit));
  const std::string avant = reponses(*courte.r);
  ModificationDonnees mc(courte.r.get());
  EXPECT_EQ(mc.ajouterCodeRegroupement(jour("20230101"), Code("ADB"), Texte("x"), true), 0xDFFE);
  // Three codes were added to n above, so its count less three is the delivered one. Table 14 must
  // not have received the code before the missing list was noticed.
  EXPECT_EQ(lignes(*courte.r, 14), lignes(*n.r, 14) - 3);
  EXPECT_EQ(lignes(*courte.r, 43), 0u);
}

TEST(ModificationDonnees, cancelling_new_grouping_codes_restores_the_saved_tables) {
  Norme n;
  // A save with nothing changed gives the file to compare with, so that both sides of the
  // comparison are written by the same code.
  ASSERT_EQ(n.r->sauvegarderModifications(), 0);
  const std::string avant = tablesPython(n.d.courant());
  const std::string reponsesAvant = reponses(*n.r);
  ModificationDonnees m(n.r.get());
  ASSERT_EQ(m.ajouterCodeRegroupement(jour("20230101"), Code("ZZ1"), Texte("Un"), true), 0);
  ASSERT_EQ(m.ajouterCodeRegroupement(jour("20230101"), Code("ADB"), Texte("Deux"), true), 0);
  // Gives the activity one of the new codes. The cancellation must then also remove this row of
  // table 42, otherwise the act would refer to a code that no longer exists.
  ASSERT_EQ(m.modifierCodeRegroupement(Code("BACA008"), Code("1"), jour("20230101"), Code("ADB"), true), 0);
  Booleen charge;
  ASSERT_EQ(m.annulerNouveauxCodesRegroupement(), 0);
  EXPECT_EQ(lignes(*n.r, 42), 0u);
  EXPECT_EQ(lignes(*n.r, 43), 0u);
  // Asked before reponses() is called, since its queries would load the act again and hide whether
  // the cancellation dropped it.
  ASSERT_EQ(m.rechercherChargementActe(Code("BACA008"), charge), 0);
  EXPECT_FALSE(charge.lireValeur());
  EXPECT_EQ(reponses(*n.r), reponsesAvant);
  ASSERT_EQ(n.r->sauvegarderModifications(), 0);
  // The tables the python reader finds are those saved before the codes were added.
  const std::string apres = tablesPython(n.d.courant());
  EXPECT_EQ(apres, avant);
  EXPECT_NE(apres.find("043 0 "), std::string::npos) << apres;

  // A code whose label is missing: refused, its rows stay.
  ASSERT_EQ(m.ajouterCodeRegroupement(jour("20230101"), Code("ZZ3"), Texte("Trois"), true), 0);
  // Removes the label only: the code in table 14 and its row in table 43 stay, which gives the
  // cancellation a code it cannot fully remove.
  ASSERT_EQ(m.supprimerLibelleCodeRegroupement("ZZ3"), 0);
  {
    TraceCapturee trace;
    EXPECT_EQ(m.annulerNouveauxCodesRegroupement(), 0xDFFE);
    EXPECT_TRUE(trace.contient("ERREUR: code regroupement non trouve dans la table Libelles Codes"));
  }
  EXPECT_EQ(lignes(*n.r, 43), 1u);
  LectureDonnees l(n.r.get());
  // The code is still there, so the label is looked for before anything is taken out of table 14.
  EXPECT_TRUE(l.rechercherExistenceCodeRegroupement(Code("ZZ3"), jour("20230101")));
}

// ---- re-applied at load ----

TEST(ModificationDonnees, the_load_reapplies_each_row_in_the_order_its_phase_accepts) {
  // A unit price dated D2 recorded before a supplement of the same phase dated D1 earlier.
  Norme n;
  const Code aafa("AAFA001"), a1("1"), p2("2");
  char cle[13];
  LectureDonnees::initBufferCode(aafa, cle, 13);
  // The rows go straight into their tables. Applied table by table, the price of 2023-01-01 (table
  // 35) would come first and the supplement of 2022-01-01 (table 36) would then be refused as
  // earlier than the latest version. The load has to merge the rows of a phase by date.
  n.t(35).ajouterLigne(std::make_unique<ModificationPrixUnitaire>(cle, '1', '2', 1, jour("20230101"), 35.0));
  n.t(36).ajouterLigne(std::make_unique<ModificationSupplementCharge>(cle, '1', '2', jour("20220101"), 2.0));
  // Table 40: a zero flat amount is a rate; any other flat amount comes with the rate 1.
  auto taux = std::make_unique<ModificationModificateur>();
  taux->codeModificateur = 'K';
  taux->codeGrille = 1;
  taux->dateEffet = jour("20220101");
  taux->nouveauForfait = 0;
  taux->nouveauTaux = 0.9;
  n.t(40).ajouterLigne(std::move(taux));
  auto forfait = std::make_unique<ModificationModificateur>();
  forfait->codeModificateur = 'U';
  forfait->codeGrille = 1;
  forfait->dateEffet = jour("20220101");
  forfait->nouveauForfait = 12.5;
  // A rate recorded beside a non-zero flat amount is not used when the row is applied: the version
  // gets 12.5 and the rate 1.0, as the last check of this test expects.
  forfait->nouveauTaux = 0.3;
  n.t(40).ajouterLigne(std::move(forfait));
  ASSERT_EQ(n.r->sauvegarderModifications(), 0);
  ASSERT_EQ(n.charger(), 0);

  ModificationDonnees m(n.r.get());
  NiveauPhase* phase = nullptr;
  // This look-up is what reads the act, and with it applies the rows of tables 35 and 36; the load
  // of the referential has not touched them.
  ASSERT_EQ(m.chercherPhase(aafa, a1, p2, &phase), 0);
  // Three delivered versions, then the supplement on D1, then the price on D2.
  EXPECT_EQ(phase->nombreHistoriques(), 5);
  // The phase points to its newest version, and each version to the next older one, so the walk
  // goes back in time.
  const HistoriqueNiveauPhase* h = phase->histoNiveauPhase.get();
  EXPECT_EQ(date(h->dateEffet), "20230101");
  EXPECT_DOUBLE_EQ(h->grillesPU[0].prixUnitaire, 35.0);
  // Copied from the version of 2022-01-01, which shows that the supplement was applied first. In
  // that older version the price is still the delivered 30.0.
  EXPECT_DOUBLE_EQ(h->supplementCharge, 2.0);
  h = h->histoPhaseSuivant();
  EXPECT_EQ(date(h->dateEffet), "20220101");
  EXPECT_DOUBLE_EQ(h->grillesPU[0].prixUnitaire, 30.0);
  EXPECT_DOUBLE_EQ(h->supplementCharge, 2.0);
  // Not recorded again.
  EXPECT_EQ(lignes(*n.r, 35), 1u);
  EXPECT_EQ(lignes(*n.r, 36), 1u);
  Coefficient c;
  Montant f;
  EXPECT_EQ(m.rechercherTauxModificateur(Code("K"), jour("20220101"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 0.9);
  EXPECT_EQ(m.rechercherForfaitModificateur(Code("K"), jour("20220101"), Nombre(1), f), 0);
  EXPECT_DOUBLE_EQ(f.lireValeur(), 0.0);
  EXPECT_EQ(m.rechercherForfaitModificateur(Code("U"), jour("20220101"), Nombre(1), f), 0);
  EXPECT_DOUBLE_EQ(f.lireValeur(), 12.5);
  EXPECT_EQ(m.rechercherTauxModificateur(Code("U"), jour("20220101"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 1.0);
}

TEST(ModificationDonnees, a_row_that_does_not_apply_fails_the_load_it_belongs_to) {
  // An activity the act lacks: the act does not load; a threshold dated before the latest
  // delivered version: the referential does not load.
  {
    Norme n;
    char cle[13];
    LectureDonnees::initBufferCode(Code("BACA008"), cle, 13);
    n.t(42).ajouterLigne(std::make_unique<ModificationCodeRegroupement>(cle, '9', jour("20220101"), "ADA"));
    ASSERT_EQ(n.r->sauvegarderModifications(), 0);
    // The load succeeds despite the row for activity 9, because rows of an act are applied only
    // when that act is read.
    ASSERT_EQ(n.charger(), 0);
    LectureDonnees l(n.r.get());
    Code code;
    // The query is for activity 1, which exists, and still fails: one row that does not apply
    // stops the whole act from loading. Other acts are not affected, as the next line shows.
    EXPECT_EQ(l.rechercherCodeRegroupement(Code("BACA008"), Code("1"), jour("20220101"), code), 0xDFFE);
    EXPECT_EQ(l.rechercherCodeRegroupement(Code("AAFA001"), Code("1"), jour("20220101"), code), 0);
  }
  {
    Norme n;
    auto s = std::make_unique<ModificationSeuil>();
    s->positionSeuil = 1;
    // One day before the latest delivered version, which starts on 2015-07-01. Threshold rows are
    // applied during the load itself, so the refusal becomes the status of the load.
    s->dateEffet = jour("20150630");
    n.t(39).ajouterLigne(std::move(s));
    ASSERT_EQ(n.r->sauvegarderModifications(), 0);
    EXPECT_EQ(n.charger(), 0xD004);
  }
}

// The norm's own modifications file: every row applies, and each table's values at the rows'
// dates are the recorded ones.
TEST(ModificationDonnees, the_norm_modifications_file_applies_whole) {
  Norme n(modifications());
  LectureDonnees l(n.r.get());
  Montant m;
  Coefficient c;
  Code code;
  const Code aafa("AAFA001"), a1("1"), p0("0");
  EXPECT_EQ(l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(1), jour("20210101"), m), 0);
  EXPECT_DOUBLE_EQ(m.lireValeur(), 31.35);
  EXPECT_EQ(l.rechercherPrixUnitaire(aafa, a1, p0, Nombre(2), jour("20220301"), m), 0);
  EXPECT_DOUBLE_EQ(m.lireValeur(), 12.5);
  EXPECT_EQ(l.rechercherMajorationDOM(aafa, a1, p0, 2, jour("20210101"), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 1.3);
  EXPECT_EQ(l.rechercherSupplementCharges(Code("HBGD035"), a1, p0, jour("20210101"), m), 0);
  EXPECT_DOUBLE_EQ(m.lireValeur(), 4.2);
  EXPECT_EQ(l.rechercherCoefficientAssociationNonPrevue(Code("2"), jour("20210101"), Nombre(1), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 0.75);
  EXPECT_EQ(l.rechercherSeuilExoTM(4, jour("20220101"), m), 0);
  EXPECT_DOUBLE_EQ(m.lireValeur(), 130);
  EXPECT_EQ(l.rechercherSeuilExoTM(1, jour("20220101"), m), 0);
  // The row for position 4 made a new version that copied the others, so position 1 still answers
  // the delivered 120 on the same date.
  EXPECT_DOUBLE_EQ(m.lireValeur(), 120);
  EXPECT_EQ(l.rechercherTauxNonConventionnes(jour("20210101"), c), 0);
  EXPECT_DOUBLE_EQ(c.lireValeur(), 0.8);
  EXPECT_EQ(l.rechercherCodeRegroupement(Code("BACA008"), a1, jour("20210101"), code), 0);
  EXPECT_STREQ(code.lireValeur(), "ADC");
  EXPECT_EQ(l.rechercherCodeRegroupement(Code("BACA008"), a1, jour("20201231"), code), 0);
  // The day before the change, the delivered code still answers.
  EXPECT_STREQ(code.lireValeur(), "ATM");
  EXPECT_TRUE(l.rechercherExistenceCodeRegroupement(Code("ZZ2"), jour("20210615")));
  Texte libelle;
  EXPECT_EQ(l.rechercherLibelleCode(9, Code("ZZ1"), libelle), 0);
  EXPECT_STREQ(libelle.lireValeur(), "Code ajout\xE9");
}

}  // namespace
