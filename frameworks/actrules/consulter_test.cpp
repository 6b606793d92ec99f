// Every consult query through VOD_ConsulterDonnee on the test norm (with its modifications file
// installed), its answer zone decoded by decodeur_zone.py, independent of the zone class, and
// compared with the golden text: the status, then one line per group.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "essai_vod_test.h"
#include "essai_zones_test.h"

namespace {

using vod::test::CadreVOD;
using vod::test::GroupeZone;
using vod::test::Installation;
using vod::test::Remplacement;

// The answer is always six characters, since a 16-bit status takes at most four hexadecimal
// digits: 0 gives "0x0000" and 0xD002 gives "0xD002". consulter relies on that length to tell a
// bare status from one that already has its decoded groups. With the closing zero, seven of the
// eight bytes are used.
std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

// The norm of these cases: a national holiday of every year (1 May, year 0, from 2006), and
// modifier E compatible with K while K lists none.
const std::vector<Remplacement> REMPLACEMENTS = {
    {"t012_jours_feries.txt", "GROUPE c971", "LIGNE J:00000501 C:\"F\" J:20060101 J:00000000\nGROUPE c971"},
    {"t024_modificateurs_compatibles.txt", "GROUPE F\n", "LIGNE C:\"K\" J:20100101 J:00000000\nGROUPE F\n"},
};

// The test norm, its modifications file beside it, loaded.
struct NormeChargee {
  // Member initialisers run before the constructor's body, so the norm changed by REMPLACEMENTS is
  // installed before the body writes or loads anything.
  Installation inst{[] {
    Installation::Options o;
    o.octets = vod::test::norme(REMPLACEMENTS);
    return o;
  }()};
  // With no argument the norm keeps REMPLACEMENTS. A list given here takes their place and is not
  // added to them, so a test that passes its own changes has neither the 1 May holiday nor the E
  // and K pair.
  NormeChargee(const std::vector<Remplacement>& autres = {}) {
    if (!autres.empty()) {
      Installation::Options o;
      o.octets = vod::test::norme(autres);
      // The table is written over the one that inst installed, and this has to come before
      // VOD_InitLIB2 below for the load to see the new bytes.
      thelvane::test::ecrire_fichier(inst.tables() + "/table_v2.vod", o.octets);
    }
    const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
    auto lire = [&](const std::string& nom) { return thelvane::test::lire_fichier(dossier + nom); };
    // The same reader gives the main text and is handed on to construire, so a name asked for
    // during the build is looked up in the norme fixture folder too.
    const vodbin::Octets m = vodbin::construire(lire("modrefv2.txt"), {}, lire);
    thelvane::test::ecrire_fichier(inst.modifs() + "/modrefv2.vod", std::string(m.begin(), m.end()));
    // This is an EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow. The test therefore goes on after a failed load, and its cases then fail one
    // by one.
    EXPECT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  }
};

// One call and its golden text. An empty entree stands for a query without input, and attendu is
// the bare status when the call is refused.
struct Consultation {
  const char* identifiant;
  const char* date;
  std::vector<GroupeZone> entree;
  std::string attendu;  // the status, then the decoded groups
};

// Runs every consultation, decodes every answer in one run of the decoder, and gives each case's
// status and decoded groups.
std::vector<std::string> consulter(const std::vector<Consultation>& cas) {
  // The answer files live in this folder, which is declared at function level so that it outlasts
  // the decoder's run further down.
  thelvane::test::DossierTemporaire d;
  std::vector<std::string> resultats;
  std::vector<std::string> fichiers;
  for (std::size_t i = 0; i < cas.size(); ++i) {
    // The zone has to stay alive during the call, which receives only a pointer to its bytes and
    // their number.
    std::vector<uint8_t> z = vod::test::zone(cas[i].entree);
    uint8_t* p = nullptr;
    unsigned long t = 0;
    // A query without input passes a null pointer and a size of 0, because data() on an empty
    // vector need not be null.
    const uint16_t cr = VOD_ConsulterDonnee(cas[i].identifiant, cas[i].date, z.empty() ? nullptr : z.data(), z.size(),
                                            &p, &t);
    resultats.push_back(hex(cr));
    if (cr == 0) {
      // The file name carries the case's rank, for example "z12" for case 12. Refused cases write
      // no file, so the position of a file in the list is not the rank of its case, and only the
      // name links a decoded block to its result.
      const std::string nom = "z" + std::to_string(i);
      thelvane::test::ecrire_fichier(d / nom, std::string(reinterpret_cast<char*>(p), t));
      fichiers.push_back(d / nom);
    } else {
      // A refused consultation must leave the answer pointer null. The check names the query,
      // since several cases share each status.
      EXPECT_EQ(p, nullptr) << cas[i].identifiant;
    }
    // The call is made after a refusal too, with a null pointer. The answer's bytes were copied to
    // the file above, so nothing reads p after this.
    VOD_LibererZoneMem(p);
  }
  // When each case was refused there is nothing to decode, and the statuses alone are the results.
  if (fichiers.empty()) return resultats;
  std::vector<std::string> arguments = {THELVANE_ACTRULES_DECODEUR};
  arguments.insert(arguments.end(), fichiers.begin(), fichiers.end());
  // Two names at least, so that every file's lines follow its name.
  if (fichiers.size() == 1) arguments.push_back(fichiers[0]);
  std::string lu;
  EXPECT_EQ(vod::test::python3(arguments, lu), 0);
  std::size_t p = 0;
  // Each block begins with a line holding "== z" and the rank. The block runs up to the next such
  // mark, or to the end of the text for the last one.
  while ((p = lu.find("== z", p)) != std::string::npos) {
    const std::size_t finNom = lu.find('\n', p);
    // The four characters "== z" are skipped and stoul reads the digits that follow, stopping at
    // the first character that is not one: "== z12" gives 12.
    const std::size_t i = std::stoul(lu.substr(p + 4, finNom - p - 4));
    const std::size_t suite = lu.find("== z", finNom);
    // Only a result that is still a bare status of six characters takes the block, so a file
    // decoded twice is added once. The name's line is left out, and so is the line break just
    // before the next mark.
    if (resultats[i].size() == 6) resultats[i] += "\n" + lu.substr(finNom + 1, suite == std::string::npos ? std::string::npos : suite - finNom - 1);
    // The search resumes at the end of the name's line, past the mark just handled. Without this
    // step the same mark would be found for ever.
    p = finNom;
  }
  // Closing line breaks are dropped, so the golden texts end with their last group whatever the
  // position of the block in the decoder's output.
  for (std::string& r : resultats)
    while (!r.empty() && r.back() == '\n') r.pop_back();
  return resultats;
}

void verifier(const std::vector<Consultation>& cas) {
  // The results come back in the order of the cases, one for each, so the same index serves both
  // lists.
  const std::vector<std::string> r = consulter(cas);
  for (std::size_t i = 0; i < cas.size(); ++i)
    EXPECT_EQ(r[i], cas[i].attendu) << cas[i].identifiant << " at " << cas[i].date << " (case " << i << ")";
}

// Input groups shared by many cases: the group's number, then its fields in order as text. Cases
// that need another act or value write the group out in full.
const GroupeZone A3100{3100, {"AAFA001"}};
const GroupeZone A3101{3101, {"AAFA001", "1"}};
const GroupeZone A3102{3102, {"AAFA001", "1", "0"}};
const GroupeZone GRILLE1{3103, {"1", "1"}};

// The golden texts were fixed against this exact norm, so a change to the fixtures or to
// REMPLACEMENTS can alter answers here. Two installations are never mixed: one NormeChargee serves
// the whole list, and the cases differ only by query, date and input.
TEST_F(CadreVOD, every_consult_query_answers_its_golden_zone_on_the_norm) {
  NormeChargee n;
  // The usual date of the cases. Those that need a later or earlier state of the norm give their
  // own, such as "20210601", where many answers gain a group 3130.
  const char* D = "20200601";
  // Several cases come in pairs around a limit. CCAM-7 is refused on 20091231 and answered on
  // 20100101; TB08-1 says O on 20230501, the added holiday, and N the next day; TB09-1 says O for
  // E then K but N for K then E, so the order of the two groups counts. Some literals are cut, as
  // in "m\xC3\xA9" "dicaux", because a hexadecimal escape would otherwise swallow the letter d
  // that follows.
  verifier({
      {"CCAM-1", D, {A3100}, "0x0000\n3116|O"},
      {"CCAM-1", D, {{3100, {"ZZZZ999"}}}, "0x0000\n3116|N"},
      {"CCAM-1", D, {{3100, {"LAQK003"}}}, "0x0000\n3116|O"},
      {"CCAM-2", D, {A3100}, "0x0000\n3118|1|Suppl\xC3\xA9ment\n3118|4|Anesth\xC3\xA9sie"},
      {"CCAM-2", "20190601", {{3100, {"LAQK003"}}}, "0xD002"},
      {"CCAM-2", D, {{3100, {"LAQK003"}}}, "0xD003"},
      {"CCAM-3", D, {A3101}, "0x0000\n3118|E|Extension documentaire E"},
      {"CCAM-4a", D, {A3101}, "0x0000\n3111|3"},
      {"CCAM-5", D, {A3100}, "0x0000\n3110|AAFA001"},
      {"CCAM-6", D, {A3101}, "0x0000\n3118|J|Majoration J\n3118|K|Majoration K"},
      {"CCAM-7", "20091231", {A3100}, "0xD003"},
      {"CCAM-7", "20100101", {A3100}, "0x0000\n3112|Exerese de lesion cerebrale"},
      {"CCAM-8", D, {A3100}, "0x0000\n3112|Exerese de lesion supratentorielle du cerveau, par craniotomie"},
      {"CCAM-9", D, {A3100}, "0x0000\n3118|0|Acte technique"},
      {"CCAM-9", D, {{3100, {"YYYY010"}}}, "0xD002"},
      {"CCAM-9-1", D, {A3100}, "0x0000\n3110|AAFA002"},
      {"CCAM-10", D, {A3100}, "0x0000\n3112|Acte realise sous anesthesie generale"},
      {"CCAM-11", D, {{3100, {"BACA008"}}}, "0x0000\n3112|Facturation : une fois par oeil"},
      {"CCAM-12", D, {A3101}, "0xD002"},
      {"CCAM-12", D, {{3101, {"AAFA001", "4"}}}, "0x0000\n3118||"},
      {"CCAM-13", D, {A3101}, "0x0000\n3110|BACA008"},
      {"CCAM-14", D, {A3100}, "0x0000\n3110|BACA008"},
      {"CCAM-15", D, {{3100, {"YYYY010"}}}, "0x0000\n3110|F"},
      {"CCAM-16a", D, {A3100}, "0x0000\n3119|2|Ex\xC3\xA9r\xC3\xA8se|Cerveau\\nActes sur l'enc\xC3\xA9phale"},
      {"CCAM-16a", D, {{3100, {"YYYY010"}}}, "0xD002"},
      {"CCAM-18", D, {A3100}, "0x0000\n3113|201001010000"},
      {"CCAM-19", D, {A3100}, "0x0000\n3113|"},
      {"CCAM-19", D, {{3100, {"LAQK003"}}}, "0x0000\n3113|201912310000"},
      {"CCAM-20", D, {A3101}, "0x0000\n3110|R0001"},
      {"CCAM-22", D, {A3100}, "0x0000\n3118|1|Admis au remboursement"},
      {"CCAM-22", "20120601", {A3100}, "0xD002"},
      {"CCAM-24", D, {A3100}, "0x0000\n3116|N"},
      {"CCAM-25", D, {A3100}, "0x0000\n3118|0|\n3118|3|"},
      {"CCAM-30-1", D, {A3100}, "0x0000\n3118|10|Maladie\n3118|30|Accident du travail"},
      {"CCAM-30-1", D, {{3100, {"HBGD035"}}}, "0xD002"},
      {"CCAM-32a", "20190601", {{3101, {"LAQK003", "1"}}}, "0x0000\n3110|07\n3110|06"},
      {"CCAM-32a", D, {A3101}, "0xD002"},
      {"CCAM-37", D, {A3102, GRILLE1}, "0x0000\n3117|20266"},
      {"CCAM-37", "20210601", {A3102, GRILLE1}, "0x0000\n3117|3135\n3130|202101010000"},
      {"CCAM-37", D, {A3102, {3103, {"2", "2"}}}, "0xD002"},
      {"CCAM-39", D, {A3102}, "0x0000\n3117|000"},
      {"CCAM-39", "20210601", {{3102, {"HBGD035", "1", ""}}}, "0x0000\n3117|420\n3130|202101010000"},
      {"CCAM-40a", D, {A3101}, "0x0000\n3116|O"},
      {"CCAM-41", D, {A3100}, "0x0000\n3118|N|Non"},
      {"CCAM-42", D, {A3101}, "0x0000\n3118|ADC|Actes de chirurgie"},
      {"CCAM-42", "20210601", {{3101, {"BACA008", "1"}}}, "0x0000\n3118|ADC|Actes de chirurgie\n3130|202101010000"},
      {"CCAM-43a", D, {{3102, {"AAFA001", "1", "2"}}}, "0x0000\n3116|O\n3111|2"},
      {"CCAM-43a", D, {{3102, {"AAFA001", "4", "0"}}}, "0x0000\n3116|N"},
      {"CCAM-44", D, {{3102, {"AAFA001", "1", "2"}}}, "0x0000\n3110|11\n3110|12"},
      {"CCAM-45", D, {{3102, {"AAFA001", "1", ""}}}, "0x0000\n3115|0|0"},
      {"CCAM-46", D, {{3102, {"AAFA001", "1", "1"}}}, "0x0000\n3115|120|0"},
      {"CCAM-47a", D, {{3120, {"975"}}, A3102}, "0xD006"},
      {"CCAM-47a", "20210601", {{3120, {"972"}}, A3102}, "0x0000\n3114|1300\n3130|202101010000"},
      {"CCAM-47a", D, {{3120, {"974"}}, A3102}, "0x0000\n3114|1300"},
      {"CCAM-52a", "20210601", {A3100}, "0x0000\n3110|CMU\n3110|CM2"},
      {"TB02-1", D, {{3122, {"2"}}, GRILLE1}, "0x0000\n3114|0500"},
      {"TB02-1", "20210601", {{3122, {"2"}}, GRILLE1}, "0x0000\n3114|0750\n3130|202101010000"},
      {"TB02-2", D, {GRILLE1}, "0x0000\n3118|1|Association non pr\xC3\xA9vue 1\n3118|2|Association non pr\xC3\xA9vue 2\n3118|3|Association non pr\xC3\xA9vue 3"},
      {"TB06-1", D, {{3121, {"K"}}}, "0x0000\n3115|0|30"},
      {"TB06-2", D, {{3121, {"E"}}}, "0x0000\n3115|5|0"},
      {"TB07-1", D, {{3120, {"974"}}}, "0x0000\n3117|9650"},
      {"TB07-1", D, {{3120, {"000"}}}, "0x0000\n3117|12000"},
      {"TB07-1", "20220601", {{3120, {"973"}}}, "0x0000\n3117|13000\n3130|202201010000"},
      {"TB08-1", "20230501", {{3120, {"972"}}}, "0x0000\n3116|O"},
      {"TB08-1", "20230502", {{3120, {"972"}}}, "0x0000\n3116|N"},
      {"TB08-1", "20050527", {{3120, {"971"}}}, "0x0000\n3116|O"},
      {"TB08-1", "20050527", {{3120, {"974"}}}, "0x0000\n3116|N"},
      {"TB09-1", D, {{3121, {"E"}}, {3121, {"K"}}}, "0x0000\n3116|O"},
      {"TB09-1", D, {{3121, {"K"}}, {3121, {"E"}}}, "0x0000\n3116|N"},
      {"TB10-1", D, {{3121, {"F"}}}, "0x0000\n3116|O"},
      {"TB10-2", D, {{3121, {"F"}}}, "0x0000\n3116|O"},
      {"TB11-1", "20210601", {{3121, {"F"}}, GRILLE1}, "0x0000\n3117|1906\n3130|202101010000"},
      {"TB11-2", "20210601", {{3121, {"F"}}, GRILLE1}, "0x0000\n3114|1000\n3130|202101010000"},
      {"TB11-2", D, {{3121, {"F"}}, {3103, {"2", "2"}}}, "0xD002"},
      {"TB11-3", D, {GRILLE1}, "0x0000\n3118|F|F\xC3\xA9minin\n3118|J|Majoration J\n3118|K|Majoration K\n3118|U|Urgence\n3118|Z|Radiologie Z"},
      {"TB12-1", "20210601", {}, "0x0000\n3117|000\n3130|202101010000"},
      {"TB12-2", "20210601", {}, "0x0000\n3114|0800\n3130|202101010000"},
      {"TB13-1", "20210701", {}, "0x0000\n3118|ADC|Actes de chirurgie\n3118|ATM|Actes techniques m\xC3\xA9" "dicaux\n3118|ADA|Anesth\xC3\xA9sie\n3118|ADI|Actes d'imagerie\n3118|DEN|Actes dentaires\n3118|ZZ1|Code ajout\xC3\xA9\n3130|202101010000\n3118|ZZ2|\n3130|202106150000"},
      {"TB15-1", D, {{3121, {"F"}}}, "0x0000\n3110|F"},
      {"TB15-2", D, {}, "0x0000\n3111|2"},
      {"TB19-1", D, {}, "0x0000\n3111|4"},
      {"TB20-1", D, {}, "0x0000\n3118|2|Association non pr\xC3\xA9vue 2\n3118|3|Association non pr\xC3\xA9vue 3"},
      {"TB21-1", D, {}, "0x0000\n3119|3|dent|l\xC3\xA9sion|radiographie"},
      {"TB22-3", D, {GRILLE1}, "0x0000\n3123|1|Grille 1|M\xC3\xA9" "decins du secteur 1 et adh\xC3\xA9rents aux pratiques tarifaires ma\xC3\xAEtris\xC3\xA9" "es"},
      {"TB23", D, {}, "0x0000\n3123|1|Grille 1|M\xC3\xA9" "decins du secteur 1 et adh\xC3\xA9rents aux pratiques tarifaires ma\xC3\xAEtris\xC3\xA9" "es\n3123|2|Grille 2|M\xC3\xA9" "decins du secteur 2 non adh\xC3\xA9rents\n3123|3|Grille 3|Grille historique"},
  });
  // A handler without input refuses an input zone before it runs.
  std::vector<uint8_t> z = vod::test::zone({A3100});
  uint8_t* p = nullptr;
  unsigned long t = 0;
  // The same query answers above when it gets no input, so the group A3100 is the only cause of
  // the refusal.
  EXPECT_EQ(hex(VOD_ConsulterDonnee("TB12-1", D, z.data(), z.size(), &p, &t)), "0xA000");
  EXPECT_EQ(p, nullptr);
}

// Bad reference data must end in the status 0xDFFE for the queries that meet it, while a query
// whose data is sound still gets its usual answer.
TEST_F(CadreVOD, consult_queries_on_faulty_reference_data) {
  // A number of teeth that is not a number; a menu tree whose links never reach the root.
  NormeChargee n({{"actes.txt", "dents F2:\"02\"", "dents F2:\"2A\""},
                  {"t031_arborescence.txt", "LIGNE L:411 V:\"Suppl\xC3\xA9ments\" L:0", "LIGNE L:411 V:\"Suppl\xC3\xA9ments\" L:411"}});
  // On the unchanged values CCAM-43a answers O with 2 teeth and YYYY010 gets 0xD002 in the test
  // above; here both give 0xDFFE. Menu 411 now names itself as its parent, so a climb from it
  // would never end by itself. AAFA001 keeps its full answer, which shows that its own path does
  // not pass through the loop.
  verifier({
      {"CCAM-43a", "20200601", {{3102, {"AAFA001", "1", "2"}}}, "0xDFFE"},
      {"CCAM-16a", "20200601", {{3100, {"YYYY010"}}}, "0xDFFE"},
      {"CCAM-16a", "20200601", {A3100}, "0x0000\n3119|2|Ex\xC3\xA9r\xC3\xA8se|Cerveau\\nActes sur l'enc\xC3\xA9phale"},
  });
}

}  // namespace
