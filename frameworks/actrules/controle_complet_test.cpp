// The full control through VOD_ControleComplet (and its session variant) on the test norm: the
// invoice zone as the application sends it (its other groups passed over), the answer decoded by
// decodeur_zone.py and compared with its golden text, the status first; the values a line takes
// by default seen in the invoice's dump; the override pairs and levels over lists of errors.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "erreur.h"
#include "essai_reponses_test.h"
#include "essai_zones_test.h"
#include "fonction_controle_complet.h"
#include "norme_test.h"
#include "systeme.h"

namespace {

using vod::test::CadreVOD;
using vod::test::GroupeZone;
using vod::test::Reponse;

// Day and time in twelve digits, shared by the lines so that they fall on the same day unless a
// case gives another date.
const char* DATE = "202406030000";

// The invoice's groups before its lines: the practitioner (1120), the beneficiary (1130), groups
// the control passes over, and the nature of insurance.
std::vector<GroupeZone> entete(uint16_t nature = 1511, const char* ps = "12345678", const char* cle = "9") {
  // The order matters to the tests: one case keeps only the first three groups to drop the nature
  // of insurance, and another appends a second nature, which must come right after the first. The
  // number and key of the practitioner are separate fields, and the trace test finds them joined
  // as 123456789.
  return {{1100, {"1", "0"}},
          {1120, {ps, cle, "NOM", "PRENOM", "1", "01", "1", "1", "1", "", "", "L", "", "", "1A", "N", "1A"}},
          {1130, {"1", "180017512345", "34", "198001010000", "1", "0", "", "0000", ""}},
          {1310, {"01", "751", "0001", "", ""}},
          {nature, {"", "N"}}};
}

// Each line opens with this group 1600, which gives the line's number and the number of the group
// that describes it, such as 1610 or 1620.
GroupeZone tete(int n, uint16_t groupe) { return {1600, {std::to_string(n), std::to_string(groupe), "1"}}; }

// A plain line: prestation "C", fee and base 25.00, rate 70 %.
std::vector<GroupeZone> simple(int n, const char* prestation = "C") {
  // The line's number appears in the opening group and again in the line's own group, and both
  // come from n. Amounts are whole cents: "2500" is 25.00.
  const std::string s = std::to_string(n);
  return {tete(n, 1610),
          {1610, {s, DATE, "0", prestation, "", "2500", "", "100", "1", "0", "2500", "2500", "70", "", "", ""}}};
}

// An act-coding line of ZBAA001 (grid 2 of the contexts 2 and 1), its unit price and bases given.
std::vector<GroupeZone> ccam(int n, const char* prix = "8013", bool grille = true, bool base2020 = true,
                             const char* prestation = "CCAM", const char* date = DATE) {
  // With both flags left true the groups come out as 1600, 1610, 2020, 2100, 3470. The case
  // without an activity picks them by index, so a group added or moved here would change what it
  // builds.
  const std::string s = std::to_string(n);
  std::vector<GroupeZone> g = {
      tete(n, 1610), {1610, {s, date, "0", prestation, "", prix, "", "100", "1", "0", prix, prix, "70", "", "", ""}}};
  // Leaving out this group, the theoretical base, makes the control answer 0xD114, and leaving out
  // 3470 below, the grid contexts, makes it answer 0xBD8E.
  if (base2020) g.push_back({2020, {s, prix}});
  g.push_back({2100, {s, "ZBAA001", "", "1", "0", "", "", "", "", "", "", "", ""}});
  if (grille) g.push_back({3470, {s, "2", "1"}});
  return g;
}

const GroupeZone CAISSE{3500, {"974"}};

// Puts the groups in the order header, lines, totals, fund. debut is taken by value, so the header
// can be extended without touching the caller's copy.
std::vector<GroupeZone> facture(std::vector<std::vector<GroupeZone>> lignes, std::vector<GroupeZone> debut = entete()) {
  for (const auto& l : lignes) debut.insert(debut.end(), l.begin(), l.end());
  // The totals are fixed and do not follow the lines: 2500 is written for one line as for 250.
  debut.push_back({1910, {"1", "2500", "1750", "750", "0", "0"}});
  debut.push_back(CAISSE);
  return debut;
}

// Keeps whether an answer was delivered apart from the status, because a level such as 0xD121 or
// 0xD122 is not zero and yet comes with an answer.
Reponse controler(const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  Reponse r;
  r.statut = VOD_ControleComplet(z.data(), z.size(), &p, &t);
  r.livree = p != nullptr;
  // The bytes are copied before the library's buffer is released, so the Reponse can be decoded
  // later.
  if (p != nullptr) r.zone.assign(reinterpret_cast<const char*>(p), t);
  VOD_LibererZoneMem(p);
  return r;
}

struct Cas {
  const char* quoi;
  std::vector<GroupeZone> entree;
  std::string attendu;
};

void verifier(const std::vector<Cas>& cas) {
  std::vector<Reponse> reponses;
  // All the calls are made first and their answers rendered together, in the order of the cases,
  // so the same index serves both lists.
  for (const Cas& c : cas) reponses.push_back(controler(c.entree));
  const std::vector<std::string> rendus = vod::test::rendre(reponses);
  for (std::size_t i = 0; i < cas.size(); ++i) EXPECT_EQ(rendus[i], cas[i].attendu) << cas[i].quoi;
}

// Each refused invoice differs from an accepted shape by the one thing its label names, and its
// golden text is the bare status. The invoice without any line is not a refusal: it gives status 0
// and an empty answer.
TEST_F(CadreVOD, full_control_reads_the_invoice_and_refuses_what_the_rules_cannot_hold) {
  vod::test::NormeInstallee n;
  auto avec = [](std::vector<GroupeZone> l, std::vector<GroupeZone> ajout) {
    l.insert(l.end(), ajout.begin(), ajout.end());
    return l;
  };
  std::vector<std::vector<GroupeZone>> maximum;
  // 250 is the largest number of lines taken. This list is reused after the refusals to show that
  // the limit itself passes, while the copy with one more line gives 0xE100.
  for (int i = 1; i <= 250; ++i) maximum.push_back(simple(i));
  std::vector<std::vector<GroupeZone>> trop = maximum;
  trop.push_back(simple(251));
  // Builds an invoice whose first line is already an attached one, so no earlier line exists for
  // it to refer to. Both kinds, 1620 and 1630, share the same fields.
  auto premier = [](uint16_t groupe) {
    std::vector<GroupeZone> f = entete();
    f.push_back(tete(1, groupe));
    f.push_back({groupe, {"1", DATE, "IK", "", "", "", "", "70", "", "", "", ""}});
    f.push_back(CAISSE);
    return f;
  };
  // The header ends with its nature group, so the added 1512 directly follows it.
  std::vector<GroupeZone> deuxNatures = entete();
  deuxNatures.push_back({1512, {DATE}});
  verifier({
      {"no line: an answer without group", facture({}), "0x0000\n(vide)"},
      {"no nature of insurance", facture({simple(1)}, {entete()[0], entete()[1], entete()[2]}), "0xD109"},
      {"a second nature right after the first", facture({simple(1)}, deuxNatures), "0xD109"},
      {"an act-coding line without its theoretical base", facture({ccam(1, "8013", true, false)}), "0xD114"},
      {"an act-coding line without its grid contexts", facture({ccam(1, "8013", false)}), "0xBD8E"},
      {"a 251st line", facture(trop), "0xE100"},
      {"an exoneration group of another line", facture({avec(simple(1), {{1820, {"2", "0"}}})}), "0xE001"},
      {"an attached line 1620 first has no line to attach to", premier(1620), "0xA007"},
      {"an attached line 1630 first has no line to attach to", premier(1630), "0xA007"},
      {"teeth for a plain line", facture({avec(simple(1), {{2200, {"1", "11"}}})}), "0xA008"},
      {"an act-coding line without its activity",
       facture({simple(1),
                {tete(2, 1610),
                 ccam(2)[1],
                 ccam(2)[2],
                 {2100, {"2", "ZBAA001", "", "", "0", "", "", "", "", "", "", "", ""}},
                 ccam(2)[4]}}),
       "0xA009"},
      {"an act-coding line without the practitioner number", facture({ccam(1)}, entete(1511, "", "")), "0xA007"},
  });
  // 250 lines are taken: the rules run and answer.
  const Reponse r = controler(facture(maximum));
  // Status 0 and the two levels all mean that the rules ran. Any other status would be a refusal
  // of the invoice, which is what this check rules out.
  EXPECT_TRUE(r.statut == 0 || r.statut == 0xD121 || r.statut == 0xD122) << vod::test::hex(r.statut);
  EXPECT_TRUE(r.livree);
}

// The norm of the level cases: ZBAA001 allowed for the nature "AS" of group 1511.
const std::vector<vod::test::Remplacement> NATURE_AS = {
    {"actes.txt",
     "frais C:\"N\"\n  LISTE natures\n    - F2:\"10\"\n  LISTE historiques\n    - effet J:20100101 admission C:\"3\"",
     "frais C:\"N\"\n  LISTE natures\n    - F2:\"AS\"\n  LISTE historiques\n    - effet J:20100101 admission C:\"3\""}};

TEST_F(CadreVOD, full_control_levels_overrides_and_the_session_variant) {
  // The changed norm has to be the one installed here, since the expected errors depend on ZBAA001
  // being allowed for the nature AS.
  vod::test::NormeInstallee n(NATURE_AS);
  // ZBAA001 coded under the grouping code ADC: an executing speciality outside the act's classes
  // (E670, may be overridden), and a unit price other than the grid's (E850, may be overridden).
  auto ligne = [](int k, const char* prix, const char* date = DATE) { return ccam(k, prix, true, true, "ADC", date); };
  // Adds the groups 3530, each a line number and a rule code, behind the groups of the line they
  // concern.
  auto outrepasse = [](std::vector<GroupeZone> l, std::vector<GroupeZone> regles) {
    l.insert(l.end(), regles.begin(), regles.end());
    return l;
  };
  verifier({
      {"errors that may all be overridden: level 1", facture({ligne(1, "8013")}),
       "0xD121\n2000|1|E\n"
       "3520|E670|O|Executant non autorise|Acte ZBAA001 activite 1 : specialite non autorisee|1|1\n"
       "3520|E850|O|Prix unitaire|Acte ZBAA001 activite 1 phase 0 : prix unitaire attendu 112.18|1|1"},
      {"both overridden on their line: not written, level 0, the forcing code stays",
       facture({outrepasse(ligne(1, "8013"), {{3530, {"1", "E670"}}, {3530, {"1", "E850"}}})}), "0x0000\n2000|1|E"},
      {"an override holds for its own line only",
       facture({outrepasse(ligne(1, "11218"), {{3530, {"1", "E670"}}}), ligne(2, "8013", "202406040000")}),
       "0xD121\n2000|1|E\n2000|2|E\n"
       "3520|E670|O|Executant non autorise|Acte ZBAA001 activite 1 : specialite non autorisee|1|2\n"
       "3520|E850|O|Prix unitaire|Acte ZBAA001 activite 1 phase 0 : prix unitaire attendu 112.18|1|2\n"
       "3520|E785|O|Exoneration au seuil|Acte ZBAA001 : exoneration au seuil possible|1|1\n"
       "3520|E792|O|Exoneration de la seance|Acte ZBAA001 code 0 : la seance est exoneree|1|1"},
      {"an error that may not be overridden: level 2, the answer delivered",
       facture({ligne(1, "11218"), simple(2, "ADC")}),
       "0xD122\n2000|1|E\n"
       "3520|E670|O|Executant non autorise|Acte ZBAA001 activite 1 : specialite non autorisee|1|1\n"
       "3520|E170|N|Prestation code regroupement|La prestation ADC est un code regroupement|1|2\n"
       "3520|E785|O|Exoneration au seuil|Acte ZBAA001 : exoneration au seuil possible|1|1\n"
       "3520|E792|O|Exoneration de la seance|Acte ZBAA001 code 0 : la seance est exoneree|1|1"},
  });
  // The session variant hands the answer of a level over to the session too.
  void* h = dlopen((vod::test::dossier_lib() + "/sessionosx.framework/sessionosx").c_str(), RTLD_NOW | RTLD_LOCAL);
  // The test stops here if the library did not load, because each dlsym below needs the handle.
  ASSERT_NE(h, nullptr);
  using Reserver = uint16_t (*)(uint64_t, uint16_t*);
  using Liberer = uint16_t (*)(uint16_t);
  using Groupe = uint16_t (*)(uint16_t, uint16_t);
  using Champ = uint16_t (*)(uint16_t, const char*);
  using Lire = uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t, char*, uint64_t*);
  // Each level's answer reaches the session: its first error's code read back there.
  struct Niveau {
    // The same invoice shapes as in the zone cases above, one for each level, with the code of the
    // error expected first.
    std::vector<GroupeZone> entree;
    const char* statut;
    const char* premiereErreur;
  } niveaux[] = {{facture({ligne(1, "8013")}), "0xD121", "E670"},
                 {facture({ligne(1, "11218"), simple(2, "ADC")}), "0xD122", "E670"}};
  for (const Niveau& v : niveaux) {
    uint16_t s = 0;
    // A fresh session is reserved for each level and released at the end of the turn, so the
    // second level cannot read the first one's answer.
    ASSERT_EQ(reinterpret_cast<Reserver>(dlsym(h, "SGD_ReserverSession"))(65536, &s), 0);
    // The invoice is entered group by group in the order of the zone, each group being opened
    // before its fields are added to it.
    for (const GroupeZone& g : v.entree) {
      ASSERT_EQ(reinterpret_cast<Groupe>(dlsym(h, "SGD_AjouterGroupe"))(s, g.identifiant), 0);
      for (const std::string& c : g.champs)
        ASSERT_EQ(reinterpret_cast<Champ>(dlsym(h, "SGD_AjouterChamp"))(s, c.c_str()), 0);
    }
    // The status must be the level itself, as with the zone variant, and the answer is then read
    // from the same session.
    EXPECT_EQ(vod::test::hex(VOD_ControleComplet_S(s)), v.statut);
    char valeur[64] = {};
    // The size goes in as the room available and comes back as the length read. Holding back one
    // byte of the 64 keeps a closing zero in the buffer.
    uint64_t taille = sizeof valeur - 1;
    // Asks for the first field of the first group 3520, counted from 1, which is the error's code.
    EXPECT_EQ(reinterpret_cast<Lire>(dlsym(h, "SGD_LireChamp"))(s, 3520, 1, 1, valeur, &taille), 0) << v.statut;
    EXPECT_EQ(std::string(valeur, taille), v.premiereErreur) << v.statut;
    reinterpret_cast<Liberer>(dlsym(h, "SGD_LibererSession"))(s);
  }
  dlclose(h);
}

