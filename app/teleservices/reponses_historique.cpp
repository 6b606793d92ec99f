// Reimbursement history answer (HRi, ConsulterHistoriqueResponse): section HR, one section per
// nature of care, one numbered section per hospital stay and per billed service or act date.
//
// The answer lists care contexts (ContexteMA), each with its nature code, then its stays and
// its executions. A nature's scope runs from its nature element to the next one, so the stays
// and executions inside it are that context's; each execution's scope runs to the next
// execution. Within an execution every item is read as value m of its path when that value
// lies inside the execution's scope.
#include <algorithm>
#include <string>

#include "cp1252.h"
#include "reponses_lecture.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

const std::string R = "Envelope|Body|ConsulterHistoriqueResponse|CURMED|";
const std::string NATURE = R + "ContexteMA|Nature";
const std::string SEJOUR = R + "ContexteMA|Hospitalisation|";
const std::string E = R + "ContexteMA|Execution|";
const std::string PF = E + "PrestationFacturee|";
const std::string AF = E + "ActeFacture|";
const std::string DELIVRE = PF + "DetailDePrestation|Delivre|";

// A nature code is two characters; a longer value keeps its first two.
constexpr std::size_t kLongueurNature = 2;

void entete(LectureReponse& l, const std::string& cc, int32_t& i) {
  l.texte("\n\n[Nature_");
  l.brut(cc.c_str());
  l.texte("_");
  l.entier(i++);
  l.texte("]");
}

void reentrer_nature(LectureReponse& l, int32_t g) {
  l.initialiser_portee();
  l.valeur(NATURE, g);
  l.entrer_portee();
}

// Lines of the dated items (billed services, then billed acts).
void dates(LectureReponse& l, const std::string& base, const std::string& cc, int32_t& i) {
  const auto [premier, dernier] = l.plage_dans_portee(base + "Date");
  for (int32_t m = premier; m <= dernier; ++m) {
    const char* date = l.dans_portee(base + "Date", m);
    if (date == nullptr) continue;
    entete(l, cc, i);
    l.texte("\nDate=");
    l.iso(date);
    l.texte("\nRisque=");
    l.brut(l.dans_portee(base + "Risque", m));
    if (const char* exo = l.dans_portee(base + "Exoneration", m)) {
      l.texte("\nExoneration=");
      l.brut(exo);
    }
  }
}

// Code (its L attribute), CodeAffine and, when there, Libelle of a coded item.
void code_affine(LectureReponse& l, const std::string& base, int32_t m, const char* code,
                 const char* suffixe, bool libelle) {
  l.texte("\nCode");
  l.texte(suffixe);
  l.texte("=");
  l.brut(l.dans_portee(base + "|L", m));
  l.texte("\nCodeAffine");
  l.texte(suffixe);
  l.texte("=");
  l.brut(code);
  if (!libelle) return;
  if (const char* lib = l.dans_portee(base + "Libelle", m)) {
    l.texte("\nLibelle");
    l.texte(suffixe);
    l.texte("=");
    l.plie(lib);
  }
}

template <class F>
void pour_chaque(LectureReponse& l, const std::string& chemin, F&& f) {
  const auto [premier, dernier] = l.plage_dans_portee(chemin);
  for (int32_t m = premier; m <= dernier; ++m)
    if (const char* v = l.dans_portee(chemin, m)) f(m, v);
}

void execution(LectureReponse& l, const std::string& cc, int32_t& i) {
  dates(l, PF, cc, i);
  dates(l, AF, cc, i);
  // The attribute paths: the element path, "|" and the attribute after the separator "||".
  pour_chaque(l, PF + "Nature|Code", [&](int32_t m, const char* code) {
    code_affine(l, PF + "Nature|", m, code, "", false);
  });
  pour_chaque(l, PF + "Coefficient", [&](int32_t, const char* v) {
    l.texte("\nCoefficient=");
    l.brut(v);
  });
  pour_chaque(l, PF + "Nature|Code", [&](int32_t m, const char*) {
    if (const char* lib = l.dans_portee(PF + "Nature|Libelle", m)) {
      l.texte("\nLibelle=");
      l.plie(lib);
    }
  });
  pour_chaque(l, AF + "Acte|Code", [&](int32_t m, const char* code) {
    code_affine(l, AF + "Acte|", m, code, "", true);
  });
  int32_t j = 1;
  pour_chaque(l, DELIVRE + "Code", [&](int32_t m, const char* code) {
    const std::string suffixe = "_" + std::to_string(j++);
    code_affine(l, DELIVRE, m, code, suffixe.c_str(), true);
  });
  pour_chaque(l, PF + "DetailDePrestation|Quantite", [&](int32_t, const char* v) {
    l.texte("\nQuantite=");
    l.brut(v);
  });
  pour_chaque(l, E + "Cadre|Code", [&](int32_t m, const char* code) {
    if (cc == "CP") {
      code_affine(l, E + "Cadre|", m, code, "", true);
    } else {
      l.texte(" [Cadre ");
      l.brut(l.dans_portee(E + "Cadre||L", m));
      l.texte("]");
    }
  });
  pour_chaque(l, E + "Executant|AttributProf|Code", [&](int32_t m, const char*) {
    l.texte("\nExecutant=");
    l.brut(l.dans_portee(E + "Executant|AttributProf|Libelle", m));
  });
}

}  // namespace

