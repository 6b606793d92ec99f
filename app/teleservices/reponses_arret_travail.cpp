// Work-stoppage notice answers (AATi): the versions of the reference lists, the reasons with
// their sub-reasons, the indicative durations per reason and criteria, and the filing of a
// notice. Plain lines: comma-separated lists and French sentences, no section.
//
// Criteria of the durations nest two elements a level: the level-k text is the reason's path
// followed by 2k times "Critere|" and "Text". A criterion's scope runs from its text to the next
// text of the same level, so the durations and deeper criteria inside it are its own; four
// levels are written.
#include <string>

#include "cp1252.h"
#include "reponses_lecture.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

const std::string V = "Envelope|Body|GetVersionsReferentielRespo|GetVersionReferentielReturn|";
const std::string M = "Envelope|Body|GetListeMotifsResponse|GetListeMotifsReturn|Motifs|";
const std::string SM = M + "ListeSousMotifs|Motifs|";
const std::string T =
    "Envelope|Body|GetDureesIndicativesResponse|GetDureesIndicativesReturn|"
    "MotifDureesIndicatives|";
const std::string F = "Envelope|Body|CreerFluxAATResponse|CreerFluxAATReturn|";

constexpr int kNiveaux = 4;
// A reason identifier is kept to eight characters.
constexpr std::size_t kLongueurIdentifiant = 8;

std::string critere(int niveau) {
  std::string s = T;
  for (int k = 0; k < 2 * niveau; ++k) s += "Critere|";
  return s;
}

std::string texte_niveau(int niveau) { return critere(niveau) + "Text"; }
std::string duree_niveau(int niveau) { return critere(niveau) + "DureeIndicative|Duree"; }

struct Durees {
  LectureReponse& l;
  std::string identifiant;
  int32_t motif = 0;
  int32_t rangs[kNiveaux + 1] = {};

  // Re-enters the scope of the criterion enclosing level `niveau` (the reason for level 1).
  void reentrer(int niveau) {
    l.initialiser_portee();
    if (niveau == 1)
      l.valeur(T + "Identification", motif);
    else
      l.valeur(texte_niveau(niveau - 1), rangs[niveau - 1]);
    l.entrer_portee();
  }

  void ligne(int niveau, const char* duree) {
    l.texte("\n");
    l.brut(identifiant.c_str());
    l.texte(",");
    for (int k = 1; k <= niveau; ++k) {
      if (k > 1) l.texte("/");
      l.plie_entites(l.valeur(texte_niveau(k), rangs[k]));
    }
    l.texte(",");
    l.brut(duree);
    l.texte("j");
  }

  void niveau(int k) {
    const std::string textes = texte_niveau(k);
    const std::string durees = duree_niveau(k);
    const auto [premier, dernier] = l.plage_dans_portee(textes);
    for (int32_t i = premier; i <= dernier; ++i) {
      if (l.dans_portee(textes, i) == nullptr) continue;
      l.entrer_portee();
      rangs[k] = i;
      const auto [d0, d1] = l.plage_dans_portee(durees);
      for (int32_t m = d0; m <= d1; ++m)
        if (const char* d = l.dans_portee(durees, m)) ligne(k, d);
      if (k < kNiveaux) niveau(k + 1);
      reentrer(k);
    }
  }
};

}  // namespace

void surveiller_arret_travail(std::vector<std::string>& c) {
  for (const char* s : {"VersionMotifs", "VersionDureesIndicatives"}) c.push_back(V + s);
  for (const char* s : {"Code", "Libelle", "NecessitePrecision"}) {
    c.push_back(M + s);
    c.push_back(SM + s);
  }
  c.push_back(T + "Identification");
  for (int k = 1; k <= kNiveaux; ++k) {
    c.push_back(texte_niveau(k));
    c.push_back(duree_niveau(k));
  }
  for (const char* s : {"Identification", "DateDepot", "NomFamille", "Prenom", "NIR", "CleNir",
                        "Categorie", "Type", "DateDebut", "DateFin"})
    c.push_back(F + s);
}

void ecrire_arret_travail(LectureReponse& l) {
  if (l.present(V + "VersionMotifs")) {
    l.texte("VersionMotifs:");
    l.brut(l.valeur(V + "VersionMotifs"));
    l.texte("\nVersionDureesIndicatives:");
    l.brut(l.valeur(V + "VersionDureesIndicatives"));
  }

  l.initialiser_portee();
  const int32_t motifs = l.nombre(M + "Code");
  for (int32_t k = 1; k <= motifs; ++k) {
    l.texte("\n");
    l.brut(l.valeur(M + "Code", k));
    l.texte(",");
    l.plie(l.valeur(M + "Libelle", k));
    l.texte(",");
    l.brut(l.valeur(M + "NecessitePrecision", k));
    // The last lookup's scope: this reason's precision flag up to the next reason's.
    l.entrer_portee();
    const auto [premier, dernier] = l.plage_dans_portee(SM + "Code");
    for (int32_t m = premier; m <= dernier; ++m) {
      const char* code = l.dans_portee(SM + "Code", m);
      if (code == nullptr) continue;
      l.texte("\n");
      l.brut(code);
      l.texte(",");
      l.plie(l.dans_portee(SM + "Libelle", m));
      l.texte(",");
      l.brut(l.dans_portee(SM + "NecessitePrecision", m));
    }
  }
  l.initialiser_portee();

  const int32_t identifications = l.nombre(T + "Identification");
  for (int32_t k = 1; k <= identifications; ++k) {
    Durees d{l, {}, 0, {}};
    const char* id = l.valeur(T + "Identification", k);
    d.identifiant = std::string(id ? id : "").substr(0, kLongueurIdentifiant);
    d.motif = k;
    l.entrer_portee();
    d.niveau(1);
    l.initialiser_portee();
  }

  if (l.present(F + "Identification")) {
    l.texte("\nRéponse de l'Assurance Maladie pour l'Avis d'Arrêt de Travail : \nEn date du : "_w1252);
    l.iso(l.valeur(F + "DateDepot"));
    l.texte(" - Identifiant : ");
    l.brut(l.valeur(F + "Identification"));
    l.texte("\n");
    l.brut(l.valeur(F + "NomFamille"));
    l.texte(" ");
    l.brut(l.valeur(F + "Prenom"));
    l.texte(" (");
    l.brut(l.valeur(F + "NIR"));
    l.texte("-");
    l.brut(l.valeur(F + "CleNir"));
    l.texte(")\n");
    l.brut(l.valeur(F + "Categorie"));
    l.texte(" (");
    l.brut(l.valeur(F + "Type"));
    l.texte(") du : ");
    l.iso(l.valeur(F + "DateDebut"));
    l.texte(" au : ");
    l.iso(l.valeur(F + "DateFin"));
  }
}

}  // namespace thelvane::teleservices
