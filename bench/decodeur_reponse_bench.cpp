// The teleservice answer decoder on a 512 KB reimbursement history (over 32,767 recorded events)
// beside, in the same run and on the same bytes, the XML scanner alone with empty handlers and
// libxml2's xmlReadMemory building its tree. The first ratio is what the recording, the lookups
// and the writing of the answer text cost over one bare scan; the second puts the whole decoding
// beside a general parser's.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "decodeur_reponse.h"
#include "fenetres_texte.h"
#include "rapport_ratios.h"
#include "reponse_historique_essai.h"
#include "xml.h"

namespace {

constexpr int64_t kFenetre = 5;

const std::string& historique() {
  static const std::string xml =
      thelvane::teleservices::essai::grand_historique(512 * 1024).xml;
  return xml;
}

void BM_DecoderHistorique(benchmark::State& state) {
  const std::string& xml = historique();
  Fen_Ouvrir(kFenetre);
  for (auto _ : state) {
    Fen_Vider(kFenetre);
    Teleservice_DecoderTexte(kFenetre, xml.data(), xml.size(), DECODEUR_TELESERVICES, nullptr);
  }
  state.counters["lignes"] = Fen_NombreLignes(kFenetre);
  Fen_Fermer(kFenetre);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}

int rien_balise(int, const char*, uint16_t, const char*, uint16_t) { return 0; }
int rien_texte(const char*, uint32_t) { return 0; }

void BM_ScannerSeul(benchmark::State& state) {
  const std::string& xml = historique();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ParcourirTexteXML(xml.data(), xml.size(), 0, rien_balise, rien_texte));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}

void BM_Libxml2(benchmark::State& state) {
  const std::string& xml = historique();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "historique.xml",
                                  nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}

}  // namespace

BENCHMARK(BM_DecoderHistorique)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannerSeul)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"decoder / scanner alone", "BM_DecoderHistorique", "BM_ScannerSeul"},
                         {"decoder / libxml2 xmlReadMemory", "BM_DecoderHistorique",
                          "BM_Libxml2"}});
}
