// The teleservice answer decoder: the frame (watched paths, one scan, the families in their
// order), the SOAP faults, and the reading and writing that the families share.
//
// One call: a fresh collection watching the fault paths of the selected bits (and each family's
// paths from its answer element on), one scan of the answer with the runtime's recording
// handlers, then the lines of the faults and of every family in the order of the text, each
// family writing only when its guard paths were met. The collection lives for the call alone.
#include "decodeur_reponse.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "reponses_lecture.h"
#include "reponses_xml.h"
#include "traces.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Entity decoding takes values shorter than this.
constexpr std::size_t kTailleEntites = 1024;
// The fault subcode is held to this many bytes.
constexpr std::size_t kTailleSousCode = 255;

// Bytes that would break a line of the answer text: CR, LF and NUL become blanks.
void nettoyer(std::string& s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
}

// ---------------------------------------------------------------------------------------------
// SOAP faults

// SOAP 1.1 (faultcode, faultstring) and 1.2 (Code, Reason, Detail) faults share this element.
const std::string kFaute = "Envelope|Body|Fault|";

void surveiller_fautes_dmp(std::vector<std::string>& c) {
  c.push_back(kFaute + "faultcode");
  c.push_back(kFaute + "faultstring");
  c.push_back(kFaute + "Code|Value");
  c.push_back(kFaute + "Reason|Text");
}

void ecrire_fautes_dmp(LectureReponse& l) {
  if (l.present(kFaute + "faultcode")) {
    l.texte("\nErreur_DMP = ");
    l.plie(l.valeur(kFaute + "faultstring"));
  }
  if (l.present(kFaute + "Code|Value")) {
    l.texte("\nErreur_DMP = ");
    l.plie(l.valeur(kFaute + "Reason|Text"));
  }
}

void surveiller_faute_tlsi(std::vector<std::string>& c) {
  c.push_back(kFaute + "Code|Value");
  c.push_back(kFaute + "Code|Subcode|Value");
  c.push_back(kFaute + "Reason|Text");
  c.push_back(kFaute + "Detail|Erreur||code");
  c.push_back(kFaute + "Detail|Erreur");
}

// The local part of the qualified subcode name ("x:ERR_1" gives "ERR_1").
std::string sous_code(const char* valeur) {
  if (valeur == nullptr) return {};
  std::string_view v(valeur);
  v = v.substr(0, std::min(v.size(), kTailleSousCode));
  const std::size_t deuxPoints = v.rfind(':');
  if (deuxPoints != std::string_view::npos) v.remove_prefix(deuxPoints + 1);
  return std::string(v);
}

void ecrire_faute_tlsi(LectureReponse& l) {
  if (!l.present(kFaute + "Code|Value")) return;
  const std::string code = sous_code(l.valeur(kFaute + "Code|Subcode|Value"));
  const char* raison = l.valeur(kFaute + "Reason|Text");
  const char* detailCode = l.valeur(kFaute + "Detail|Erreur||code");
  const char* detail = l.valeur(kFaute + "Detail|Erreur");
  l.texte("Erreur TLSi ");
  l.brut(code.c_str());
  l.texte(" : ");
  l.plie(raison);
  l.texte("\n* ");
  l.plie(detailCode);
  l.texte(" - ");
  l.plie(detail);
  l.texte("\n[TLSi]\nErreur=");
  l.brut(code.c_str());
  l.texte("\nRaison=");
  l.plie(raison);
  l.texte("\nDetail=");
  l.plie(detailCode);
  l.texte(" (");
  l.plie(detail);
  l.texte(")\n");
}

