#pragma once
// A reimbursement history answer of a given size for the tests and the bench: contexts of 40
// executions each, natures PH and AM in turn, every execution with one billed service (date,
// risk, coded nature with its label, coefficient) and its performer, each value numbered by its
// execution so that the last one is recognisable.
#include <cstddef>
#include <string>

namespace thelvane::teleservices::essai {

struct GrandHistorique {
  std::string xml;
  int executions = 0;
};

inline GrandHistorique grand_historique(std::size_t taille) {
  GrandHistorique h;
  std::string& xml = h.xml;
  xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<S:Envelope xmlns:S=\"urn:e\">\n<S:Body>\n"
      "<ns5:ConsulterHistoriqueResponse xmlns:ns5=\"urn:h\"><CURMED><Date>2024-03-15</Date>\n";
  for (int contexte = 0; xml.size() < taille; ++contexte) {
    xml += std::string("<ContexteMA><Nature>") + (contexte % 2 ? "AM" : "PH") + "</Nature>\n";
    for (int e = 0; e < 40; ++e, ++h.executions) {
      const std::string n = std::to_string(h.executions);
      xml += "<Execution><PrestationFacturee><Date>2024-01-" + std::to_string(10 + e % 18) +
             "</Date><Risque>R" + n + "</Risque><Nature L=\"N" + n + "\"><Code>C" + n +
             "</Code><Libelle>Acte " + n + "</Libelle></Nature><Coefficient>" + n +
             "</Coefficient></PrestationFacturee><Executant><AttributProf><Code>1</Code>"
             "<Libelle>E" + n + "</Libelle></AttributProf></Executant></Execution>\n";
    }
    xml += "</ContexteMA>\n";
  }
  xml += "</CURMED></ns5:ConsulterHistoriqueResponse>\n</S:Body>\n</S:Envelope>\n";
  return h;
}

}  // namespace thelvane::teleservices::essai