TEST_F(CadreVOD, full_control_gives_a_plain_line_the_invoices_values_by_default) {
  vod::test::NormeInstallee n;
  // The capture has to exist before the control runs, since the values are looked for in what the
  // call traces.
  vod::test::TraceCapturee trace;
  // The status itself is not under test; it only has to differ from 0xDFFF. What counts is the
  // dump of the invoice checked below.
  EXPECT_NE(controler(facture({simple(1)})).statut, 0xDFFF);
  // The number joins the header's "12345678" and key "9", and the speciality is the header's "01".
  // The last pattern ends with a line break so that it matches only an empty value; without it any
  // value would do.
  for (const char* ligne : {"exonerationTM       = 0", "ententePrealable    = 9", "numeroPS            = 123456789",
                            "specialitePS        = 01", "identifiantLieu     = \n"})
    EXPECT_TRUE(trace.contient(ligne)) << ligne;
}

// Errors of rule R: overridable on lines 2 and 3, then one that may not be overridden.
Erreur erreur(const char* code, char outrepassable, std::vector<long> lignes) {
  // An empty list gives an error tied to no line, which one of the cases below needs. Only the
  // code, the O or N and the lines vary; the remaining arguments are fixed, as the test reads back
  // only the codes.
  TypeListe<Nombre> p;
  for (long l : lignes) p.ajouterElement(Nombre(l));
  return Erreur(code, outrepassable, p, 'A', "Libelle", "Detail");
}

