// The single rules through VOD_AppliquerRegle (and its session variant) on the test norm: each
// answer zone decoded by decodeur_zone.py and compared with its golden text, the status first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_reponses_test.h"
#include "essai_zones_test.h"

namespace {

using vod::test::CadreVOD;
using vod::test::GroupeZone;
using vod::test::Reponse;

// The expected text has the status on its first line, then one line per group of the answer: the
// identifier and the fields, separated by bars. "0x0000\n3531|1" is thus a success with one group
// 3531 whose only field is "1".
struct Cas {
  const char* quoi;
  const char* regle;
  std::vector<GroupeZone> entree;
  std::string attendu;  // the status, then the decoded answer ("(vide)": an answer without group)
};

// The answer is copied into the Reponse before the zone is released, so the result can outlive the
// call. Whether a zone was delivered is recorded apart from the status and the size, because a
// warning status can come with a zone and a delivered zone can be without any group.
Reponse appliquer(const char* regle, const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  Reponse r;
  r.statut = VOD_AppliquerRegle(regle, z.data(), z.size(), &p, &t);
  r.livree = p != nullptr;
  if (p != nullptr) r.zone.assign(reinterpret_cast<const char*>(p), t);
  VOD_LibererZoneMem(p);
  return r;
}

// The rules are applied first and the answers are then decoded in a single call, which spares one
// decoder run per case. Results are matched to cases by index, so rendre must keep the order and
// return one text per answer. EXPECT lets the remaining cases be reported after a mismatch.
void verifier(const std::vector<Cas>& cas) {
  std::vector<Reponse> reponses;
  for (const Cas& c : cas) reponses.push_back(appliquer(c.regle, c.entree));
  const std::vector<std::string> rendus = vod::test::rendre(reponses);
  for (std::size_t i = 0; i < cas.size(); ++i) EXPECT_EQ(rendus[i], cas[i].attendu) << cas[i].quoi;
}

// One shared date puts the lines on the same day. Rules that compare lines depend on it: a case
// that wants two days writes "20240604" for the other line.
const char* J = "20240603";
// The header group that the price, base and exoneration cases put first. Its "974" is what brings
// the surcharge into the price 11218 expected from C-Pu.
const GroupeZone TETE{3400, {"1", "974"}};

// A C-Pu line: number, act ZBAA001 activity 1 phase 0, the contexts of grid 2.
std::vector<GroupeZone> lignePu(int n, const char* phase = "0") {
  // Both groups carry the same line number, which ties the contexts to their act. A group naming a
  // line that was not given is refused with 0xE001 in the cases below.
  const std::string s = std::to_string(n);
  return {{3410, {s, J, "ZBAA001", "1", phase}}, {3470, {s, "2", "1"}}};
}

TEST_F(CadreVOD, tooth_check_answers_each_tooth_then_empty_fields) {
  // The variable is not used again, but it has to live through the test: no test here calls
  // VOD_InitLIB2 itself, and without a loaded norm every rule would answer 0xDF00.
  vod::test::NormeInstallee n;
  // Group 3300 holds a line number and 16 places for teeth, and the answer 3301 keeps the same 16
  // places: O, N, O for teeth 22, 11, 21, then 13 empty fields. The two refused cases expect a
  // status with no group after it.
  verifier({
      {"three teeth: three answers and 13 empty fields",
       "C-Dent",
       {{3410, {"1", "20200101", "AAFA001", "1", "2"}},
        {3300, {"1", "22", "11", "21", "", "", "", "", "", "", "", "", "", "", "", "", ""}}},
       "0x0000\n3301|1|O|N|O|||||||||||||"},
      {"the teeth of another line",
       "C-Dent",
       {{3410, {"1", "20200101", "AAFA001", "1", "2"}},
        {3300, {"2", "22", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}}},
       "0xE001"},
      {"a repeated tooth",
       "C-Dent",
       {{3410, {"1", "20200101", "AAFA001", "1", "2"}},
        {3300, {"1", "22", "22", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}}},
       "0xD108"},
  });
}

TEST_F(CadreVOD, compatibility_keeps_the_worst_diagnostic_of_each_line_with_its_message) {
  vod::test::NormeInstallee n;
  auto ligne = [](const char* num, const char* date, const char* acte, const char* activite) {
    return GroupeZone{3310, {num, date, acte, activite, "12345678", "9"}};
  };
  verifier({
      {"a 2 then a 4 keeps the 4; the 2 of the other line stays; no procedure in common",
       "C-Compatibilite",
       {ligne("1", J, "ZBAA001", "1"), ligne("2", J, "ZBAA003", "1"), ligne("3", J, "ZBAA002", "1")},
       "0x0000\n"
       "3311|1|N|4|L'acte ZBAA001 est incompatible médicalement avec l'acte ZBAA002 ; ces deux actes ne peuvent pas "
       "être associés.|ZBAA002|PROC001\n"
       "3311|2|O|2|L'acte ZBAA003 appartient à la même procédure PROC002 que l'acte ZBAA001 ; ces deux actes peuvent "
       "cependant être associés en renseignant le code \"association non prévue\".|ZBAA001|PROC002\n"
       "3311|3|N|4|L'acte ZBAA002 est incompatible médicalement avec l'acte ZBAA001 ; ces deux actes ne peuvent pas "
       "être associés.|ZBAA001|PROC001"},
      {"one procedure, categories that do not go together",
       "C-Compatibilite",
       {ligne("1", J, "ZBAA001", "4"), ligne("2", J, "ZBAA002", "4")},
       "0x0000\n"
       "3311|1|N|3|L'acte ZBAA001 appartient à la même procédure PROC001 que l'acte ZBAA002 ; ces deux actes ne "
       "peuvent pas être associés.|ZBAA002|PROC001\n"
       "3311|2|N|3|L'acte ZBAA002 appartient à la même procédure PROC001 que l'acte ZBAA001 ; ces deux actes ne "
       "peuvent pas être associés.|ZBAA001|PROC001"},
      {"two dates are never compared",
       "C-Compatibilite",
       {ligne("1", J, "ZBAA001", "1"), ligne("2", "20240604", "ZBAA002", "1")},
       "0x0000\n3311|1|O|1|L'acte ZBAA001 est compatible avec les autres actes.||\n"
       "3311|2|O|1|L'acte ZBAA002 est compatible avec les autres actes.||"},
      {"a disengaged line disengages the line of its date it meets",
       "C-Compatibilite",
       {ligne("1", J, "ZBAA001", "1"),
        {3530, {"1", "ASSO00009"}},
        ligne("2", J, "ZBAA002", "1"),
        ligne("3", "20240604", "ZBAA003", "1"),
        {3530, {"3", "PROD500"}}},
       "0x0000\n3531|1\n3531|2\n3311|3|O|1|L'acte ZBAA003 est compatible avec les autres actes.||"},
  });
}

TEST_F(CadreVOD, unit_price_and_bases_answer_each_line_or_its_disengagement) {
  vod::test::NormeInstallee n;
  std::vector<GroupeZone> pu = {TETE};
  for (int i = 1; i <= 3; ++i) {
    const auto l = lignePu(i);
    pu.insert(pu.end(), l.begin(), l.end());
    if (i == 2) pu.push_back({3530, {"2", "TARIF0003"}});
    if (i == 3) pu.push_back({3530, {"3", "PROD850"}});
  }
  // The oversized request is built first: the header and two groups for each of 251 lines, 503
  // groups in all.
  std::vector<GroupeZone> trop = {TETE};
  for (int i = 1; i <= 251; ++i) {
    const auto l = lignePu(i);
    trop.insert(trop.end(), l.begin(), l.end());
  }
  std::vector<GroupeZone> maximum(trop.begin(), trop.end() - 2);
  std::string prixMaximum = "0x0000";
  for (int i = 1; i <= 250; ++i) prixMaximum += "\n3411|" + std::to_string(i) + "|11218";
  // C-Base: a line of one practitioner, then two of another, one of them disengaged.
  auto base = [](const char* num, const char* ps) {
    return std::vector<GroupeZone>{{3420, {num, J, "0", "", "ZBAA001", "1", "0", "", "", "", "", "", "", "", ps, "1"}},
                                   {3470, {num, "1", "1"}},
                                   {3411, {num, "10000"}}};
  };
  std::vector<GroupeZone> bases = {TETE};
  for (const auto& l : {base("1", "11111111"), base("2", "22222222"), base("3", "22222222")})
    bases.insert(bases.end(), l.begin(), l.end());
  bases.push_back({3530, {"3", "TARIF0002"}});
  verifier({
      {"C-Pu: grid 2 with the surcharge of 974; a disengaged line; another override", "C-Pu", pu,
       "0x0000\n3411|1|11218\n3531|2\n3411|3|11218"},
      {"C-Pu: 250 lines", "C-Pu", maximum, prixMaximum},
      {"C-Pu: a 251st line", "C-Pu", trop, "0xE100"},
      {"C-Base: the association of a disengaged line is answered 3531", "C-Base", bases,
       "0x0000\n3421|1|10000|10000|10000\n3531|2\n3531|3"},
      {"C-Base: a price for another line",
       "C-Base",
       {TETE, base("1", "1")[0], base("1", "1")[1], {3411, {"2", "10000"}}},
       "0xE001"},
  });
}

TEST_F(CadreVOD, exonerations_of_an_act_and_of_prevention) {
  vod::test::NormeInstallee n;
  auto acte = [](const char* code, const char* motif, const char* repete, const char* base) {
    return std::vector<GroupeZone>{TETE, {3440, {"1", J, code, motif}}, {3421, {repete, base, base, base}}};
  };
  // The last two cases show that a status other than 0 can come with an answer: 0xD112 with the
  // full rate and code 7, 0xD115 with a group 3431 whose rate and code are empty.
  verifier({
      {"reason N", "C-ExoActe", acte("ZBAA008", "N", "1", "100"), "0x0000\n3431|1|100|3\n3441|1|N"},
      {"concept 16 exonerates the invoice too", "C-ExoActe", acte("ZBAA004", "", "1", "100"),
       "0x0000\n3431|1|100|C\n3441|1|O"},
      {"below the threshold: no rate", "C-ExoActe", acte("ZBAA001", "", "1", "100"), "0x0000\n3431|1||\n3441|1|N"},
      {"the bases of another line", "C-ExoActe", acte("ZBAA001", "", "2", "100"), "0xE001"},
      {"prevention declared", "C-ExoPrevention", {{3430, {"1", J, "ZBAA005", "O"}}}, "0x0000\n3431|1|100|7"},
      {"prevention not declared: written with its warning",
       "C-ExoPrevention",
       {{3430, {"1", J, "ZBAA005", "N"}}},
       "0xD112\n3431|1|100|7"},
      {"declared, the act has no prevention code: two empty fields",
       "C-ExoPrevention",
       {{3430, {"1", J, "ZBAA001", "O"}}},
       "0xD115\n3431|1||"},
  });
}

TEST_F(CadreVOD, invoice_exoneration_answers_the_lines_of_exonerated_dates_only) {
  vod::test::NormeInstallee n;
  auto ccam = [](const char* num, const char* acte, const char* base, const char* taux, const char* exo) {
    return std::vector<GroupeZone>{{3450, {num, J, acte}}, {3421, {num, base, base, base}}, {3431, {num, taux, exo}}};
  };
  std::vector<GroupeZone> seuil = {TETE};
  for (const auto& l : {ccam("1", "ZBAA001", "6000", "100", "C"), ccam("2", "ZBAA003", "6000", "80", "9")}) {
    seuil.insert(seuil.end(), l.begin(), l.end());
    if (seuil.size() == 4) seuil.push_back({3530, {"1", "TARIF0005"}});
  }
  seuil.push_back({3462, {"3", J, "IK", "50"}});
  seuil.push_back({3460, {"4", J, "C"}});
  seuil.push_back({3431, {"4", "70", "0"}});
  std::vector<GroupeZone> sous = {TETE};
  for (const auto& l : {ccam("1", "ZBAA001", "6000", "80", "9")}) sous.insert(sous.end(), l.begin(), l.end());
  sous.push_back({3441, {"1", "N"}});
  std::vector<GroupeZone> marque = sous;
  // The only difference from sous is the mark, O in place of N, so the exoneration that appears in
  // the answer can come from nothing else.
  marque.back() = {3441, {"1", "O"}};
  std::vector<GroupeZone> debrayee = seuil;
  debrayee.insert(debrayee.begin() + 8, {3530, {"2", "TARIF0004"}});
  verifier({
      {"no session reaches the threshold, no line carries the mark: an empty answer", "C-ExoFacture", sous,
       "0x0000\n(vide)"},
      {"the mark of group 3441 exonerates the date", "C-ExoFacture", marque, "0x0000\n3431|1|100|C"},
      {"a session at the threshold: PROD790C, PROD790D, a line excluded from PROD790C", "C-ExoFacture", seuil,
       "0x0000\n3531|1\n3431|2|100|C\n3431|3|100|C\n3431|4|070|0"},
      {"a line disengaging the threshold rule: its date is not exonerated", "C-ExoFacture", debrayee, "0x0000\n(vide)"},
      {"an attached line first has no line to attach to",
       "C-ExoFacture",
       {TETE, {3462, {"1", J, "IK", "50"}}, ccam("2", "ZBAA001", "6000", "80", "9")[0]},
       "0xA002"},
  });
}

TEST_F(CadreVOD, associations_of_act_lines_and_their_disengagement) {
  vod::test::NormeInstallee n;
  auto ligne = [](const char* num, const char* acte, const char* ps) {
    return GroupeZone{3310, {num, J, acte, "1", ps, "1"}};
  };
  verifier({
      {"two associations; the second disengaged",
       "C-Association",
       {ligne("1", "ZBAA001", "11111111"),
        ligne("2", "ZBAA003", "11111111"),
        ligne("3", "ZBAA003", "22222222"),
        {3530, {"3", "ASSO00009"}}},
       "0x0000\n3321|1|1|N\n3321|2|1|N\n3531|3"},
  });
}

}  // namespace