void surveiller_historique(std::vector<std::string>& c) {
  for (const std::string& s :
       {R + "Completude|Debut", R + "Completude|Fin", R + "Date", NATURE, SEJOUR + "*",
        SEJOUR + "Debut", SEJOUR + "Fin", E + "*"})
    c.push_back(s);
  for (const std::string& base : {PF, AF})
    for (const char* s : {"Date", "Risque", "Exoneration"}) c.push_back(base + s);
  for (const char* s :
       {"Nature|Code", "Nature||L", "Nature|Libelle", "Coefficient", "DetailDePrestation|Quantite",
        "DetailDePrestation|Delivre|Code", "DetailDePrestation|Delivre||L",
        "DetailDePrestation|Delivre|Libelle"})
    c.push_back(PF + s);
  for (const char* s : {"Acte|Code", "Acte||L", "Acte|Libelle"}) c.push_back(AF + s);
  for (const char* s : {"Cadre|Code", "Cadre||L", "Cadre|Libelle", "Executant|AttributProf|Code",
                        "Executant|AttributProf|Libelle"})
    c.push_back(E + s);
}

void ecrire_historique(LectureReponse& l) {
  if (l.present(R + "Completude|Debut")) {
    l.texte("Intervalle de complétude : "_w1252);
    l.iso(l.valeur(R + "Completude|Debut"));
    l.texte(" - ");
    l.iso(l.valeur(R + "Completude|Fin"));
    l.texte("\nAttention : pour des raisons techniques, les données retournées peuvent être "
            "incomplètes.\n"_w1252);
  }
  if (l.present(R + "Date")) {
    l.texte("\n[HR]");
    if (const char* d = l.valeur(R + "Date")) {
      l.texte("\nDateConsultation=");
      l.iso(d);
    }
  }
  l.initialiser_portee();
  const int32_t natures = l.nombre(NATURE);
  for (int32_t g = 1; g <= natures; ++g) {
    const char* valeur = l.valeur(NATURE, g);
    const std::string cc = std::string(valeur ? valeur : "").substr(0, kLongueurNature);
    l.texte("\n\n[Nature_");
    l.brut(cc.c_str());
    l.texte("]\nCodeNature=");
    l.brut(cc.c_str());
    l.entrer_portee();
    int32_t i = 1;
    const auto [premierSejour, dernierSejour] = l.plage_dans_portee(SEJOUR + "*");
    for (int32_t s = premierSejour; s <= dernierSejour; ++s) {
      if (l.dans_portee(SEJOUR + "*", s)) {
        entete(l, cc, i);
        l.entrer_portee();
        // Start and end dates of rank m, each when it lies inside the stay.
        const auto [d0, d1] = l.plage_dans_portee(SEJOUR + "Debut");
        const auto [f0, f1] = l.plage_dans_portee(SEJOUR + "Fin");
        const int32_t dernier = std::min(std::max(d1, f1), l.nombre(SEJOUR + "Debut"));
        for (int32_t m = std::min(d0, f0); m <= dernier; ++m) {
          if (const char* d = l.dans_portee(SEJOUR + "Debut", m)) {
            l.texte("\nDateDebut=");
            l.iso(d);
          }
          if (const char* f = l.dans_portee(SEJOUR + "Fin", m)) {
            l.texte("\nDateFin=");
            l.iso(f);
          }
        }
      }
      reentrer_nature(l, g);
    }
    const auto [premiere, derniere] = l.plage_dans_portee(E + "*");
    for (int32_t x = premiere; x <= derniere; ++x) {
      if (l.dans_portee(E + "*", x)) {
        l.entrer_portee();
        execution(l, cc, i);
      }
      reentrer_nature(l, g);
    }
  }
}

}  // namespace thelvane::teleservices