// restituerErreurs is called directly, with no norm installed. An error marked O disappears only
// if each of its lines has a pair with its code, and one marked N is written even when a pair
// exists. The level is 0 when nothing is written, 1 when the written errors are all marked O, and
// 2 as soon as one is marked N.
TEST(RestitutionErreurs, an_error_is_hidden_only_when_each_of_its_lines_overrides_its_rule) {
  struct Paire {
    const char* regle;
    long ligne;
  };
  struct Cas {
    const char* quoi;
    std::vector<Erreur> erreurs;
    std::vector<Paire> paires;
    std::string groupes;  // the codes of the groups 3520 written
    uint16_t niveau;
  } cas[] = {
      {"(2, R) and (3, R) hide R on lines 2 and 3", {erreur("R", 'O', {2, 3})}, {{"R", 2}, {"R", 3}}, "", 0},
      {"(2, R) alone does not", {erreur("R", 'O', {2, 3})}, {{"R", 2}}, "R", 1},
      {"a pair of another rule does not", {erreur("R", 'O', {2})}, {{"S", 2}}, "R", 1},
      {"an error of no line is written", {erreur("R", 'O', {})}, {{"R", 2}}, "R", 1},
      {"one that may not be overridden is written and gives 2",
       {erreur("R", 'N', {2}), erreur("S", 'O', {1})},
       {{"R", 2}},
       "R S",
       2},
      {"no error: level 0", {}, {}, "", 0},
  };
  for (const Cas& c : cas) {
    TypeListe<Erreur> erreurs;
    for (const Erreur& e : c.erreurs) erreurs.ajouterElement(e);
    // The two lists are parallel: the rule and the line at the same position form one pair, so
    // they must be filled together. For the first case they hold R, R and 2, 3.
    ListeCodes regles;
    TypeListe<Nombre> lignes;
    for (const Paire& p : c.paires) {
      regles.ajouterElement(Code(p.regle));
      lignes.ajouterElement(Nombre(p.ligne));
    }
    ZoneVOD sortie(4096);
    // The status goes in as 0 and must still be 0 afterwards. The severity of the errors is
    // reported through niveau alone.
    uint16_t cr = 0, niveau = 0;
    vod::restituerErreurs(cr, &sortie, erreurs, regles, lignes, niveau);
    EXPECT_EQ(cr, 0) << c.quoi;
    EXPECT_EQ(niveau, c.niveau) << c.quoi;
    // Only the bytes written are read back, not the whole capacity of 4096.
    const auto groupes = vod::test::lire_zone(sortie.buffer(), sortie.tailleDonnees());
    std::string codes;
    for (const auto& g : groupes) {
      EXPECT_EQ(g.identifiant, 3520) << c.quoi;
      // The codes are joined by a blank in the order written, so "R S" also checks the order of
      // the errors.
      codes += (codes.empty() ? "" : " ") + g.champs[0];
    }
    EXPECT_EQ(codes, c.groupes) << c.quoi;
    // The buffer is released by hand at the end of each case, after the groups have been read from
    // it.
    Systeme::liberer(sortie.buffer());
  }
}

}  // namespace