namespace {

// The norm of the next case: ZBAA001 no longer incompatible with ZBAA002 (same procedure PROC001,
// categories 10 and 11 that go together: "2"), ZBAA003 of category 12 (same procedure PROC002
// as ZBAA001, categories that do not go together: "3").
const std::vector<vod::test::Remplacement> DEUX_PUIS_TROIS = {
    {"actes.txt", "LISTE incompatibles\n        - F13:\"ZBAA002\"\n", "LISTE incompatibles\n"},
    {"actes.txt",
     "categorie F2:\"10\" regroupement F3:\"ADC\"\n          LISTE modificateurs\n          LISTE classesSpecialite\n"
     "            - F2:\"01\"\n          LISTE associations\n            - F13:\"ZBAA004\" C:\"1\"",
     "categorie F2:\"12\" regroupement F3:\"ADC\"\n          LISTE modificateurs\n          LISTE classesSpecialite\n"
     "            - F2:\"01\"\n          LISTE associations\n            - F13:\"ZBAA004\" C:\"1\""},
};

TEST_F(CadreVOD, compatibility_2_then_3_keeps_the_3) {
  vod::test::NormeInstallee n(DEUX_PUIS_TROIS);
  auto ligne = [](const char* num, const char* acte) { return GroupeZone{3310, {num, J, acte, "1", "12345678", "9"}}; };
  verifier({
      {"a 2 against the second line, then a 3 against the third",
       "C-Compatibilite",
       {ligne("1", "ZBAA001"), ligne("2", "ZBAA002"), ligne("3", "ZBAA003")},
       "0x0000\n"
       "3311|1|N|3|L'acte ZBAA001 appartient à la même procédure PROC002 que l'acte ZBAA003 ; ces deux actes ne "
       "peuvent pas être associés.|ZBAA003|PROC002\n"
       "3311|2|O|2|L'acte ZBAA002 appartient à la même procédure PROC001 que l'acte ZBAA001 ; ces deux actes peuvent "
       "cependant être associés en renseignant le code \"association non prévue\".|ZBAA001|PROC001\n"
       "3311|3|N|3|L'acte ZBAA003 appartient à la même procédure PROC002 que l'acte ZBAA001 ; ces deux actes ne "
       "peuvent pas être associés.|ZBAA001|PROC002"},
  });
}

// A rule's warning comes with its answer to a direct caller; the session variant keeps the
// warning and frees the answer (the leak check runs at exit).
TEST_F(CadreVOD, prevention_warning_delivered_directly_and_freed_under_the_session_variant) {
  vod::test::NormeInstallee n;
  // The session is created through this handle and VOD_AppliquerRegle_S receives only its number,
  // so both sides must work on the same loaded copy of the session library.
  void* h = dlopen((vod::test::dossier_lib() + "/sessionosx.framework/sessionosx").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  using Reserver = uint16_t (*)(uint64_t, uint16_t*);
  using Liberer = uint16_t (*)(uint16_t);
  using Groupe = uint16_t (*)(uint16_t, uint16_t);
  using Champ = uint16_t (*)(uint16_t, const char*);
  using Lire = uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t, char*, uint64_t*);
  uint16_t s = 0;
  ASSERT_EQ(reinterpret_cast<Reserver>(dlsym(h, "SGD_ReserverSession"))(4096, &s), 0);
  ASSERT_EQ(reinterpret_cast<Groupe>(dlsym(h, "SGD_AjouterGroupe"))(s, 3430), 0);
  // Fields go into the group added just before, in this order, so the session holds the same group
  // 3430 as the direct call below.
  for (const char* c : {"1", J, "ZBAA001", "O"})
    ASSERT_EQ(reinterpret_cast<Champ>(dlsym(h, "SGD_AjouterChamp"))(s, c), 0);
  const Reponse directe = appliquer("C-ExoPrevention", {{3430, {"1", J, "ZBAA001", "O"}}});
  EXPECT_EQ(directe.statut, 0xD115);
  EXPECT_TRUE(directe.livree);
  EXPECT_EQ(vod::test::hex(VOD_AppliquerRegle_S("C-ExoPrevention", s)), "0xD115");
  char valeur[16] = {};
  // One byte of the buffer is held back from the announced size, so the text stays terminated even
  // if the whole size is used.
  uint64_t taille = sizeof valeur - 1;
  // Reading must fail: the warning came back as the status, but no group 3431 was put into the
  // session.
  EXPECT_NE(reinterpret_cast<Lire>(dlsym(h, "SGD_LireChamp"))(s, 3431, 1, 1, valeur, &taille), 0);
  // The session is released before dlclose, as the function that releases it belongs to the
  // library being closed.
  reinterpret_cast<Liberer>(dlsym(h, "SGD_LibererSession"))(s);
  dlclose(h);
}

}  // namespace