const std::vector<FamilleReponse>& familles() {
  static const std::vector<FamilleReponse> f = {
      {{"ConsulterHistoriqueResponse"}, surveiller_historique, ecrire_historique},
      {{"TeledeclarerMTResponse"}, surveiller_declaration_mt, ecrire_declaration_mt},
      {{"SI_INFOMT"}, surveiller_info_mt, ecrire_info_mt},
      {{"GetVersionsReferentielRespo", "GetListeMotifsResponse", "GetDureesIndicativesResponse",
        "CreerFluxAATResponse"},
       surveiller_arret_travail,
       ecrire_arret_travail},
      {{"listerResponse"}, surveiller_liste_ald, ecrire_liste_ald},
      {{"Reponse"}, surveiller_droits, ecrire_droits},
      {{"RESULTAT"}, surveiller_identite, ecrire_identite},
      {{"SE_RepSEFIControlerTarifer", "SE_RepSEFIValider", "EXPOLPSTRANSP_INFOPSINDIVIDU",
        "EXPOLPSTRANSP_INFOPSSTRUCTURE"},
       surveiller_feuilles_soins,
       ecrire_feuilles_soins},
      {{"searchResponse", "ReponseIdb", "ReponseClc"}, surveiller_complementaires,
       ecrire_complementaires},
      {{"DemanderCtxRep", "AuthentifierUtilisateurProximiteRep", "RestituerContexteApOBRep",
        "DetruireContexteApOBRep", "SignerOrbileRep"},
       surveiller_carte_patient,
       ecrire_carte_patient},
  };
  return f;
}

// The decoder's one collection, destroyed at the start of the next call if a call left it, and
// the watching of the scan in progress.
//
// A family's paths all lie under its answer element (Envelope|Body|<element>): they are watched
// from that element's start tag on, where the first of them can begin. Values land where they
// would if every path had been watched before the scan, and an answer pays the recording cost
// of its own family's paths only, not of every family's.
struct EtatDecodeur {
  CollecteXML* collecte = nullptr;
  int32_t nonSurveilles = 0;
  bool teleservices = false;
  int32_t profondeur = -1;
  std::vector<bool> surveillees;  // per family: paths watched in this scan
};

EtatDecodeur& etat() {
  static EtatDecodeur e;
  return e;
}

int balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
           uint16_t longueurAttributs) {
  EtatDecodeur& e = etat();
  const std::string_view n(nom, longueurNom);
  // The depth follows the recording handler's own: comments are no elements.
  if (!thelvane::xml::est_commentaire(n)) {
    if (!debut) {
      if (e.profondeur >= 0) --e.profondeur;
    } else if (++e.profondeur == 2 && e.teleservices) {
      const std::string_view local = thelvane::xml::sans_prefixe(n);
      const auto& f = familles();
      for (std::size_t i = 0; i < f.size(); ++i) {
        if (e.surveillees[i] ||
            std::find(f[i].racines.begin(), f[i].racines.end(), local) == f[i].racines.end())
          continue;
        e.surveillees[i] = true;
        std::vector<std::string> chemins;
        f[i].surveiller(chemins);
        for (const auto& c : chemins) CollecteXML_AjouterCheminSansPrefixe(e.collecte, c.c_str());
      }
    }
  }
  return ReponseXML_Balise(debut, nom, longueurNom, attributs, longueurAttributs);
}

const char* nom_de_fichier(const char* chemin) {
  if (chemin == nullptr) return "";
  const char* barre = std::strrchr(chemin, '/');
  return barre ? barre + 1 : chemin;
}

int decoder(int64_t fenetre, std::string_view reponse, uint32_t drapeaux, const char* fichier) {
  EtatDecodeur& e = etat();
  CollecteXML_Detruire(e.collecte);
  e.nonSurveilles = 0;
  e.collecte = CollecteXML_Creer();
  // An empty answer is no document: it writes nothing, like one the scanner rejects.
  if (e.collecte == nullptr || reponse.empty()) return 0;
  // Bodies carry personal data: the trace names the answer by its size and file only.
  Trace_Analyse("Réponse de téléservice %s : %zu octets\n"_w1252.c_str(), nom_de_fichier(fichier),
                reponse.size());

  const bool dmp = drapeaux & DECODEUR_DMP;
  const bool teleservices = drapeaux & DECODEUR_TELESERVICES;
  std::vector<std::string> chemins;
  if (dmp) surveiller_fautes_dmp(chemins);
  if (teleservices) surveiller_faute_tlsi(chemins);
  if (dmp) surveiller_dossier_medical(chemins);
  for (const auto& c : chemins) CollecteXML_AjouterCheminSansPrefixe(e.collecte, c.c_str());
  // What the families read, once per process, prefixes removed.
  static const std::vector<std::string> cheminsFamilles = [] {
    std::vector<std::string> c;
    for (const auto& f : familles()) f.surveiller(c);
    for (auto& x : c) x = thelvane::xml::chemin_sans_prefixe(x);
    return c;
  }();
  if (teleservices) chemins.insert(chemins.end(), cheminsFamilles.begin(), cheminsFamilles.end());

  e.teleservices = teleservices;
  e.profondeur = -1;
  e.surveillees.assign(familles().size(), false);
  ReponseXML_Debut(e.collecte);
  const int lu = ParcourirTexteXML(reponse.data(), reponse.size(), 0, balise, ReponseXML_Texte);
  ReponseXML_Debut(nullptr);
  if (!lu) return 0;

  LectureReponse l(e.collecte, chemins, fenetre, fichier, reponse);
  if (dmp) {
    ecrire_fautes_dmp(l);
    ecrire_dossier_medical(l);
  }
  if (teleservices) {
    ecrire_faute_tlsi(l);
    for (const auto& f : familles()) f.ecrire(l);
  }
  e.nonSurveilles = l.chemins_non_surveilles();
  CollecteXML_Detruire(e.collecte);
  e.collecte = nullptr;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LectureReponse

LectureReponse::LectureReponse(CollecteXML* collecte, const std::vector<std::string>& surveilles,
                               int64_t fenetre, const char* fichier, std::string_view reponse)
    : fenetre_(fenetre), fichier_(fichier), reponse_(reponse) {
  for (const auto& c : surveilles) listes_.try_emplace(c);
  if (collecte == nullptr || collecte->listes == nullptr) return;
  for (int32_t i = 0; i < Tableau_Nombre(collecte->listes); ++i) {
    auto* lc = static_cast<ListeChaines*>(Tableau_Lire(collecte->listes, i));
    const char* chemin = ListeChaines_Element(lc, 0);
    if (chemin == nullptr) continue;
    Liste& l = listes_[chemin];
    if (!l.valeurs.empty()) continue;  // a path watched twice: the first list
    const int32_t total = Tableau_Nombre(lc->pointeurs);
    for (int32_t k = 1; k + 1 < total; k += 2) {
      l.positions.push_back(static_cast<int32_t>(std::atol(ListeChaines_Element(lc, k))));
      l.valeurs.push_back(ListeChaines_Element(lc, k + 1));
    }
  }
}

const LectureReponse::Liste* LectureReponse::liste(const std::string& chemin) {
  const auto it = listes_.find(chemin);
  if (it == listes_.end()) {
    ++nonSurveilles_;
    return nullptr;
  }
  return &it->second;
}

int32_t LectureReponse::nombre(const std::string& chemin) {
  const Liste* l = liste(chemin);
  return l ? static_cast<int32_t>(l->valeurs.size()) : 0;
}

const char* LectureReponse::retenir(const Liste* l, int32_t n) {
  if (l == nullptr || n < 1 || static_cast<std::size_t>(n) > l->valeurs.size()) {
    memoireDebut_ = memoireFin_ = 0;
    return nullptr;
  }
  const auto i = static_cast<std::size_t>(n - 1);
  memoireDebut_ = l->positions[i];
  memoireFin_ = i + 1 < l->positions.size() ? l->positions[i + 1] : 0;
  return l->valeurs[i];
}

const char* LectureReponse::valeur(const std::string& chemin, int32_t n) {
  return retenir(liste(chemin), n);
}

bool LectureReponse::dans(int32_t position) const {
  return position > debut_ && (fin_ == 0 || position < fin_);
}

const char* LectureReponse::dans_portee(const std::string& chemin, int32_t n) {
  const char* v = retenir(liste(chemin), n);
  return v != nullptr && dans(memoireDebut_) ? v : nullptr;
}

std::pair<int32_t, int32_t> LectureReponse::plage_dans_portee(const std::string& chemin) {
  const Liste* l = liste(chemin);
  if (l == nullptr) return {1, 0};
  const auto& p = l->positions;
  const auto premier = std::upper_bound(p.begin(), p.end(), debut_);
  const auto fin = fin_ == 0 ? p.end() : std::lower_bound(premier, p.end(), fin_);
  return {static_cast<int32_t>(premier - p.begin()) + 1, static_cast<int32_t>(fin - p.begin())};
}

void LectureReponse::entrer_portee() {
  debut_ = memoireDebut_;
  fin_ = memoireFin_;
}

void LectureReponse::initialiser_portee() { debut_ = fin_ = 0; }

void LectureReponse::texte(std::string_view fixe) {
  Fen_AjouterTexte(fenetre_, fixe.data(), static_cast<int64_t>(fixe.size()));
}

void LectureReponse::entier(int32_t n) { Fen_AjouterEntier(fenetre_, n); }

void LectureReponse::valeur_propre(std::string s) {
  nettoyer(s);
  texte(s);
}

void LectureReponse::brut(const char* v) {
  if (v) valeur_propre(v);
}

void LectureReponse::plie(const char* v) {
  if (v) valeur_propre(plier_utf8(v));
}

void LectureReponse::windows1252(const char* v) {
  if (v) valeur_propre(vers_windows1252(v));
}

void LectureReponse::plie_entites(const char* v) {
  if (v == nullptr || std::strlen(v) >= kTailleEntites) return;
  const std::string plie = plier_utf8(v);
  std::string decode(plie.size(), '\0');
  const int64_t n = Xml_DecoderEntites(decode.data(), decode.size(), plie.data(), plie.size());
  if (n <= 0) return;
  decode.resize(static_cast<std::size_t>(n));
  valeur_propre(std::move(decode));
}

void LectureReponse::iso(const char* v) {
  // A value shorter than AAAA-MM-JJ writes nothing: its missing characters are not invented.
  if (v == nullptr || std::strlen(v) < 10) return;
  valeur_propre(DateIsoVersJJMMAAAA(v));
}

namespace {

// The UTF-8 text's characters, each given to `octet` as its code point; an invalid sequence
// gives '?'.
template <class F>
std::string depuis_utf8(std::string_view t, F&& octet) {
  std::string sortie;
  sortie.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const auto b = static_cast<unsigned char>(t[i]);
    std::size_t suite = 0;
    uint32_t code = 0;
    if (b < 0x80) {
      sortie.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      suite = 1;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      suite = 2;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      suite = 3;
      code = b & 0x07;
    } else {
      sortie.push_back('?');
      ++i;
      continue;
    }
    bool valide = i + suite < t.size();
    for (std::size_t k = 1; valide && k <= suite; ++k) {
      const auto c = static_cast<unsigned char>(t[i + k]);
      if ((c & 0xC0) != 0x80) valide = false;
      else code = (code << 6) | (c & 0x3F);
    }
    if (!valide) {
      sortie.push_back('?');
      ++i;
      continue;
    }
    sortie.push_back(octet(code));
    i += suite + 1;
  }
  return sortie;
}

}  // namespace

std::string plier_utf8(std::string_view t) {
  return depuis_utf8(t, [](uint32_t code) { return static_cast<char>(code & 0xFF); });
}

std::string vers_windows1252(std::string_view t) {
  return depuis_utf8(t, [](uint32_t code) {
    const int o = thelvane::cp1252::octet(static_cast<char32_t>(code));
    return o < 0 ? '?' : static_cast<char>(o);
  });
}

}  // namespace thelvane::teleservices

int Teleservice_DecoderTexte(int64_t fenetre, const char* texte, uint64_t taille,
                             uint32_t drapeaux, const char* fichier) {
  if (texte == nullptr) return 0;
  return thelvane::teleservices::decoder(fenetre, std::string_view(texte, taille), drapeaux,
                                         fichier);
}

int Teleservice_DecoderReponse(int64_t fenetre, const char* fichier, uint32_t drapeaux,
                               int32_t /*numeroDocument: 0 from the exchange, the form the record's keys take*/) {
  std::string contenu;
  if (fichier == nullptr || !thelvane::xml::lire_fichier_entier(fichier, contenu)) return 0;
  return Teleservice_DecoderTexte(fenetre, contenu.data(), contenu.size(), drapeaux, fichier);
}

int32_t Teleservice_CheminsNonSurveilles() {
  return thelvane::teleservices::etat().nonSurveilles;
}
